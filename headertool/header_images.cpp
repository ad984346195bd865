// SPDX-License-Identifier: MIT
#include "header_images.hpp"

#include <optional>

#include "file_info.hpp"
#include "safe_output.hpp"
#include "streams.hpp"

namespace quarnel {

namespace {

// Puts the two header images on disk, the pattern header first and the program header after it.
// Whether both names lead to one file is asked twice: by path before anything is opened, because
// "wb" would already empty the file, and again when the program header is opened against the
// identity of the pattern file. Each failure prints one line naming the file and ends the run with
// -1.
int open_error(const char* name, std::FILE* diagnostics) {
    std::fprintf(diagnostics, "file open error!(%s)\n", name);
    return -1;
}

}  // namespace

// The bytes go out as a single fwrite item, so a partial write counts as 0 items, and so would an
// empty span.
int write_whole_stream(std::FILE* file, const char* name, std::span<const unsigned char> bytes,
                       std::FILE* diagnostics) {
    // The image usually sits in the stream's buffer until the output is
    // finished, so a full disk often shows only there.
    const bool taken = std::fwrite(bytes.data(), bytes.size(), 1, file) == 1;
    // finish_output stands first so that the stream is finished even when the write fell short.
    if (platform::finish_output(file) != 0 || !taken) {
        std::fprintf(diagnostics, "file write error!(%s)\n", name);
        return -1;
    }
    return 0;
}

int write_headers(const HeaderImages& images, std::FILE* diagnostics) {
    const std::optional<platform::FileInfo> pattern_before =
        platform::examine_path(kPatternHeaderName);
    const std::optional<platform::FileInfo> program_before =
        platform::examine_path(kProgramHeaderName);
    if (pattern_before && program_before &&
        platform::same_regular_file(*pattern_before, *program_before))
        return open_error(kProgramHeaderName, diagnostics);

    std::FILE* pattern = std::fopen(kPatternHeaderName, "wb");
    if (pattern == nullptr)
        return open_error(kPatternHeaderName, diagnostics);
    // Taken while the stream is open, since write_whole_stream finishes it.
    const std::optional<platform::FileInfo> pattern_file = platform::examine_stream(pattern);
    if (write_whole_stream(pattern, kPatternHeaderName, images.pattern, diagnostics) == -1)
        return -1;

    const platform::OpenedOutput program =
        platform::open_output_against(kProgramHeaderName, pattern_file);
    if (program.opening != platform::OutputOpening::opened)
        return open_error(kProgramHeaderName, diagnostics);
    return write_whole_stream(program.stream, kProgramHeaderName, images.program, diagnostics);
}

}  // namespace quarnel

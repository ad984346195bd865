// SPDX-License-Identifier: MIT
#include "safe_output.hpp"

#include <cerrno>
#include <string>

#include "system_calls.hpp"

namespace platform {

// Opens without truncating first, because `path` may be the input under another name and emptying
// it at once would destroy the data still to be read.
OpenedOutput open_output_against(const char* path, const std::optional<FileInfo>& input) {
    std::FILE* stream = system::open_without_truncation(path);
    if (stream == nullptr)
        return {};
    const std::optional<FileInfo> output = examine_stream(stream);
    const OutputVerdict verdict = judge_output(input, output);
    if (verdict != OutputVerdict::open || !output) {
        std::fclose(stream);  // nothing was written: the file keeps its bytes
        OpenedOutput refused;
        if (verdict == OutputVerdict::same_file)
            refused.opening = OutputOpening::same_file;
        return refused;
    }
    // Only a regular file has old bytes to drop; a pipe or device is written as it is.
    if (output->kind == FileKind::regular && !system::empty_file(stream)) {
        std::fclose(stream);
        return {};
    }
    return {OutputOpening::opened, stream, *output};
}

bool open_staged(const std::string& path, StagedOutput& output) {
    // Links are followed first, so the later rename replaces the file a link leads to and not the
    // link.
    output.target = system::link_target(path);
#ifdef _WIN32
    const std::size_t slash = output.target.find_last_of("/\\:");
#else
    const std::size_t slash = output.target.find_last_of('/');
#endif
    // Keeps the separator: "out/a.bin" gives "out/", a bare "a.bin" gives "". Staging beside the
    // target keeps the rename within one folder.
    const std::string folder = slash == std::string::npos ? "" : output.target.substr(0, slash + 1);
    static unsigned made = 0;
    for (int tries = 0; tries < 100; ++tries) {
        output.staged = folder + ".cvt-" + std::to_string(system::process_number()) + "-" +
                        std::to_string(made++) + ".part";
        if (output.staged == output.target)  // an output named as its own staged file
            continue;
        errno = 0;
        // Registered before creation, so that a signal arriving just after it still finds the name
        // to remove.
        system::remove_on_signal(output.staged.c_str());
        output.stream = system::create_new(output.staged.c_str(), output.target.c_str());
        if (output.stream != nullptr)
            return true;
        system::remove_on_signal(nullptr);
        // Only a name already taken is worth another number; other errors would most likely
        // repeat.
        if (errno != EEXIST)
            break;
    }
    output.staged.clear();
    return false;
}

bool put_in_place(StagedOutput& output) {
    const bool renamed = system::rename_over(output.staged.c_str(), output.target.c_str());
    // Saved because the cleanup below may overwrite the errno that the caller reads.
    const int error = errno;
    if (!renamed)
        std::remove(output.staged.c_str());
    system::remove_on_signal(nullptr);
    output.staged.clear();
    errno = error;
    return renamed;
}

void discard(StagedOutput& output) {
    if (output.stream != nullptr)
        std::fclose(output.stream);
    output.stream = nullptr;
    // An empty name means nothing is staged, as after `put_in_place`.
    if (!output.staged.empty())
        std::remove(output.staged.c_str());
    system::remove_on_signal(nullptr);
    output.staged.clear();
}

}  // namespace platform

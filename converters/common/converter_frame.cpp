// SPDX-License-Identifier: MIT
#include "converter_frame.hpp"

#include <optional>

#include "safe_output.hpp"
#include "streams.hpp"

namespace converters {

namespace {

// The messages are Shift_JIS bytes and leave the program as stored, with the
// path inserted unchanged; no character-set conversion takes place.

// "ファイルのオープンに失敗しました(%s)\n": opening the file failed.
constexpr char kOpenFailure[] = "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCC\x83\x49\x81\x5B\x83\x76"
                                "\x83\x93\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD"
                                "(%s)\n";
// "ファイルの書き込みに失敗しました(%s)\n": writing the file failed.
constexpr char kWriteFailure[] = "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCC\x8F\x91\x82\xAB\x8D\x9E"
                                 "\x82\xDD\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD"
                                 "(%s)\n";
// "ファイルの読み込みに失敗しました(%s)\n": reading the file failed.
constexpr char kReadFailure[] = "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCC\x93\xC7\x82\xDD\x8D\x9E"
                                "\x82\xDD\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD"
                                "(%s)\n";
// "入力と出力が同じファイルです(%s)\n": the input and the output are the same file.
constexpr char kSameFile[] = "\x93\xFC\x97\xCD\x82\xC6\x8F\x6F\x97\xCD\x82\xAA\x93\xAF\x82\xB6"
                             "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xC5\x82\xB7"
                             "(%s)\n";

// A stream whose first read fails, a directory for one, cannot be converted
// at all. The byte read to find that out is put back, so that a pipe or a
// device loses nothing; an empty input is readable (its end is no failure).
bool input_is_readable(std::FILE* input) {
    const int first = std::fgetc(input);
    if (first == EOF)
        return std::ferror(input) == 0;
    return std::ungetc(first, input) != EOF;
}

// How the chunk loop ended. The frame turns the failures into their
// messages.
enum class ConversionEnd {
    completed,     // the input ended, possibly inside a unit
    read_failed,   // the input could not be read
    write_failed,  // the output did not take what was converted
};

// Reads the input chunk by chunk, has each chunk converted behind the output
// gathered so far and writes that out whenever the next chunk's output might
// not fit, until the input ends or a read or a write fails. Whatever was
// converted before a read fails is written out first; a write that fails
// then is the run's first failure, as it would have been chunk by chunk.
// The buffers are static, not on the stack (a Windows thread has 1 MiB of
// it) and not allocated; the frame runs one conversion at a time.
ConversionEnd convert_chunks(std::FILE* input, std::FILE* output, const Conversion& conversion) {
    static unsigned char chunk[kInputBufferSize];
    static unsigned char gathered[kOutputBufferSize];
    std::size_t held = 0;  // bytes at the start of `gathered` not written yet
    std::uint64_t offset = 0;
    for (;;) {
        // A short count means the end of the input or a read error; on a
        // pipe, fread keeps reading until the chunk is full or one of them.
        const std::size_t got = std::fread(chunk, 1, conversion.input_chunk, input);
        const std::span<unsigned char> room(gathered + held, conversion.output_chunk);
        held += conversion.convert(offset, std::span(chunk, got), room);
        offset += got;
        const bool last = got < conversion.input_chunk;
        // The next chunk's output might not fit behind what is held.
        if (last || held + conversion.output_chunk > kOutputBufferSize) {
            if (held > 0 && std::fwrite(gathered, 1, held, output) != held)
                return ConversionEnd::write_failed;
            held = 0;
        }
        if (last)
            return std::ferror(input) ? ConversionEnd::read_failed : ConversionEnd::completed;
    }
}

}  // namespace

std::optional<std::uint64_t> output_to_reserve(const platform::FileInfo& input,
                                               const platform::FileInfo& output,
                                               const Conversion& conversion) {
    if (input.kind != platform::FileKind::regular || output.kind != platform::FileKind::regular)
        return std::nullopt;
    return conversion.output_length(input.length);
}

int convert_stream(NamedStream input, NamedStream output, const Conversion& conversion,
                   std::FILE* diagnostics) {
    int status = 0;
    switch (convert_chunks(input.stream, output.stream, conversion)) {
    case ConversionEnd::completed:
        break;
    case ConversionEnd::read_failed:
        std::fprintf(diagnostics, kReadFailure, input.name);
        status = -1;
        break;
    case ConversionEnd::write_failed:
        std::fprintf(diagnostics, kWriteFailure, output.name);
        status = -1;
        break;
    }
    // A full disk, or a file system that writes late, may show only as the
    // output is finished. Only the first failure of a run is reported.
    if (platform::finish_output(output.stream) != 0 && status == 0) {
        std::fprintf(diagnostics, kWriteFailure, output.name);
        status = -1;
    }
    std::fclose(input.stream);
    return status;
}

int run_converter(int argc, char* argv[], std::string_view usage, const Conversion& conversion,
                  std::FILE* diagnostics) {
    if (argc != 3) {
        std::fwrite(usage.data(), 1, usage.size(), diagnostics);
        return -1;
    }
    const char* input_path = argv[1];
    const char* output_path = argv[2];

    std::FILE* input = std::fopen(input_path, "rb");
    if (input == nullptr) {
        std::fprintf(diagnostics, kOpenFailure, input_path);
        return -1;
    }
    // The frame moves whole chunks, so the streams' own buffers would only
    // add a copy; unbuffered, each request goes straight to the system,
    // and a write that fails leaves nothing behind to be written later. This
    // must come before the first read.
    std::setvbuf(input, nullptr, _IONBF, 0);
    // Every refusal from here until the output is open: the message with its
    // path, the input closed, status -1.
    const auto refuse = [&](const char* format, const char* path) {
        std::fprintf(diagnostics, format, path);
        std::fclose(input);
        return -1;
    };

    // An input that cannot be read is found before the output is opened, so
    // that an existing output keeps its contents.
    if (!input_is_readable(input))
        return refuse(kReadFailure, input_path);
    // The input is examined once: for the comparison with the output and
    // for the output's length.
    const std::optional<platform::FileInfo> input_file = platform::examine_stream(input);
    // An output that cannot be compared with the input is reported like an
    // output that cannot be opened.
    const platform::OpenedOutput output = platform::open_output_against(output_path, input_file);
    switch (output.opening) {
    case platform::OutputOpening::opened:
        break;
    case platform::OutputOpening::same_file:
        return refuse(kSameFile, output_path);
    case platform::OutputOpening::failed:
        return refuse(kOpenFailure, output_path);
    }
    std::setvbuf(output.stream, nullptr, _IONBF, 0);
    // Whether the file system took the hint changes nothing.
    if (input_file)
        if (const auto length = output_to_reserve(*input_file, output.file, conversion))
            platform::reserve_space(output.stream, *length);

    return convert_stream({input, input_path}, {output.stream, output_path}, conversion,
                          diagnostics);
}

}  // namespace converters

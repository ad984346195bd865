// SPDX-License-Identifier: MIT
// render and import: a pattern file as a PNG picture, and a picture in that
// layout back as a raw pattern file. Each reads and checks its whole input
// before the output is opened, so that a refused input leaves the output as
// it was.
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "file_kinds.hpp"
#include "output_file.hpp"
#include "pattern_packing.hpp"
#include "picture_layout.hpp"
#include "png_codec.hpp"
#include "subcommands.hpp"

namespace cvinspect {

namespace {

PictureLayout layout_of(const Options& options) {
    PictureLayout layout;
    layout.scale = options.scale.value_or(1);
    layout.columns = options.columns;
    layout.invert = options.invert;
    return layout;
}

// The packed bytes of a pattern file, a raw one packed as lumbrisoke packs
// it, read no further than its picture can be drawn. Nothing after a message.
std::optional<std::vector<unsigned char>> read_rows(std::FILE* input, const std::string& path,
                                                    bool raw, const PictureLayout& layout,
                                                    const Console& console) {
    constexpr std::size_t kBlocksPerChunk = 64;
    std::vector<unsigned char> chunk(kBlocksPerChunk * lumbrisoke::kPatternBlockSize);
    std::vector<unsigned char> rows;
    for (;;) {
        errno = 0;
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), input);
        const std::size_t old_size = rows.size();
        if (raw) {
            rows.resize(old_size + kBlocksPerChunk * lumbrisoke::kPackedRecordsPerBlock);
            rows.resize(old_size + lumbrisoke::pack_patterns(
                                       0, {chunk.data(), got},
                                       {rows.data() + old_size, rows.size() - old_size}));
        } else {
            rows.insert(rows.end(), chunk.begin(), chunk.begin() + static_cast<long>(got));
        }
        if (size_limit_problem(picture_size(rows.size(), layout))) {
            tell(console,
                 path_message(path, "too long to draw at scale " + std::to_string(layout.scale) +
                                        " with " + std::to_string(layout.columns) +
                                        " columns to the band: the picture would be more than " +
                                        std::to_string(kMaxPicturePixels) + " pixels or " +
                                        std::to_string(kMaxPictureSide) + " to a side"));
            return std::nullopt;
        }
        if (got < chunk.size()) {
            if (std::ferror(input) != 0) {
                tell(console, path_message(path, system_reason(errno, "read error")));
                return std::nullopt;
            }
            return rows;
        }
    }
}

// Writes `bytes` to the output at `path`, opened only now; the status.
int write_output(const std::string& path, std::FILE* input, const std::vector<unsigned char>& bytes,
                 const Console& console) {
    std::FILE* output = open_output(path, input, console);
    if (output == nullptr)
        return kTrouble;
    // An empty file is written by no write at all: fwrite takes no null data.
    errno = 0;
    const bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), output) == bytes.size();
    if (!written)
        tell(console, path_message(path, system_reason(errno, "write error")));
    return finish_output(output, path, console, !written) ? kSound : kTrouble;
}

}  // namespace

int run_render(const Command& command, const Console& console) {
    const std::string& input_path = command.operands[0];
    const std::string& output_path = command.operands[1];
    const PictureLayout layout = layout_of(command.options);
    std::FILE* input = open_input(input_path, console);
    if (input == nullptr)
        return kTrouble;
    int status = kTrouble;
    if (const auto rows =
            read_rows(input, input_path, command.options.kind == Kind::raw, layout, console)) {
        const std::vector<unsigned char> file = encode_png(draw_patterns(*rows, layout));
        if (file.empty())
            tell(console,
                 path_message(output_path, "the picture could not be encoded: out of memory"));
        else
            status = write_output(output_path, input, file, console);
    }
    close_input(input, console);
    return status;
}

int run_import(const Command& command, const Console& console) {
    const std::string& input_path = command.operands[0];
    const std::string& output_path = command.operands[1];
    const PictureLayout layout = layout_of(command.options);
    std::FILE* input = open_input(input_path, console);
    if (input == nullptr)
        return kTrouble;
    int status = kTrouble;
    const auto decoded = read_png(input);
    if (const auto* problem = std::get_if<PngProblem>(&decoded)) {
        tell(console, path_message(input_path, problem->reason));
    } else {
        const Picture& picture = std::get<Picture>(decoded);
        if (const auto problem = layout_problem(picture.width, picture.height, layout.scale))
            tell(console, path_message(input_path, *problem));
        else
            status = write_output(output_path, input, raw_blocks(read_patterns(picture, layout)),
                                  console);
    }
    close_input(input, console);
    return status;
}

}  // namespace cvinspect

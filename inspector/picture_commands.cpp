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

// A whole number option within [1, most], `fallback` when not given, or
// nothing after a usage message.
std::optional<std::uint32_t> bounded_option(const Command& command, const std::string& name,
                                            std::uint32_t most, std::uint32_t fallback,
                                            const Console& console) {
    const auto text = command.options.value(name);
    if (!text)
        return fallback;
    const auto value = parse_count(*text);
    if (!value || *value < 1 || *value > most) {
        tell(console, usage_message("--" + name + " takes a number from 1 to " +
                                    std::to_string(most) + ", not '" + *text + "'"));
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*value);
}

std::optional<PictureLayout> layout_of(const Command& command, const Console& console) {
    PictureLayout layout;
    const auto scale = bounded_option(command, "scale", kMaxScale, 1, console);
    if (!scale)
        return std::nullopt;
    layout.scale = *scale;
    if (takes_option(*command.subcommand, "columns")) {
        const auto columns =
            bounded_option(command, "columns", kMaxColumns, kDefaultColumns, console);
        if (!columns)
            return std::nullopt;
        layout.columns = *columns;
    }
    layout.invert = command.options.has("invert");
    return layout;
}

// The packed bytes of a pattern file, a raw one packed as lumbrisoke packs
// it, read no further than its picture can be drawn. Nothing after a message.
std::optional<std::vector<unsigned char>> read_rows(InputFile& input, const std::string& path,
                                                    bool raw, const PictureLayout& layout,
                                                    const Console& console) {
    constexpr std::size_t kBlocksPerChunk = 64;
    std::vector<unsigned char> chunk(kBlocksPerChunk * lumbrisoke::kPatternBlockSize);
    std::vector<unsigned char> rows;
    for (;;) {
        const std::size_t got = input.read(chunk);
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
            if (input.error() != 0) {
                tell(console, path_message(path, system_reason(input.error(), "read error")));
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
    errno = 0;
    // An empty file is written by no write at all: fwrite takes no null data.
    bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), output) == bytes.size();
    int error = errno;
    const bool closed = output == console.out ? std::fflush(output) == 0 : std::fclose(output) == 0;
    if (written && !closed) {
        written = false;
        error = errno;
    }
    if (!written) {
        tell(console, path_message(path, system_reason(error, "write error")));
        return kTrouble;
    }
    return kSound;
}

}  // namespace

// Console& as every row of the subcommand table takes it, though only read here.
// cppcheck-suppress constParameter
int run_render(const Command& command, Console& console) {
    const std::string& input_path = command.operands[0];
    const std::string& output_path = command.operands[1];
    const auto kind_text = command.options.value("as");
    const auto kind = kind_text ? parse_kind(*kind_text) : std::nullopt;
    if (kind != Kind::raw && kind != Kind::packed) {
        tell(console,
             usage_message((kind_text ? "render draws pattern files, not '" + *kind_text + "'"
                                      : std::string("render needs the kind of ") + input_path) +
                           ": give --as raw or --as packed"));
        return kTrouble;
    }
    const auto layout = layout_of(command, console);
    if (!layout)
        return kTrouble;

    InputFile input(input_path, console);
    if (!opened_or_told(input, input_path, console))
        return kTrouble;
    const auto rows = read_rows(input, input_path, kind == Kind::raw, *layout, console);
    if (!rows)
        return kTrouble;
    const std::vector<unsigned char> file = encode_png(draw_patterns(*rows, *layout));
    if (file.empty()) {
        tell(console, path_message(output_path, "the picture could not be encoded: out of memory"));
        return kTrouble;
    }
    return write_output(output_path, input.stream(), file, console);
}

// Console& as every row of the subcommand table takes it, though only read here.
// cppcheck-suppress constParameter
int run_import(const Command& command, Console& console) {
    const std::string& input_path = command.operands[0];
    const std::string& output_path = command.operands[1];
    const auto layout = layout_of(command, console);
    if (!layout)
        return kTrouble;

    InputFile input(input_path, console);
    if (!opened_or_told(input, input_path, console))
        return kTrouble;
    const auto decoded = read_png(input.stream());
    if (const auto* problem = std::get_if<PngProblem>(&decoded)) {
        tell(console, path_message(input_path, problem->reason));
        return kTrouble;
    }
    const Picture& picture = std::get<Picture>(decoded);
    if (const auto problem = layout_problem(picture.width, picture.height, layout->scale)) {
        tell(console, path_message(input_path, *problem));
        return kTrouble;
    }
    return write_output(output_path, input.stream(), raw_blocks(read_patterns(picture, *layout)),
                        console);
}

}  // namespace cvinspect

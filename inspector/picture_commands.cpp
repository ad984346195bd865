// SPDX-License-Identifier: MIT
// render and import: a pattern file as a PNG picture, and a picture in that
// layout back as a raw pattern file. Each reads and checks its whole input
// before the output is opened, so that a refused input leaves the output as
// it was.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "file_kinds.hpp"
#include "output_file.hpp"
#include "pattern_packing.hpp"
#include "picture_import.hpp"
#include "picture_layout.hpp"
#include "png.hpp"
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
// it. Once its picture would be too large to draw, the rest is only counted,
// so that the refusal can say what would fit, and only as far as any
// picture could hold: an endless input ends there. Nothing after a message.
std::optional<std::vector<unsigned char>> read_rows(std::FILE* input, const std::string& path,
                                                    bool raw, const PictureLayout& layout,
                                                    const Console& console) {
    constexpr std::size_t kBlocksPerChunk = 64;
    std::vector<unsigned char> chunk(kBlocksPerChunk * lumbrisoke::kPatternBlockSize);
    std::vector<unsigned char> rows;
    std::uint64_t length = 0;  // of the input
    const auto records = [&] {
        return raw ? lumbrisoke::packed_length(length) : length;
    };
    for (;;) {
        errno = 0;
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), input);
        length += got;
        if (!size_limit_problem(picture_size(records(), layout))) {
            const std::size_t old_size = rows.size();
            rows.resize(static_cast<std::size_t>(records()));
            if (raw)
                lumbrisoke::pack_patterns(0, {chunk.data(), got},
                                          {rows.data() + old_size, rows.size() - old_size});
            else
                std::copy_n(chunk.begin(), got, rows.begin() + static_cast<long>(old_size));
        }
        if (got == chunk.size() && records() <= most_drawable_records())
            continue;
        if (std::ferror(input) != 0) {
            tell(console, path_message(path, system_reason(errno, "read error")));
            return std::nullopt;
        }
        if (const auto problem = too_large_to_draw(records(), layout)) {
            tell(console, path_message(path, *problem));
            return std::nullopt;
        }
        return rows;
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

// render, its reading and its writing; may run out of memory.
int draw(const Command& command, const Console& console, std::FILE* input) {
    const std::string& input_path = command.operands[0];
    const std::string& output_path = command.operands[1];
    const PictureLayout layout = layout_of(command.options);
    const auto rows =
        read_rows(input, input_path, command.options.kind == Kind::raw, layout, console);
    if (!rows)
        return kTrouble;
    const Picture picture = draw_patterns(*rows, layout);
    const std::vector<unsigned char> file = encode_png(picture);
    if (file.empty()) {
        tell(console, path_message(output_path, "not enough memory to encode the picture"));
        return kTrouble;
    }
    const int status = write_output(output_path, input, file, console);
    if (status == kSound && command.options.verbose)
        tell(console, path_message(output_path,
                                   describe_render(picture, command.options.scale.has_value())));
    return status;
}

// import, its reading and its writing; may run out of memory.
int read_back(const Command& command, const Console& console, std::FILE* input) {
    const std::string& input_path = command.operands[0];
    const std::string& output_path = command.operands[1];
    const auto decoded = read_png(input);
    if (const auto* problem = std::get_if<PngProblem>(&decoded)) {
        tell(console, path_message(input_path, problem->reason));
        return kTrouble;
    }
    const auto read =
        read_picture(std::get<Picture>(decoded), {command.options.scale, command.options.invert});
    if (const auto* refusal = std::get_if<ImportRefusal>(&read)) {
        tell(console, path_message(input_path, refusal->reason));
        return kTrouble;
    }
    const ImportedPatterns& imported = std::get<ImportedPatterns>(read);
    const int status = write_output(output_path, input, raw_blocks(imported.packed), console);
    if (status == kSound && command.options.verbose)
        tell(console, path_message(input_path, describe_import(imported)));
    return status;
}

// Runs `work` on the subcommand's input, opened for it, and closes it
// again; memory running short is told under `path` as what it stopped.
int on_input(const Command& command, const Console& console, std::string_view task,
             int (*work)(const Command&, const Console&, std::FILE*)) {
    const std::string& path = command.operands[0];
    std::FILE* input = open_input(path, console);
    if (input == nullptr)
        return kTrouble;
    int status = kTrouble;
    try {
        status = work(command, console, input);
    } catch (const std::bad_alloc&) {
        tell_no_memory(console, path, task);
    }
    close_input(input, console);
    return status;
}

}  // namespace

int run_render(const Command& command, const Console& console) {
    return on_input(command, console, "draw its picture", draw);
}

int run_import(const Command& command, const Console& console) {
    return on_input(command, console, "read its patterns", read_back);
}

}  // namespace cvinspect

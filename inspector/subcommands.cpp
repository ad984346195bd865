// SPDX-License-Identifier: MIT
#include "subcommands.hpp"

#include <array>
#include <cerrno>
#include <new>
#include <optional>
#include <variant>

#include "file_info.hpp"
#include "png.hpp"

#ifndef CVT_VERSION
#error "CVT_VERSION names the project's version"
#endif

namespace cvinspect {

namespace {

platform::FileInfo identity(std::FILE* stream) {
    return platform::examine_stream(stream).value_or(platform::FileInfo{});
}

platform::FileInfo identity(std::string_view path) {
    return platform::examine_path(std::string(path).c_str()).value_or(platform::FileInfo{});
}

// Why the run cannot go on with its standard streams and files: one it
// needs was closed at the start, or two of them are one file (its output
// would feed its input, or its input be emptied), whatever kind of file that
// is. Looked at before anything is opened, so that a FIFO named twice is
// refused at once.
bool streams_refused(const Command* command, const Console& console) {
    const bool answers = command == nullptr || command->subcommand->flow == Flow::answer;
    bool in = false;
    bool out = answers;
    std::vector<std::string_view> files;
    for (std::size_t i = 0; command != nullptr && i < command->operands.size(); ++i) {
        if (command->operands[i] != kStandardStream)
            files.push_back(command->operands[i]);
        else
            (answers || i == 0 ? in : out) = true;
    }
    const auto refuse = [&](std::string_view path, std::string_view reason) {
        tell(console, path, reason);
        return true;
    };
    if (in && console.in == nullptr)
        return refuse("standard input", system_reason(EBADF, "closed"));
    if (out && console.out == nullptr)
        return refuse(kStandardOutputName, system_reason(EBADF, "closed"));
    const platform::FileInfo stdin_file = in ? identity(console.in) : platform::FileInfo{};
    const platform::FileInfo stdout_file = out ? identity(console.out) : platform::FileInfo{};
    if (platform::same_file(stdin_file, stdout_file))
        return refuse(kStandardStream, "is also standard output");
    for (const std::string_view file : files) {
        const platform::FileInfo found = identity(file);
        if (platform::same_file(found, stdout_file))
            return refuse(file, "is also standard output");
        if (platform::same_file(found, stdin_file))
            return refuse(file, "is also standard input");
    }
    if (!answers && files.size() == 2 &&
        platform::same_file(identity(files[0]), identity(files[1])))
        return refuse(files[1], kOwnFile);
    return false;
}

// show and check of one file; `written` becomes false once standard output
// failed, told then.
int inspect_one(const std::string& path, const Command& command, Mode mode, bool& written,
                const Console& console) {
    std::FILE* stream = open_input(path, console);
    if (stream == nullptr)
        return kTrouble;
    Input input = input_of(stream);
    // Without --as, a header is known by its name or its first bytes.
    std::array<unsigned char, kHeaderProbeSize> probe{};
    const auto start = take_probe(input, probe);
    std::optional<Kind> kind = command.options.kind;
    if (!kind && input.error == 0 && meant_header(path, start))
        kind = Kind::header;
    Outcome outcome{Verdict::unreadable, input.error};
    if (kind && input.error == 0)
        outcome = inspect(*kind, input, console.out,
                          {path, mode, {command.options.from, command.options.count}});
    close_input(stream, console);
    if (!kind && input.error == 0) {
        tell(console, path,
             "not a header file: give its kind with --as KIND (" + kind_list() + ")");
        return kTrouble;
    }
    switch (outcome.verdict) {
    case Verdict::sound:
        return kSound;
    case Verdict::problem:
        return kProblem;
    case Verdict::unreadable:
        tell(console, path, system_reason(outcome.error, "read error"));
        return kTrouble;
    case Verdict::unwritable:
        break;
    }
    written = false;
    tell(console, kStandardOutputName, system_reason(outcome.error, "write error"));
    return kTrouble;
}

int run_inspection(const Command& command, const Console& console, Mode mode) {
    int status = kSound;
    bool written = true;
    for (std::size_t i = 0; i < command.operands.size() && written; ++i) {
        if (mode == Mode::show && i > 0)
            std::fputs("\n", console.out);
        status =
            std::max(status, inspect_one(command.operands[i], command, mode, written, console));
        // What the view of this file holds leaves before a message on the next.
        errno = 0;
        if (written && std::fflush(console.out) != 0) {
            tell(console, kStandardOutputName, system_reason(errno, "write error"));
            written = false;
        }
    }
    return finish_output(console.out, kStandardOutputName, console, !written) ? status : kTrouble;
}

// Writes `bytes` to the output at `path`, opened only now.
void write_output(const std::string& path, std::FILE* input, std::span<const unsigned char> bytes,
                  const Console& console) {
    Output output(path, input, console);
    output.write(bytes);
    output.finish();
}

// The packed bytes of a pattern file, a raw one packed as lumbrisoke packs
// it, read no further than one record past the most any picture holds (an
// endless input ends there); nothing after a message, which names a layout
// that fits where the one asked for does not.
std::optional<std::vector<unsigned char>> read_rows(std::FILE* input, const std::string& path,
                                                    bool raw, const PictureLayout& layout,
                                                    const Console& console) {
    const std::uint64_t most = most_drawable_records() + 1;
    std::vector<unsigned char> bytes;
    if (const int error = read_up_to(input, raw ? lumbrisoke::raw_length(most) : most, bytes)) {
        tell(console, path, system_reason(error, "read error"));
        return std::nullopt;
    }
    const std::uint64_t records = raw ? lumbrisoke::packed_length(bytes.size()) : bytes.size();
    if (const auto problem = too_large_to_draw(records, layout)) {
        tell(console, path, *problem);
        return std::nullopt;
    }
    if (!raw)
        return bytes;
    std::vector<unsigned char> rows(static_cast<std::size_t>(records));
    lumbrisoke::pack_patterns(0, bytes, rows);
    return rows;
}

int draw(const Command& command, const Console& console, std::FILE* input) {
    const Options& options = command.options;
    const PictureLayout layout{options.scale.value_or(1), options.columns, options.invert};
    const auto rows =
        read_rows(input, command.operands[0], options.kind == Kind::raw, layout, console);
    if (!rows)
        return kTrouble;
    const Picture picture = draw_patterns(*rows, layout);
    const std::vector<unsigned char> file = encode_png(picture);
    if (file.empty()) {
        tell(console, command.operands[1], "not enough memory to encode the picture");
        return kTrouble;
    }
    write_output(command.operands[1], input, file, console);
    if (options.verbose)
        tell(console, command.operands[1], describe_render(picture, options.scale.has_value()));
    return kSound;
}

int read_back(const Command& command, const Console& console, std::FILE* input) {
    const std::string& path = command.operands[0];
    const auto decoded = read_png(input);
    if (const auto* problem = std::get_if<PngProblem>(&decoded)) {
        tell(console, path, problem->reason);
        return kTrouble;
    }
    const auto read =
        read_picture(std::get<Picture>(decoded), {command.options.scale, command.options.invert});
    if (const auto* refusal = std::get_if<ImportRefusal>(&read)) {
        tell(console, path, refusal->reason);
        return kTrouble;
    }
    const ImportedPatterns& imported = std::get<ImportedPatterns>(read);
    std::vector<unsigned char> raw(
        static_cast<std::size_t>(lumbrisoke::raw_length(imported.packed.size())));
    lumbrisoke::unpack_patterns(imported.packed, raw);
    write_output(command.operands[1], input, raw, console);
    if (command.options.verbose)
        tell(console, path, describe_import(imported));
    return kSound;
}

// Runs `work` on the subcommand's input, opened for it, and closes it
// again; memory running short is told under the input's path, as not
// enough to do `task`.
int on_input(const Command& command, const Console& console, std::string_view task,
             int (*work)(const Command&, const Console&, std::FILE*)) {
    std::FILE* input = open_input(command.operands[0], console);
    if (input == nullptr)
        return kTrouble;
    int status = kTrouble;
    try {
        status = work(command, console, input);
    } catch (const std::bad_alloc&) {
        tell_no_memory(console, command.operands[0], task);
    } catch (const Refusal& refusal) {
        tell(console, refusal.path, refusal.reason);
        status = refusal.status;
    }
    close_input(input, console);
    return status;
}

// One row for each subcommand, in the order of the help.
constexpr auto kSubcommands = std::to_array<Subcommand>({
    {"show", "FILE...", "afn", false, Flow::answer, 1, kAnyNumber,
     [](const Command& command, const Console& console) {
         return run_inspection(command, console, Mode::show);
     }},
    {"check", "FILE...", "a", false, Flow::answer, 1, kAnyNumber,
     [](const Command& command, const Console& console) {
         return run_inspection(command, console, Mode::check);
     }},
    {"words", "RECORDS WORDS", "", false, Flow::convert, 2, 2,
     [](const Command& command, const Console& console) {
         return on_input(command, console, "read its records", recover_words);
     }},
    {"render", "PATTERNS PICTURE.png", "asciv", true, Flow::convert, 2, 2,
     [](const Command& command, const Console& console) {
         return on_input(command, console, "draw its picture", draw);
     }},
    {"import", "PICTURE.png RAW", "siv", false, Flow::convert, 2, 2,
     [](const Command& command, const Console& console) {
         return on_input(command, console, "read its patterns", read_back);
     }},
});

}  // namespace

std::span<const Subcommand> subcommands() {
    return kSubcommands;
}

int run_tool(std::span<const std::string> args, const Console& console) {
    const ParseResult parsed = parse_command_line(args, subcommands());
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        tell_usage(console, error->reason);
        return kTrouble;
    }
    const auto* command = std::get_if<Command>(&parsed);
    if (streams_refused(command, console))
        return kTrouble;
    try {
        if (command != nullptr)
            return command->subcommand->run(*command, console);
        const std::string text = std::holds_alternative<HelpRequest>(parsed)
                                     ? help_text()
                                     : std::string("cvinspect ") + CVT_VERSION + "\n";
        std::fwrite(text.data(), 1, text.size(), console.out);
        return finish_output(console.out, kStandardOutputName, console) ? kSound : kTrouble;
    } catch (const std::bad_alloc&) {
        tell_no_memory(console, command != nullptr ? command->subcommand->name : "cvinspect",
                       "go on");
        return kTrouble;
    }
}

}  // namespace cvinspect

// SPDX-License-Identifier: MIT
#include "subcommands.hpp"

#include <array>
#include <cerrno>
#include <new>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "file_info.hpp"

#ifndef CVT_VERSION
#error "CVT_VERSION names the project's version"
#endif

namespace cvinspect {

namespace {

using enum Option;

// One row for each subcommand, in the order of the help.
constexpr auto kSubcommands = std::to_array<Subcommand>({
    {"show", "FILE...", "a readable view of each FILE on standard output",
     OptionSet{as, from, count}, KindUse::any, Flow::answer, 1, kAnyNumber, run_show},
    {"check", "FILE...", "one line for each problem found; nothing for a sound FILE", OptionSet{as},
     KindUse::any, Flow::answer, 1, kAnyNumber, run_check},
    {"words", "RECORDS WORDS", "the program word file of a program record file", OptionSet{},
     KindUse::any, Flow::convert, 2, 2, run_words},
    {"render", "PATTERNS PICTURE.png", "a PNG picture of a raw or packed pattern file",
     OptionSet{as, scale, columns, invert, verbose}, KindUse::patterns_required, Flow::convert, 2,
     2, run_render},
    {"import", "PICTURE.png RAW", "the raw pattern file of a PNG picture of patterns",
     OptionSet{scale, invert, verbose}, KindUse::any, Flow::convert, 2, 2, run_import},
});

// The standard streams a command line uses and the files it names.
struct Streams {
    bool in = false;
    bool out = false;
    std::vector<std::string_view> files;
};

Streams streams_of(const Command* command) {
    Streams streams;
    if (command == nullptr) {  // the help or the version
        streams.out = true;
        return streams;
    }
    const bool answers = command->subcommand->flow == Flow::answer;
    streams.out = answers;
    for (std::size_t i = 0; i < command->operands.size(); ++i) {
        const std::string& operand = command->operands[i];
        const bool input = answers || i == 0;
        if (operand != kStandardStream)
            streams.files.push_back(operand);
        else if (input)
            streams.in = true;
        else
            streams.out = true;
    }
    return streams;
}

// Why the run cannot go on with its standard streams and files: one it
// needs was closed at the start, or two of them are one file (its output
// would feed its input, or its input be emptied), whatever kind of file that
// is. Looked at before anything is opened, so that a FIFO named twice is
// refused at once. Nothing when it can.
std::optional<std::string> streams_problem(const Command* command, const Streams& streams,
                                           const Console& console) {
    const std::string closed = system_reason(EBADF, "closed");
    if (streams.in && console.in == nullptr)
        return path_message("standard input", closed);
    if (streams.out && console.out == nullptr)
        return path_message(kStandardOutputName, closed);
    const auto identity = [](bool used, std::FILE* stream) {
        const auto file = used ? platform::examine_stream(stream) : std::nullopt;
        return file.value_or(platform::FileInfo{});
    };
    const auto named = [](std::string_view path) {
        return platform::examine_path(std::string(path).c_str()).value_or(platform::FileInfo{});
    };
    const platform::FileInfo in = identity(streams.in, console.in);
    const platform::FileInfo out = identity(streams.out, console.out);
    if (platform::same_file(in, out))
        return path_message(kStandardStream, "is also standard output");
    for (std::string_view file : streams.files) {
        if (platform::same_file(named(file), out))
            return path_message(file, "is also standard output");
        if (platform::same_file(named(file), in))
            return path_message(file, "is also standard input");
    }
    if (command != nullptr && command->subcommand->flow == Flow::convert) {
        const std::string& input = command->operands[0];
        const std::string& output = command->operands[1];
        if (input != kStandardStream && output != kStandardStream &&
            platform::same_file(named(input), named(output)))
            return path_message(output, kOwnFile);
    }
    return std::nullopt;
}

}  // namespace

void tell_no_memory(const Console& console, std::string_view path, std::string_view what) {
    // Without allocating: there may be no memory for a message either.
    std::fputs("cvinspect: ", console.err);
    std::fwrite(path.data(), 1, path.size(), console.err);
    std::fputs(": not enough memory to ", console.err);
    std::fwrite(what.data(), 1, what.size(), console.err);
    std::fputs("\n", console.err);
    std::fflush(console.err);
}

std::span<const Subcommand> subcommands() {
    return kSubcommands;
}

int run_tool(std::span<const std::string> args, const Console& console) {
    const ParseResult parsed = parse_command_line(args, subcommands());
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        tell(console, usage_message(error->reason));
        return kTrouble;
    }
    const auto* command = std::get_if<Command>(&parsed);
    if (const auto problem = streams_problem(command, streams_of(command), console)) {
        tell(console, *problem);
        return kTrouble;
    }
    try {
        if (command != nullptr)
            return command->subcommand->run(*command, console);
        const std::string text = std::holds_alternative<HelpRequest>(parsed)
                                     ? help_text(subcommands())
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

// SPDX-License-Identifier: MIT
#include "subcommands.hpp"

#include <array>
#include <variant>

#ifndef CVT_VERSION
#error "CVT_VERSION names the project's version"
#endif

namespace cvinspect {

namespace {

using enum Option;

// One row for each subcommand, in the order of the help.
constexpr auto kSubcommands = std::to_array<Subcommand>({
    {"show", "FILE...", "a readable view of each FILE on standard output",
     OptionSet{as, from, count}, KindUse::any, 1, kAnyNumber, run_show},
    {"check", "FILE...", "one line for each problem found; nothing for a sound FILE", OptionSet{as},
     KindUse::any, 1, kAnyNumber, run_check},
    {"words", "RECORDS WORDS", "the program word file of a program record file", OptionSet{},
     KindUse::any, 2, 2, run_words},
    {"render", "PATTERNS PICTURE.png", "a PNG picture of a raw or packed pattern file",
     OptionSet{as, scale, columns, invert, verbose}, KindUse::patterns_required, 2, 2, run_render},
    {"import", "PICTURE.png RAW", "the raw pattern file of a PNG picture in render's layout",
     OptionSet{scale, invert, verbose}, KindUse::any, 2, 2, run_import},
});

}  // namespace

std::span<const Subcommand> subcommands() {
    return kSubcommands;
}

int run_tool(std::span<const std::string> args, Console& console) {
    const ParseResult parsed = parse_command_line(args, subcommands());
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        tell(console, usage_message(error->reason));
        return kTrouble;
    }
    if (const auto* command = std::get_if<Command>(&parsed))
        return command->subcommand->run(*command, console);
    const std::string text = std::holds_alternative<HelpRequest>(parsed)
                                 ? help_text(subcommands())
                                 : std::string("cvinspect ") + CVT_VERSION + "\n";
    std::fwrite(text.data(), 1, text.size(), console.out);
    return finish_output(console.out, kStandardOutputName, console) ? kSound : kTrouble;
}

}  // namespace cvinspect

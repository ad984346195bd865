// SPDX-License-Identifier: MIT
#include "subcommands.hpp"

#include <array>
#include <variant>

#include "file_kinds.hpp"
#include "inspection.hpp"

#ifndef CVT_VERSION
#error "CVT_VERSION names the project's version"
#endif

namespace cvinspect {

namespace {

// One row for each subcommand, in the order of the help.
constexpr auto kSubcommands = std::to_array<Subcommand>({
    {"show",
     "FILE...",
     "a readable view of each FILE on standard output",
     {"as", "from", "count"},
     1,
     kAnyNumber,
     run_show},
    {"check",
     "FILE...",
     "one line for each problem found; nothing for a sound FILE",
     {"as"},
     1,
     kAnyNumber,
     run_check},
    {"words",
     "RECORDS WORDS",
     "the program word file of a program record file",
     {},
     2,
     2,
     run_words},
    {"render",
     "PATTERNS PICTURE.png",
     "a PNG picture of a raw or packed pattern file",
     {"as", "scale", "columns", "invert"},
     2,
     2,
     run_render},
    {"import",
     "PICTURE.png RAW",
     "the raw pattern file of a PNG picture in render's layout",
     {"scale", "invert"},
     2,
     2,
     run_import},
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
    if (std::holds_alternative<HelpRequest>(parsed) ||
        std::holds_alternative<VersionRequest>(parsed)) {
        const std::string text = std::holds_alternative<HelpRequest>(parsed)
                                     ? help_text(subcommands())
                                     : std::string("cvinspect ") + CVT_VERSION + "\n";
        StreamOutput out(console.out);
        out.write(text);
        if (!out.flush()) {
            tell(console,
                 path_message("standard output", system_reason(out.error(), "write error")));
            return kTrouble;
        }
        return kSound;
    }
    const Command& command = std::get<Command>(parsed);
    return command.subcommand->run(command, console);
}

}  // namespace cvinspect

// SPDX-License-Identifier: MIT
// cvinspect's command line: the options that any subcommand may take, and
// the parsing of an argument vector against the table of subcommands into
// one subcommand with its options and operands. Options may stand before,
// between or after the operands; "--" ends them. Pure: no I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace cvinspect {

struct OptionRow {
    std::string_view long_name;  // --as
    char short_name;             // -a
    std::string_view value;      // the value's name in the help, empty for a flag
    std::string_view help;       // one line
};

// Every option of every subcommand, once; a subcommand names those it takes.
std::span<const OptionRow> option_rows();
const OptionRow* find_long_option(std::string_view name);
const OptionRow* find_short_option(char letter);

struct Console;
struct Command;

// One row of the table: a subcommand, what it takes and what runs it.
struct Subcommand {
    std::string_view name;
    std::string_view operands;  // in the synopsis: "FILE..."
    std::string_view summary;   // one line for the help
    // The long names of the options it takes; empty places are unused.
    std::array<std::string_view, 6> options;
    std::size_t min_operands;
    std::size_t max_operands;  // kAnyNumber for a list
    int (*run)(const Command& command, Console& console);
};
inline constexpr std::size_t kAnyNumber = static_cast<std::size_t>(-1);

bool takes_option(const Subcommand& subcommand, std::string_view long_name);

// The options given, by long name, in the order given; a flag has no value.
class GivenOptions {
public:
    void add(std::string_view long_name, std::optional<std::string> value);
    bool has(std::string_view long_name) const;
    // The value of the last time it was given, nothing when not given.
    std::optional<std::string> value(std::string_view long_name) const;
    const std::vector<std::pair<std::string, std::optional<std::string>>>& all() const {
        return given_;
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> given_;
};

struct Command {
    const Subcommand* subcommand = nullptr;
    GivenOptions options;
    std::vector<std::string> operands;
};

struct HelpRequest {};
struct VersionRequest {};
// A command line that cannot run, with the reason (no "cvinspect: ").
struct UsageError {
    std::string reason;
};

using ParseResult = std::variant<Command, HelpRequest, VersionRequest, UsageError>;

// Parses the arguments after the program's name against `table`. The first
// operand names the subcommand; --help (-h) or --version anywhere before
// "--" asks for that instead.
ParseResult parse_command_line(std::span<const std::string> args,
                               std::span<const Subcommand> table);

// A number for an option such as --count: decimal digits only, at most
// 2^64 - 1. Nothing when it is not one.
std::optional<std::uint64_t> parse_count(std::string_view text);

// The help text: usage, the subcommands of `table` and the options.
std::string help_text(std::span<const Subcommand> table);

}  // namespace cvinspect

// SPDX-License-Identifier: MIT
// cvinspect's command line: the options any subcommand may take, scanned by
// getopt_long into one set of checked values, against the table of
// subcommands. Options may stand before, between or after the operands;
// "--" ends them. No I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pictures.hpp"
#include "views.hpp"

namespace cvinspect {

// The options of a run, their values checked.
struct Options {
    std::optional<Kind> kind;  // --as
    std::uint64_t from = 0;
    std::uint64_t count = std::numeric_limits<std::uint64_t>::max();
    std::optional<std::uint32_t> scale;  // not given: the picture's own, or 1
    std::uint32_t columns = kDefaultColumns;
    bool invert = false;
    bool verbose = false;
};

struct Console;
struct Command;

// Where a subcommand's operands lead: every one an input and the answer on
// standard output (show, check), or an input and then an output.
enum class Flow { answer, convert };

// One row of the table: a subcommand, what it takes and what runs it.
struct Subcommand {
    std::string_view name;
    std::string_view operands;  // in the usage: "FILE..."
    std::string_view options;   // the letters of the options it takes
    bool draws_patterns;        // --as raw or --as packed is needed
    Flow flow;
    std::size_t min_operands;
    std::size_t max_operands;  // kAnyNumber for a list
    int (*run)(const Command& command, const Console& console);
};
inline constexpr std::size_t kAnyNumber = static_cast<std::size_t>(-1);

struct Command {
    const Subcommand* subcommand = nullptr;
    Options options;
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

std::string help_text();

}  // namespace cvinspect

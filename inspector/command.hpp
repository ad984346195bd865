// SPDX-License-Identifier: MIT
// What a run of cvinspect is asked to do: the subcommand, its options with
// their values checked, its operands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console.hpp"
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

struct Command;

// Where a subcommand's operands lead: every one an input and the answer on
// standard output (show, check), or an input and then an output.
enum class Flow { answer, convert };

// One row of the table of subcommands: a subcommand, what it takes and what
// runs it.
struct Subcommand {
    std::string_view name;
    std::string_view operands;  // in the usage: "FILE..."
    std::string_view options;   // the letters of the options it takes
    bool draws_patterns;        // --as raw or --as packed is needed
    Flow flow;
    std::size_t min_operands;
    std::size_t max_operands;  // kAnyNumber for a list
    std::string_view task;     // what memory running short keeps it from: "read its records"
    int (*run)(const Command& command, const Console& console);
};
inline constexpr std::size_t kAnyNumber = static_cast<std::size_t>(-1);

// What the command line asks: a subcommand's run, the help or the version.
enum class Request { run, help, version };

struct Command {
    Request request = Request::run;
    const Subcommand* subcommand = nullptr;
    Options options;
    std::vector<std::string> operands;
};

}  // namespace cvinspect

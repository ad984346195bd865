// SPDX-License-Identifier: MIT
// The table of cvinspect's subcommands, and the tool's entry: parse the
// command line against the table and run the subcommand it names.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "command_line.hpp"
#include "console.hpp"
#include "inspection.hpp"

namespace cvinspect {

std::span<const Subcommand> subcommands();

// The whole run of the tool on the arguments after its name; returns the
// exit status.
int run_tool(std::span<const std::string> args, const Console& console);

// One reading of words' records: each chunk's addresses checked, then its
// whole records handed to `take`, which says whether it could use them. On
// the second reading `expected` is the length the first one read, and a
// file that is now longer or shorter is refused as changed. Returns the
// status after saying why on standard error, and the length read.
using RecordTaker = std::function<bool(std::span<const unsigned char> records)>;
int pass_records(Input& input, const std::string& path, std::optional<std::uint64_t> expected,
                 const Console& console, std::uint64_t& length, const RecordTaker& take);

// "cvinspect: PATH: not enough memory to WHAT", told without allocating.
void tell_no_memory(const Console& console, std::string_view path, std::string_view what);

// The subcommands of this table, each a whole run of its own.
int run_show(const Command& command, const Console& console);
int run_check(const Command& command, const Console& console);
int run_words(const Command& command, const Console& console);
int run_render(const Command& command, const Console& console);
int run_import(const Command& command, const Console& console);

}  // namespace cvinspect

// SPDX-License-Identifier: MIT
// The table of cvinspect's subcommands, and the tool's entry: parse the
// command line against the table and run the subcommand it names.
#pragma once

#include <span>
#include <string>

#include "command_line.hpp"
#include "console.hpp"

namespace cvinspect {

std::span<const Subcommand> subcommands();

// The whole run of the tool on the arguments after its name; returns the
// exit status.
int run_tool(std::span<const std::string> args, Console& console);

// "cvinspect: PATH: not enough memory to WHAT", told without allocating.
void tell_no_memory(const Console& console, std::string_view path, std::string_view what);

// The subcommands of this table, each a whole run of its own.
int run_show(const Command& command, Console& console);
int run_check(const Command& command, Console& console);
int run_words(const Command& command, Console& console);
int run_render(const Command& command, Console& console);
int run_import(const Command& command, Console& console);

}  // namespace cvinspect

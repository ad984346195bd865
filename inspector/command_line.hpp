// SPDX-License-Identifier: MIT
// cvinspect's command line and its run: the options any subcommand may take,
// scanned by getopt_long into one set of checked values against the table of
// subcommands; the check of the run's streams and files; the subcommand run,
// and its refusal told. Options may stand before, between or after the
// operands; "--" ends them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "command.hpp"

namespace cvinspect {

std::span<const Subcommand> subcommands();

// Parses the arguments after the program's name against `table`. The first
// operand names the subcommand; --help (-h) or --version anywhere before
// "--" asks for that instead. A usage error is a Refusal (`usage` set).
Command parse_command_line(std::span<const std::string> args, std::span<const Subcommand> table);

// A number for an option such as --count: decimal digits only, at most
// 2^64 - 1. Nothing when it is not one.
std::optional<std::uint64_t> parse_count(std::string_view text);

std::string help_text();

// The whole run of the tool on the arguments after its name; returns the
// exit status.
int run_tool(std::span<const std::string> args, const Console& console);

}  // namespace cvinspect

// SPDX-License-Identifier: MIT
// The table of cvinspect's subcommands and the tool's entry: parse the
// command line against the table, check the run's streams and files, and
// run the subcommand it names.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "file_info.hpp"
#include "console.hpp"
#include "views.hpp"

namespace cvinspect {

std::span<const Subcommand> subcommands();

// The whole run of the tool on the arguments after its name; returns the
// exit status.
int run_tool(std::span<const std::string> args, const Console& console);

// words of the records on `stream`.
int recover_words(const Command& command, const Console& console, std::FILE* stream);
// The words of the records on `stream` (`path`), each chunk checked and its
// words written to `output` in one reading, then the output finished; a
// Refusal where a record is wrong, a read fails or the file has changed
// since `before` was seen of it.
void write_words(std::FILE* stream, const std::optional<platform::FileInfo>& before,
                 const std::string& path, Output& output);
// Whether a regular file seen `before` a reading is the same file `after`
// it: its size, its time of modification and its time of status change.
bool unchanged(const std::optional<platform::FileInfo>& before,
               const std::optional<platform::FileInfo>& after);

}  // namespace cvinspect

// SPDX-License-Identifier: MIT
// The five subcommands, each in a file of its own (show.cpp, check.cpp,
// words.cpp, render.cpp, import.cpp). Each runs the command it is given and
// returns its exit status, or throws the Refusal that ends it.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "command.hpp"
#include "file_info.hpp"

namespace cvinspect {

int run_show(const Command& command, const Console& console);
int run_check(const Command& command, const Console& console);
int run_words(const Command& command, const Console& console);
int run_render(const Command& command, const Console& console);
int run_import(const Command& command, const Console& console);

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

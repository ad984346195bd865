// SPDX-License-Identifier: MIT
// Opening an output file that must never be the input's own file.
#pragma once

#include <cstdio>
#include <string_view>

#include "console.hpp"

namespace cvinspect {

// The output stream for `path` ("-" is standard output), opened for writing
// in binary mode once it is known not to be the file of `input`, which is
// open for reading. Nothing after a message on standard error: the path
// names the input's file (the same path, a hard or a symbolic link), cannot
// be told apart from it, or cannot be opened. Nothing at the path is created
// or changed then.
std::FILE* open_output(std::string_view path, std::FILE* input, const Console& console);

}  // namespace cvinspect

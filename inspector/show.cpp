// SPDX-License-Identifier: MIT
// show: a readable view of each file on standard output, a blank line
// between files, its problems and notes marked in it (the views of each
// kind are in views.cpp, which check shares).
#include "subcommands.hpp"

namespace cvinspect {

int run_show(const Command& command, const Console& console) {
    return inspect_files(command, console, Mode::show);
}

}  // namespace cvinspect

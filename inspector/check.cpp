// SPDX-License-Identifier: MIT
// check: one line "PATH: problem" on standard output for each problem found
// in each file, nothing for a sound one (the checks of each kind are in
// views.cpp, which show shares).
#include "subcommands.hpp"

namespace cvinspect {

int run_check(const Command& command, const Console& console) {
    return inspect_files(command, console, Mode::check);
}

}  // namespace cvinspect

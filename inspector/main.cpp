// SPDX-License-Identifier: MIT
// cvinspect: shows and checks the files of the Cassette Vision tools.
#include <string>
#include <vector>

#include "subcommands.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    cvinspect::Console console = cvinspect::system_console();
    return cvinspect::run_tool(args, console);
}

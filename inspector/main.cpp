// SPDX-License-Identifier: MIT
// cvinspect: shows and checks the files of the Cassette Vision tools.
#include <cstdio>
#include <string>
#include <vector>

#include "subcommands.hpp"
#include "tool_start.hpp"

int main(int argc, char** argv) {
    platform::start_tool();
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    cvinspect::Console console{stdin, stdout, stderr};
    return cvinspect::run_tool(args, console);
}

// SPDX-License-Identifier: MIT
#include "command_line.hpp"
#include "tool_start.hpp"

// Runs start_tool before quarnel_main, whose result becomes the exit status.
int main(int argc, char** argv) {
    platform::start_tool();
    return quarnel::quarnel_main(argc, argv);
}

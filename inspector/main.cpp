// SPDX-License-Identifier: MIT
// cvinspect: shows and checks the files of the Cassette Vision tools.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "tool_start.hpp"

int main(int argc, char** argv) {
    // A standard stream that was closed at the start is none to the run,
    // though its descriptor is held on the null device.
    const platform::ClosedStreams closed = platform::start_tool();
    const cvinspect::Console console{closed.in ? nullptr : stdin, closed.out ? nullptr : stdout,
                                     stderr};
    try {
        const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
        return cvinspect::run_tool(args, console);
    } catch (const std::bad_alloc&) {
        cvinspect::tell_no_memory(console, "cvinspect", "read its command line");
        return cvinspect::kTrouble;
    }
}

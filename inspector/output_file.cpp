// SPDX-License-Identifier: MIT
#include "output_file.hpp"

#include <cerrno>
#include <string>

#include "safe_output.hpp"

namespace cvinspect {

// Returns console.out for "-" without comparing it with the input, and null without a message if
// that stream is null.
std::FILE* open_output(std::string_view path, std::FILE* input, const Console& console) {
    if (path == kStandardStream)
        return console.out;
    // A string_view need not end in NUL, as the C string passed below must.
    const std::string name(path);
    // Cleared so that an earlier call's error is not told as this one's.
    errno = 0;
    const platform::OpenedOutput opened =
        platform::open_output_against(name.c_str(), platform::examine_stream(input));
    switch (opened.opening) {
    case platform::OutputOpening::opened:
        return opened.stream;
    case platform::OutputOpening::same_file:
        tell(console, path_message(path, kOwnFile));
        return nullptr;
    case platform::OutputOpening::failed:
        break;
    }
    tell(console, path_message(path, system_reason(errno, "cannot be opened for writing")));
    return nullptr;
}

}  // namespace cvinspect

// SPDX-License-Identifier: MIT
#include "output_file.hpp"

#include <cerrno>
#include <string>

#include "same_file.hpp"

namespace cvinspect {

// Picks the output stream, comparing the open input with whatever stands at the path before
// opening anything, because mode "wb" empties an existing file and would destroy the input if both
// were one file.
std::FILE* open_output(std::string_view path, std::FILE* input, const Console& console) {
    if (path == kStandardStream)
        return console.out;
    const std::string name(path);
    switch (converters::judge_output(converters::identify_stream(input),
                                     converters::identify_path(name.c_str()))) {
    case converters::OutputVerdict::open:
        break;
    case converters::OutputVerdict::same_file:
        tell(console, path_message(path, "is the input's own file; give another output"));
        return nullptr;
    case converters::OutputVerdict::cannot_compare:
        tell(console, path_message(path, "cannot be told apart from the input's file; "
                                         "give another output"));
        return nullptr;
    }
    // Cleared first so that a failed fopen that sets no error number does not pass on one left by
    // an earlier call.
    errno = 0;
    std::FILE* stream = std::fopen(name.c_str(), "wb");
    if (stream == nullptr)
        tell(console, path_message(path, system_reason(errno, "cannot be opened for writing")));
    return stream;
}

}  // namespace cvinspect

// SPDX-License-Identifier: MIT
#include "console.hpp"

#include <cerrno>
#include <cstring>

#include "streams.hpp"

namespace cvinspect {

// Builds the tool's messages as strings, writes them to the console's error stream, and opens and
// ends the streams a run works with. A failed open or finish becomes an error number, which
// system_reason turns into text, path_message frames and tell writes out. The caller still gets
// the failure as a null pointer or false.
std::string path_message(std::string_view path, std::string_view reason) {
    std::string text = "cvinspect: ";
    text.append(path);
    text += ": ";
    text.append(reason);
    text += '\n';
    return text;
}

std::string usage_message(std::string_view reason) {
    std::string text = "cvinspect: ";
    text.append(reason);
    text += " (see cvinspect --help)\n";
    return text;
}

std::string system_reason(int error, std::string_view otherwise) {
    if (error == 0)
        return std::string(otherwise);
    return std::strerror(error);  // NOLINT(concurrency-mt-unsafe): one thread
}

void tell(const Console& console, std::string_view message) {
    std::fwrite(message.data(), 1, message.size(), console.err);
    std::fflush(console.err);
}

std::FILE* open_input(std::string_view path, const Console& console) {
    if (path == kStandardStream)
        return console.in;
    const std::string name(path);
    // Cleared first, so that a failed fopen that sets no errno gives the fallback text and not the
    // reason of some older error.
    errno = 0;
    std::FILE* input = std::fopen(name.c_str(), "rb");
    if (input == nullptr)
        tell(console, path_message(path, system_reason(errno, "cannot be opened")));
    return input;
}

void close_input(std::FILE* input, const Console& console) {
    if (input != console.in)
        std::fclose(input);
}

bool finish_output(std::FILE* output, std::string_view name, const Console& console, bool told) {
    int error = 0;
    if (output == console.out) {
        errno = 0;
        // ferror catches a write that failed earlier even when this flush succeeds. errno may then
        // be 0, and EIO keeps that from passing as success.
        if (std::fflush(output) != 0 || std::ferror(output) != 0)
            error = errno != 0 ? errno : EIO;
    } else {
        error = platform::finish_output(output);
    }
    if (error != 0 && !told)
        tell(console, path_message(name, system_reason(error, "write error")));
    // A failure told earlier still makes the result false, although nothing more is printed.
    return error == 0 && !told;
}

}  // namespace cvinspect

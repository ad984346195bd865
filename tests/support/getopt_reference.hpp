// SPDX-License-Identifier: MIT
// The option string with which the C library's getopt scans quarnel's
// options as quarnel's own scanner does: "+" to stop at the first argument
// that is not an option, ":" to leave the diagnostics to the caller, then
// each of quarnel's option letters followed by ":" for its value. The unit
// test and the fuzz target hold the scanner against getopt with it where the
// C library is glibc. Header only, for the fuzz targets as well.
#pragma once

#include <array>
#include <cstddef>

#include "command_line.hpp"

namespace harness {

inline constexpr auto kGetoptString = [] {
    std::array<char, 2 + 2 * quarnel::kOptionLetters.size() + 1> text{};
    std::size_t n = 0;
    text[n++] = '+';
    text[n++] = ':';
    for (const char letter : quarnel::kOptionLetters) {
        text[n++] = letter;
        text[n++] = ':';
    }
    return text;  // the last element stays 0 and ends the string
}();

}  // namespace harness

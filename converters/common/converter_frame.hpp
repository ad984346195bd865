// SPDX-License-Identifier: MIT
// The frame shared by the converters: it checks for the two paths, opens the
// input and the output, runs one conversion routine over them, closes them and
// reports the first failure found as one line on standard error.
#pragma once

#include <cstdio>
#include <string_view>

namespace converters {

// How a conversion routine's loop ended. The frame turns the failures into
// their messages; the routine itself prints nothing.
enum class ConversionEnd {
    completed,     // the input ended, possibly inside a unit
    read_failed,   // the input could not be read
    write_failed,  // the output did not take a unit
};

// Streams the open input through one conversion into the open output.
using ConversionRoutine = ConversionEnd (*)(std::FILE* input, std::FILE* output);

// Runs a converter's whole command line: `argv` holds the program name, the
// input path and the output path. Returns the exit status, 0 or -1.
int run_converter(int argc, char* argv[], std::string_view usage, ConversionRoutine convert);

}  // namespace converters

// The frame shared by the converters: it checks for the two paths, opens the
// input and the output, runs one conversion routine over them, closes them and
// reports the first failure found as one line on standard error.
#pragma once

#include <cstdio>
#include <string_view>

#include "same_file.hpp"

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

// How the frame reaches the system: the function that opens both files, the
// one that examines the output path before it is opened, and the stream that
// takes the diagnostics. The tools use system_io(); a test hands in its own,
// such as a stream whose close fails.
struct FrameIo {
    std::FILE* (*open)(const char* path, const char* mode) = nullptr;
    OutputPath (*examine)(const char* path) = nullptr;
    std::FILE* diagnostics = nullptr;
};

// std::fopen, identify_path and standard error.
FrameIo system_io();

// Runs a converter's whole command line: `argv` holds the program name, the
// input path and the output path. Returns the exit status, 0 or -1.
int run_converter(int argc, char* argv[], std::string_view usage, ConversionRoutine convert,
                  const FrameIo& io = system_io());

}  // namespace converters

// SPDX-License-Identifier: MIT
// The frame shared by the converters: it checks for the two paths, opens the
// input and the output (never the input's own file), streams the input
// through the converter's chunk function into the output, closes both and
// reports the first failure found as one line on the diagnostics stream,
// standard error for the tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

#include "file_info.hpp"

namespace converters {

// Turns one chunk of input into output and returns the number of output
// bytes it made. `input` is a whole chunk or the last, shorter one, and
// `offset` is the number of input bytes before it, so the chunk function
// needs no state of its own to carry from one chunk to the next (a word
// number, say). It does no I/O.
using ChunkFunction = std::size_t (*)(std::uint64_t offset, std::span<const unsigned char> input,
                                      std::span<unsigned char> output);

// The length of the whole output that an input of `input_length` bytes
// makes: what the chunk function makes of all its chunks together. A pure
// function; the frame uses it to reserve the output's room in advance.
using OutputLength = std::uint64_t (*)(std::uint64_t input_length);

// What a converter puts into the frame.
struct Conversion {
    std::size_t input_chunk = 0;   // bytes read at once: whole input units
    std::size_t output_chunk = 0;  // the most that one chunk of input makes
    ChunkFunction convert = nullptr;
    OutputLength output_length = nullptr;
};

// The frame's two buffers, of fixed size. The input buffer takes one chunk
// at a time; the output buffer gathers the output of many chunks, so that it
// leaves in writes of about 1 MiB, however little each chunk makes. Together
// with the program itself they keep a run well below 4 MiB of memory,
// whatever the input's size.
inline constexpr std::size_t kInputBufferSize = std::size_t{64} * 1024;
inline constexpr std::size_t kOutputBufferSize = std::size_t{1024} * 1024;

// The conversion that reads `units` whole units of `input_unit` bytes at a
// time, each of which makes at most `output_unit` bytes, with `convert` as
// its chunk function and `output_length` as its whole-output length.
constexpr Conversion chunked_conversion(std::size_t units, std::size_t input_unit,
                                        std::size_t output_unit, ChunkFunction convert,
                                        OutputLength output_length) {
    return {units * input_unit, units * output_unit, convert, output_length};
}

// Whether the frame's buffers hold a conversion's chunks.
constexpr bool fits_frame(const Conversion& conversion) {
    return conversion.input_chunk > 0 && conversion.input_chunk <= kInputBufferSize &&
           conversion.output_chunk <= kOutputBufferSize;
}

// The length to reserve for the output before its first write: the whole
// output's, between two regular files; nothing otherwise (a pipe's length is
// not known in advance, and a device has no room to reserve).
std::optional<std::uint64_t> output_to_reserve(const platform::FileInfo& input,
                                               const platform::FileInfo& output,
                                               const Conversion& conversion);

// An open stream and the name that its messages show.
struct NamedStream {
    std::FILE* stream = nullptr;
    const char* name = "";
};

// The streaming part of a run: reads `input` chunk by chunk through the
// conversion into `output` until the input ends or a read or a write fails,
// finishes the output (platform::finish_output), closes the input, and
// reports the first failure (a read, a write, or the output's finish) as one
// line on `diagnostics`. Both streams
// are the frame's from the call on. The tools' streams are unbuffered, so
// that each request goes straight to the system. Returns the exit status,
// 0 or -1.
int convert_stream(NamedStream input, NamedStream output, const Conversion& conversion,
                   std::FILE* diagnostics);

// Runs a converter's whole command line: `argv` holds the program name, the
// input path and the output path; `conversion` must fit the frame. Opens the
// input, makes sure it can be read, opens the output against it (never the
// input's own file), reserves the output's room and hands both to
// convert_stream. Every message goes to `diagnostics`. Returns the exit
// status, 0 or -1.
int run_converter(int argc, char* argv[], std::string_view usage, const Conversion& conversion,
                  std::FILE* diagnostics = stderr);

}  // namespace converters

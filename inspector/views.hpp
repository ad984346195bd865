// SPDX-License-Identifier: MIT
// show and check of one file of a known kind: the view or the list of
// problems, read from one stream and written to another, so that the tool,
// the tests and the fuzz target hand it whatever streams they have.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "kinds.hpp"

namespace cvinspect {

enum class Mode {
    show,   // the readable view, problems and notes marked in it
    check,  // one line per problem, nothing else
};

// The part of a data file that show looks at, in the kind's items (a raw
// record, a packed row, a word, a record), counted from 0.
struct Range {
    std::uint64_t from = 0;
    std::uint64_t count = std::numeric_limits<std::uint64_t>::max();
};

struct Inspection {
    std::string_view path;  // as the user gave it, for the headings and lines
    Mode mode = Mode::show;
    Range range;
};

// A file being read: first the bytes already taken from its start (to tell
// its kind), then the rest of its stream. Only a regular file is passed
// over by seeking; anything else is read through.
struct Input {
    std::FILE* stream = nullptr;
    std::span<const unsigned char> start;  // served before the stream
    bool seekable = false;
    int error = 0;  // the system's error number of a failed read
};

// Fills `buffer` as far as the data goes; fewer bytes only at its end or
// after a read error (then `error` is set, and nothing more is read).
std::size_t read_input(Input& input, std::span<unsigned char> buffer);
// An input over `stream` from where it stands.
Input input_of(std::FILE* stream);
// The first kHeaderProbeSize bytes of `input`, read into `probe` unless some
// were taken already; they stay in `input.start`, to be read again.
std::span<const unsigned char> take_probe(Input& input, std::span<unsigned char> probe);

enum class Verdict {
    sound,       // no problem found
    problem,     // at least one problem
    unreadable,  // a read failed
    unwritable,  // a write failed
};

struct Outcome {
    Verdict verdict = Verdict::sound;
    int error = 0;  // the failed read's or write's error number
};

// Shows or checks `input` as a file of `kind`, writing to `out`: in check
// mode a problem is a line "PATH: what", in show mode a marked line of the
// view. The first failed write ends all writing and reading.
Outcome inspect(Kind kind, Input& input, std::FILE* out, const Inspection& inspection);

}  // namespace cvinspect

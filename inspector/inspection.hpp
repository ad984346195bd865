// SPDX-License-Identifier: MIT
// show and check of one file of a known kind: the view or the list of
// problems, written to a text output, from bytes read in chunks. No I/O of
// its own, so that the tests and the fuzz target call it on bytes in memory.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "byte_io.hpp"
#include "file_kinds.hpp"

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

// What the views find, and how it is written: in check mode a problem is a
// line "PATH: what", in show mode a marked line of the view; notes and the
// view itself appear only in show mode.
class Findings {
public:
    Findings(TextOutput& out, const Inspection& inspection) : out_(out), inspection_(inspection) {}
    void problem(std::string_view what);
    void note(std::string_view what);
    void view(std::string_view text);
    bool showing() const { return inspection_.mode == Mode::show; }
    const Inspection& inspection() const { return inspection_; }
    std::uint64_t problems() const { return problems_; }

private:
    TextOutput& out_;
    const Inspection& inspection_;
    std::uint64_t problems_ = 0;
};

enum class Verdict {
    sound,       // no problem found
    problem,     // at least one problem
    unreadable,  // a read failed; the source's error() says why
};

// Shows or checks the bytes of `source` as a file of `kind`.
Verdict inspect(Kind kind, ByteSource& source, TextOutput& out, const Inspection& inspection);

// How many bytes at the start of a file tell whether it is a header, and
// whether they and the size do.
inline constexpr std::size_t kHeaderProbeSize = 256;

}  // namespace cvinspect

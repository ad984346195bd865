// SPDX-License-Identifier: MIT
// The five kinds of file the tools read or write, how a file is known to be
// a header (or plainly another kind), and show and check of one file of a
// known kind: the view or the list of problems, read from one stream and
// written to another, so that the tool, the tests and the fuzz target hand it
// whatever streams they have.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "header_images.hpp"

namespace cvinspect {

enum class Kind { header, raw, packed, words, records };

struct KindName {
    std::string_view name;  // as --as takes it
    std::string_view what;  // in the view's heading
};
inline constexpr std::array<KindName, 5> kKindNames = {{
    {"header", "header"},
    {"raw", "raw pattern file"},
    {"packed", "packed pattern file"},
    {"words", "program word file"},
    {"records", "program record file"},
}};
inline const KindName& kind_name(Kind kind) {
    return kKindNames[static_cast<std::size_t>(kind)];
}
std::optional<Kind> parse_kind(std::string_view name);
// The names of the kinds for messages: "header, raw, packed, words, records".
std::string kind_list();

enum class HeaderKind { pattern, program };
using quarnel::FieldRole;
using quarnel::HeaderField;

struct HeaderLayout {
    std::string_view what;                 // "pattern header"
    std::string_view file_name;            // the name the header tool gives it
    std::span<const unsigned char> image;  // the default bytes, the whole file
    std::span<const HeaderField> fields;   // in order, covering the whole file
};
// In the order of HeaderKind.
inline constexpr std::array<HeaderLayout, 2> kHeaderLayouts = {{
    {"pattern header", quarnel::kPatternHeaderName, quarnel::kPatternHeaderTemplate,
     quarnel::kPatternHeaderFields},
    {"program header", quarnel::kProgramHeaderName, quarnel::kProgramHeaderTemplate,
     quarnel::kProgramHeaderFields},
}};

// A file's kind is told by its first bytes: one past the larger header's
// size says that a file is longer than either, so no header is read further.
inline constexpr std::size_t kHeaderProbeSize =
    std::max(quarnel::kPatternHeaderSize, quarnel::kProgramHeaderSize) + 1;

// The header kind a file plainly is: exactly one header's size, starting
// with its magic.
std::optional<HeaderKind> plainly_header(std::span<const unsigned char> start, std::uint64_t size);
// The header kind a file is meant to be: it starts with a header's magic, or
// its name (the last part of `path`) is a header's.
std::optional<HeaderKind> meant_header(std::string_view path, std::span<const unsigned char> start);
// Why a file given as `kind` (not a header) plainly is another kind, from
// its first bytes `start`: a program record file of at least 16 records
// whose addresses are right. (A file that plainly is a header is read as one
// whatever its kind was given as.)
std::optional<std::string> other_kind(Kind kind, std::span<const unsigned char> start);

// show: the readable view, problems and notes marked in it; check: one line
// per problem, nothing else.
enum class Mode { show, check };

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
Input input_of(std::FILE* stream);
// The first kHeaderProbeSize bytes of `input`, read into `probe` unless some
// were taken already; they stay in `input.start`, to be read again.
std::span<const unsigned char> take_probe(Input& input, std::span<unsigned char> probe);

// Shows or checks `input` as a file of `kind`, writing to `out`; whether it
// is sound. A failed read is Unreadable under the file's path; the first
// failed write ends all writing and reading, a Refusal under standard
// output's name.
bool inspect(Kind kind, Input& input, std::FILE* out, const Inspection& inspection);

struct Command;
struct Console;
// show or check of each file the command names; the status.
int inspect_files(const Command& command, const Console& console, Mode mode);

}  // namespace cvinspect

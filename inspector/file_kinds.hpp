// SPDX-License-Identifier: MIT
// The five kinds of file that the tools read or write, their names on the
// command line, and how a header file is known by its size and magic.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cvinspect {

enum class Kind {
    header,   // the pattern or program header
    raw,      // raw pattern file
    packed,   // packed pattern file
    words,    // program word file
    records,  // program record file
};

struct KindName {
    Kind kind;
    std::string_view name;  // as --as takes it
    std::string_view what;  // in the view's heading
};

inline constexpr std::array<KindName, 5> kKindNames = {{
    {Kind::header, "header", "header"},
    {Kind::raw, "raw", "raw pattern file"},
    {Kind::packed, "packed", "packed pattern file"},
    {Kind::words, "words", "program word file"},
    {Kind::records, "records", "program record file"},
}};

std::optional<Kind> parse_kind(std::string_view name);
const KindName& kind_name(Kind kind);
// The names of the kinds for messages: "header, raw, packed, words, records".
std::string kind_list();

enum class HeaderKind {
    pattern,  // ptn777hdr.bin
    program,  // bin777hdr.bin
};

// The header kind a file plainly is: exactly one header's size, starting
// with its magic. Nothing for any other file.
std::optional<HeaderKind> plainly_header(std::span<const unsigned char> start, std::uint64_t size);

// The header kind a file is meant to be: it starts with a header's magic,
// or its name (the last part of `path`) is a header's. Nothing for any
// other file, which needs its kind given.
std::optional<HeaderKind> meant_header(std::string_view path, std::span<const unsigned char> start);

// Why a file given as `kind` (not a header) plainly is another kind, from
// its first bytes `start` (all of it when `whole`): a header, or a program
// record file of at least 16 records whose addresses are right. Nothing
// when it may be what it was given as.
std::optional<std::string> other_kind(Kind kind, std::span<const unsigned char> start, bool whole);

}  // namespace cvinspect

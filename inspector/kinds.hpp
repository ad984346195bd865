// SPDX-License-Identifier: MIT
// The five kinds of file that the tools read or write, their names on the
// command line, the two headers as the header tool lays them out (fields,
// magics and default bytes from its own definitions), and how a file is
// known to be a header, or plainly another kind.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "header_images.hpp"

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

enum class HeaderKind { pattern, program };

using quarnel::FieldRole;
using quarnel::HeaderField;

struct HeaderLayout {
    HeaderKind kind;
    std::string_view what;                 // "pattern header"
    std::string_view file_name;            // the name the header tool gives it
    std::span<const unsigned char> image;  // the default bytes, the whole file
    std::span<const HeaderField> fields;   // in order, covering the whole file
};

inline constexpr std::array<HeaderLayout, 2> kHeaderLayouts = {{
    {HeaderKind::pattern, "pattern header", quarnel::kPatternHeaderName,
     quarnel::kPatternHeaderTemplate, quarnel::kPatternHeaderFields},
    {HeaderKind::program, "program header", quarnel::kProgramHeaderName,
     quarnel::kProgramHeaderTemplate, quarnel::kProgramHeaderFields},
}};

// Each layout's fields follow one another without a gap up to its end.
constexpr bool fields_cover_image(const HeaderLayout& layout) {
    std::size_t at = 0;
    for (const HeaderField& field : layout.fields) {
        if (field.offset != at)
            return false;
        at += field.width;
    }
    return at == layout.image.size();
}
static_assert(fields_cover_image(kHeaderLayouts[0]) && fields_cover_image(kHeaderLayouts[1]));

// A file's kind is told by its first bytes: one past the larger header's
// size says that a file is longer than either, so no header is read further.
inline constexpr std::size_t kHeaderProbeSize =
    std::max(quarnel::kPatternHeaderSize, quarnel::kProgramHeaderSize) + 1;

constexpr const HeaderLayout& header_layout(HeaderKind kind) {
    return kind == HeaderKind::pattern ? kHeaderLayouts[0] : kHeaderLayouts[1];
}

// Whether `start` begins with the layout's magic.
constexpr bool has_magic(const HeaderLayout& layout, std::span<const unsigned char> start) {
    return start.size() >= quarnel::kMagicWidth &&
           std::equal(start.begin(), start.begin() + quarnel::kMagicWidth, layout.image.begin());
}

// The header kind a file plainly is: exactly one header's size, starting
// with its magic.
std::optional<HeaderKind> plainly_header(std::span<const unsigned char> start, std::uint64_t size);
// The header kind a file is meant to be: it starts with a header's magic, or
// its name (the last part of `path`) is a header's.
std::optional<HeaderKind> meant_header(std::string_view path, std::span<const unsigned char> start);
// Why a file given as `kind` (not a header) plainly is another kind, from
// its first bytes `start` (all of it when `whole`): a header, or a program
// record file of at least 16 records whose addresses are right.
std::optional<std::string> other_kind(Kind kind, std::span<const unsigned char> start, bool whole);

}  // namespace cvinspect

// SPDX-License-Identifier: MIT
// The fields of the two header files, by name, as the header tool lays them
// out: the offsets, widths, magics and default bytes all come from its own
// definitions.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "file_kinds.hpp"
#include "header_images.hpp"

namespace cvinspect {

enum class FieldRole {
    magic,  // the fixed text at the start
    zero,   // always zero
    value,  // a byte list that an option may fill
    title,  // the title's bytes, then zeros
};

struct HeaderField {
    std::string_view name;
    std::size_t offset;
    std::size_t width;
    FieldRole role;
};

struct HeaderLayout {
    HeaderKind kind;
    std::string_view what;                 // "pattern header"
    std::string_view file_name;            // the name the header tool gives it
    std::span<const unsigned char> image;  // the default bytes, the whole file
    std::span<const HeaderField> fields;   // in order, covering the whole file
};

inline constexpr std::array<HeaderField, 3> kPatternHeaderFields = {{
    {"magic", 0, quarnel::kMagicWidth, FieldRole::magic},
    {"zero", quarnel::kMagicWidth, quarnel::kBentPatternOffset - quarnel::kMagicWidth,
     FieldRole::zero},
    {"bent pattern", quarnel::kBentPatternOffset, quarnel::kBentPatternWidth, FieldRole::value},
}};

inline constexpr std::array<HeaderField, 5> kProgramHeaderFields = {{
    {"magic", 0, quarnel::kMagicWidth, FieldRole::magic},
    {"zero", quarnel::kMagicWidth, quarnel::kKeymapAOffset - quarnel::kMagicWidth, FieldRole::zero},
    {"KeyMapA", quarnel::kKeymapAOffset, quarnel::kKeymapWidth, FieldRole::value},
    {"KeyMapB", quarnel::kKeymapBOffset, quarnel::kKeymapWidth, FieldRole::value},
    {"title", quarnel::kTitleOffset, quarnel::kTitleWidth, FieldRole::title},
}};

inline constexpr std::array<HeaderLayout, 2> kHeaderLayouts = {{
    {HeaderKind::pattern, "pattern header", quarnel::kPatternHeaderName,
     quarnel::kPatternHeaderTemplate, kPatternHeaderFields},
    {HeaderKind::program, "program header", quarnel::kProgramHeaderName,
     quarnel::kProgramHeaderTemplate, kProgramHeaderFields},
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

// A header is told by its first bytes: one past the larger header's size
// says that a file is longer than either, so no header is read further.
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

}  // namespace cvinspect

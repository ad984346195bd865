// SPDX-License-Identifier: MIT
// The layout record: what `cvinspect render` notes in the picture it draws so
// that `cvinspect import` gives the pattern file back exactly, with no
// options. It travels in the PNG file as a text chunk (tEXt) whose keyword is
// `Comment`, the one text chunk that image editors such as GIMP keep as well
// as ImageMagick, and whose text is, for example,
//
//   cvinspect-layout records=98 scale=3 columns=32 inverted=no
//
// that is: the mark, the number of packed records (rows) drawn, the scale
// (each dot is scale x scale pixels), the columns to a band, and whether set
// dots are light on dark. The fields stand in this order, one space apart;
// the numbers are decimal with no sign and no leading zero. A Comment of any
// other text is someone else's and is passed over. Pictures of version 1.1.0
// carry the same fields, without the mark, in a tEXt chunk whose keyword is
// `cvinspect-layout`; they are read as well. Nothing here does any input or
// output.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace cvinspect {

// The most bytes of a text chunk that can be a record: its keyword, its four
// fields at their largest, with room. A longer chunk is quoted cut short.
inline constexpr std::size_t kMaxLayoutChunk = 128;

struct LayoutRecord {
    std::uint64_t records = 0;  // packed records (rows) drawn
    std::uint32_t scale = 1;    // pixels to a dot's side, 1 to kMaxScale
    std::uint32_t columns = 1;  // columns to a band, 1 to kMaxColumns
    bool invert = false;        // set dots light on dark
    bool operator==(const LayoutRecord&) const = default;
};

// The data of the tEXt chunk that carries the record: keyword, NUL, text.
std::string layout_chunk_data(const LayoutRecord& record);

// What the data of a tEXt chunk (at most kMaxLayoutChunk bytes of it, and
// `whole` when that is all) says of the layout: nothing when it is no
// record, else the record, or why it is not a valid one (the reason quotes
// what was found and names what was expected).
std::optional<std::variant<LayoutRecord, std::string>>
layout_of_text(std::span<const unsigned char> data, bool whole);

}  // namespace cvinspect

// SPDX-License-Identifier: MIT
// The layout record: what `cvinspect render` notes in the picture it draws so
// that `cvinspect import` gives the pattern file back exactly, with no
// options. It travels in the PNG file as one text chunk (tEXt) whose keyword
// is `cvinspect-layout` and whose text is, for example,
//
//   records=98 scale=3 columns=32 inverted=no
//
// that is: the number of packed records (rows) drawn, the scale (each dot is
// scale x scale pixels), the columns to a band, and whether set dots are light
// on dark. The four fields stand in this order, one space apart; the numbers
// are decimal with no sign and no leading zero. Nothing here does any input or
// output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace cvinspect {

// The keyword of the tEXt chunk that holds the record.
inline constexpr std::string_view kLayoutKeyword = "cvinspect-layout";

// The longest text of a record: four fields at their largest, with room.
inline constexpr std::size_t kMaxLayoutText = 96;

struct LayoutRecord {
    std::uint64_t records = 0;  // packed records (rows) drawn
    std::uint32_t scale = 1;    // pixels to a dot's side, 1 to kMaxScale
    std::uint32_t columns = 1;  // columns to a band, 1 to kMaxColumns
    bool invert = false;        // set dots light on dark
    bool operator==(const LayoutRecord&) const = default;
};

// The record as the text of its chunk.
std::string layout_record_text(const LayoutRecord& record);

// The record that a chunk's text gives, or why the text is not one (the
// reason quotes what was found and names what was expected).
std::variant<LayoutRecord, std::string> parse_layout_record(std::string_view text);

}  // namespace cvinspect

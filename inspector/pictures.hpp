// SPDX-License-Identifier: MIT
// The picture of a pattern file, what `cvinspect render` draws and
// `cvinspect import` reads back share: its geometry, the key drawn below the
// patterns, the layout record and the colour rule, as the manual's PICTURES
// tells them. No input or output; what allocates may throw std::bad_alloc.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pattern_packing.hpp"

namespace cvinspect {

inline constexpr std::uint32_t kDotsPerRow = lumbrisoke::kDotsPerRecord;
inline constexpr std::uint32_t kRowsPerColumn = lumbrisoke::kPackedRecordsPerBlock;
inline constexpr std::uint32_t kDefaultColumns = 32;  // 256 pixels at scale 1
inline constexpr std::uint32_t kMaxColumns = 4096;
inline constexpr std::uint32_t kMaxScale = 64;
// The largest picture either direction handles, checked before any pixel is
// drawn or decoded, so that memory stays bounded whatever the input claims.
inline constexpr std::uint64_t kMaxPicturePixels = std::uint64_t{1} << 22;  // 4194304
inline constexpr std::uint64_t kMaxPictureSide = 32768;

// The key: rows of eight dots below the last band, at the left of the first
// column, drawn in the sheet's own dots so that it survives whatever an
// editor does to the file around them. Row 0 alternates set and clear dots,
// the leftmost set, which shows a dot's size and which colour is set; the
// rows after it hold, one byte a row and bit 7 the leftmost dot, the key's
// version, the records (24 bits), the columns to the band (16 bits), whether
// the sheet is inverted, and the CRC-32 of the rows before it.
inline constexpr std::uint32_t kKeyRows = 12;
inline constexpr unsigned char kKeySync = 0xAA;
inline constexpr unsigned char kKeyVersion = 1;

// The CRC-32 of PNG chunks and of the key (ISO 3309, as in zlib), over
// `bytes` after `crc`.
std::uint32_t crc32(std::span<const unsigned char> bytes, std::uint32_t crc = 0);

// What render notes in the picture beside the key: a tEXt chunk "Comment"
// (the one text chunk GIMP keeps as well as ImageMagick; import reads it
// from a zTXt or iTXt chunk too) of the text, for example,
//   cvinspect-layout records=98 scale=3 columns=32 inverted=no
// or, in 1.1.0's pictures, a tEXt chunk "cvinspect-layout" of the fields.
struct LayoutRecord {
    std::uint64_t records = 0;  // packed records (rows) drawn
    std::uint32_t scale = 1;
    std::uint32_t columns = 1;
    bool invert = false;  // set dots light on dark
    bool operator==(const LayoutRecord&) const = default;
};
// The most bytes of a text chunk that can be a record; a longer one is
// quoted cut short.
inline constexpr std::size_t kMaxLayoutChunk = 128;
// The data of the tEXt chunk that carries the record: keyword, NUL, text.
std::string layout_chunk_data(const LayoutRecord& record);
// What a text chunk's data in tEXt's form (at most kMaxLayoutChunk bytes of
// it, `whole` when that is all) says: nothing when it is no record, else the
// record; a Refusal without a path where it is not a valid one.
std::optional<LayoutRecord> layout_of_text(std::span<const unsigned char> data, bool whole);
// Whether a text chunk of this keyword may carry the record.
bool layout_keyword(std::string_view keyword);

// A picture as grey and alpha, one byte each per pixel, row after row.
inline constexpr std::size_t kChannels = 2;
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<unsigned char> pixels;
    std::optional<LayoutRecord> layout;
};

// The colour rule: the grey of a colour, and whether a pixel of that grey
// and opacity, laid over the ground (white, black when inverted), is set.
constexpr unsigned char grey_of(unsigned red, unsigned green, unsigned blue) {
    return static_cast<unsigned char>((77 * red + 150 * green + 29 * blue) >> 8);
}
bool pixel_is_set(unsigned grey, unsigned alpha, bool invert);

struct PictureLayout {
    std::uint32_t scale = 1;
    std::uint32_t columns = kDefaultColumns;  // per band; render only
    bool invert = false;
};

struct PictureSize {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool operator==(const PictureSize&) const = default;
};

// The size of the picture of `rows` packed bytes, its key included; no rows
// still give one column, wholly transparent above the key.
PictureSize picture_size(std::uint64_t rows, const PictureLayout& layout);
// The same with or without the key below the bands (a sheet of 1.3.0 or
// earlier has none).
PictureSize sheet_size(std::uint64_t rows, const PictureLayout& layout, bool keyed);
// The rows of the key of a sheet of these records, columns and inversion.
std::array<unsigned char, kKeyRows> key_rows(const LayoutRecord& layout);
// Why a picture of this size is too large to handle, or nothing.
std::optional<std::string> size_limit_problem(PictureSize size);
bool within_limit(PictureSize size);
std::string limit_text();
// The blocks (columns that hold data) that `records` rows fill.
std::uint64_t blocks_of(std::uint64_t records);

// Where record `index` stands in a picture of `columns` columns to the
// band, each counted from 0.
struct RecordPlace {
    std::uint64_t band = 0;
    std::uint64_t column = 0;
    std::uint64_t row = 0;
};
RecordPlace place_of_record(std::uint64_t index, std::uint64_t columns);
// The bands of patterns in a picture of this height at `scale`: whole bands,
// with or without the key's rows below them; nothing when it is neither.
std::optional<std::uint64_t> bands_at(std::uint32_t height, std::uint32_t scale);
// The scales at which a picture of this size is a whole number of columns,
// with or without a key below them.
std::vector<std::uint32_t> fitting_scales(std::uint32_t width, std::uint32_t height);
// "1", "1 or 2", "1, 2 or 4".
std::string list_text(const std::vector<std::uint32_t>& numbers);

}  // namespace cvinspect

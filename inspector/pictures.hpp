// SPDX-License-Identifier: MIT
// The picture of a pattern file, as `cvinspect render` draws it and
// `cvinspect import` reads it back, its layout record and import's rules.
// Nothing here does any input or output; what allocates may throw
// std::bad_alloc.
//
// Geometry: each packed byte (one pattern record) is a row of eight dots,
// bit 7 leftmost; each block of 49 rows is a column eight dots wide; the
// columns run left to right and wrap into bands of a fixed count, one band
// below the other. Each dot is scale x scale pixels. Set dots are dark on a
// light ground (light on dark when inverted). The rows that a partial last
// block lacks, and the columns that a partial last band lacks, are the
// ground's colour, fully transparent.
//
// The colour rule: each pixel is a grey level G and an opacity A, 0 to 255;
// a colour of red R, green V and blue B is the grey (77 R + 150 V + 29 B) /
// 256, rounded down. The pixel is laid over the ground, white (255), or
// black (0) with --invert: L = G A + ground (255 - A). It is dark when 2 L
// is less than 255 x 255. A dark pixel is set and a light one clear, or with
// --invert light is set and dark clear; a fully transparent pixel is
// therefore always clear. A dot is set when all its pixels are set and clear
// when all are clear; a dot that has both is refused.
//
// Import's rules: a picture that carries its layout record and is the size
// that the record gives is read at the record's scale, inverted as it says.
// The record's count of records is the least the data holds, never a cut: a
// row past it that holds a set dot extends the data to that row; the rows
// past the last of those are not data, and neither are rows past the count
// that are all set, as an editor leaves them that filled them whole. A scale
// given that differs from the record's, or --invert for a picture drawn
// without it, is refused. A picture that changed size since it was drawn is
// refused without --scale; with it, it is read in the record's layout at
// that scale where its size is the record's there (resized whole), and else
// as a picture without the record, the record set aside.
//
// A picture without the record holds as many records as it has rows: every
// column is a whole block of 49. It is read at the scale given; without one
// only where scale 1 is the only scale its size fits, since nothing else
// tells at which it was drawn. Otherwise it is refused, naming the scales
// that fit, the largest at which every dot is whole and the first part-set
// dot at the next. A refusal of such a picture whose opaque pixels are mostly
// dark names --invert too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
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

// The layout record: what render notes in the picture so that import gives
// the pattern file back exactly, with no options. It travels as a tEXt chunk
// whose keyword is "Comment", the one text chunk that GIMP keeps as well as
// ImageMagick, and whose text is, for example,
//   cvinspect-layout records=98 scale=3 columns=32 inverted=no
// the fields in this order, one space apart, the numbers decimal with no
// sign and no leading zero. A Comment of any other text is someone else's.
// The pictures of 1.1.0 carry the fields in a tEXt chunk whose keyword is
// "cvinspect-layout"; they are read as well.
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
// What the data of a tEXt chunk (at most kMaxLayoutChunk bytes of it, and
// `whole` when that is all) says of the layout: nothing when it is no
// record, else the record or why it is not a valid one.
std::optional<std::variant<LayoutRecord, std::string>>
layout_of_text(std::span<const unsigned char> data, bool whole);

// A picture as grey and alpha, one byte each per pixel, row after row, and
// the layout record it carries.
inline constexpr std::size_t kChannels = 2;
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<unsigned char> pixels;
    std::optional<LayoutRecord> layout;
};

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

// The size of the picture of `rows` packed bytes. No rows at all still give
// one column, wholly transparent.
PictureSize picture_size(std::uint64_t rows, const PictureLayout& layout);
// Why a picture of this size is too large to handle, or nothing.
std::optional<std::string> size_limit_problem(PictureSize size);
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

// The picture of the packed bytes `packed`, with its layout record. Its size
// must fit the limit.
Picture draw_patterns(std::span<const unsigned char> packed, const PictureLayout& layout);

// Render's way out of a picture too large: for `records` rows in a layout
// that does not fit, the size it would have and a change that fits: the
// column count nearest the one asked for at the scale asked for, or else
// the largest smaller scale at which the columns asked for (or else some)
// fit. Neither: no picture within the limit holds that many records.
struct RenderFit {
    PictureSize size;
    std::optional<std::uint32_t> scale;
    std::optional<std::uint32_t> columns;
};
std::optional<RenderFit> render_fit(std::uint64_t records, const PictureLayout& layout);
// The most records that any picture within the limit holds.
std::uint64_t most_drawable_records();
// The reason render gives for a layout that does not fit, with the change
// that does; past the most records any picture holds, only "more than N
// records: ...". Nothing when the layout fits.
std::optional<std::string> too_large_to_draw(std::uint64_t records, const PictureLayout& layout);
// render --verbose's line: "wrote 24 x 147 pixels at scale 3 (given), ...".
std::string describe_render(const Picture& picture, bool scale_given);

struct ImportOptions {
    std::optional<std::uint32_t> scale;
    bool invert = false;
};
// Where the scale read at came from: the record, the options, the picture.
enum class ScaleSource { stored, given, found };
std::string_view scale_source_name(ScaleSource source);
// What import made of the layout record: none; followed; followed, the rows
// past its count filled whole and so no data; set aside, the picture no
// longer its size.
enum class LayoutUse { none, followed, tail_filled, set_aside };

struct ImportedPatterns {
    std::vector<unsigned char> packed;  // one byte to a record, bit 7 the leftmost dot
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t scale = 1;
    ScaleSource scale_source = ScaleSource::found;
    bool invert = false;
    LayoutUse layout = LayoutUse::none;
};
// Why a picture is not read; the reason says what to give or change.
struct ImportRefusal {
    std::string reason;
};
std::variant<ImportedPatterns, ImportRefusal> read_picture(const Picture& picture,
                                                           const ImportOptions& options);
// The scales at which a picture of this size is a whole number of columns.
std::vector<std::uint32_t> fitting_scales(std::uint32_t width, std::uint32_t height);
// Why a picture of this size is no whole number of columns at `scale`.
std::optional<std::string> fit_problem(std::uint32_t width, std::uint32_t height,
                                       std::uint32_t scale);
// import --verbose's line: "read 24 x 147 pixels at scale 3 (stored): ...".
std::string describe_import(const ImportedPatterns& imported);

}  // namespace cvinspect

// SPDX-License-Identifier: MIT
// The picture of a pattern file, as `cvinspect render` draws it and
// `cvinspect import` reads it back. Each packed byte (one pattern record) is a
// row of eight dots, bit 7 leftmost; each block of 49 rows is a column eight
// dots wide; the columns run left to right and wrap into bands of a fixed
// count, one band below the other. Each dot is scale x scale pixels. Set dots
// are dark on a light ground (light on dark when inverted). The rows that a
// partial last block lacks, and the columns that a partial last band lacks,
// are the ground's colour, fully transparent. The picture carries its layout record (see
// layout_record.hpp), from which import knows where the data ends. Nothing
// here does any input or output; what allocates may throw std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "layout_record.hpp"
#include "pattern_packing.hpp"

namespace cvinspect {

inline constexpr std::uint32_t kDotsPerRow = lumbrisoke::kDotsPerRecord;
inline constexpr std::uint32_t kRowsPerColumn = lumbrisoke::kPackedRecordsPerBlock;

// Columns per band when no other count is given: 256 pixels at scale 1.
inline constexpr std::uint32_t kDefaultColumns = 32;
inline constexpr std::uint32_t kMaxColumns = 4096;
inline constexpr std::uint32_t kMaxScale = 64;

// The largest picture either direction handles, checked before any pixel is
// drawn or decoded, so that memory stays bounded whatever the input claims.
inline constexpr std::uint64_t kMaxPicturePixels = std::uint64_t{1} << 22;  // 4194304
inline constexpr std::uint64_t kMaxPictureSide = 32768;

// A picture as grey and alpha, one byte each per pixel, row after row, and
// the layout record it carries: set by draw_patterns, written into the file
// by encode_png, read back by decode_png (nothing when the file has none).
inline constexpr std::size_t kChannels = 2;
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<unsigned char> pixels;  // width * height * kChannels bytes
    std::optional<LayoutRecord> layout;
};

// The colour rule, the first half: a colour of red, green and blue becomes
// the grey (77 R + 150 G + 29 B) / 256, rounded down.
constexpr unsigned char grey_of(unsigned red, unsigned green, unsigned blue) {
    return static_cast<unsigned char>((77 * red + 150 * green + 29 * blue) >> 8);
}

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
// one column, wholly transparent, so that every pattern file has a picture.
PictureSize picture_size(std::uint64_t rows, const PictureLayout& layout);

// Why a picture of this size is too large to handle, or nothing when it fits.
std::optional<std::string> size_limit_problem(PictureSize size);

// The number of pattern blocks (columns of the picture that hold data) that
// `records` rows fill: the last one may be partial.
std::uint64_t blocks_of(std::uint64_t records);

// Where record `index` stands in a picture of `columns` columns to the band:
// its band, its column within the band and its row within the column, each
// counted from 0.
struct RecordPlace {
    std::uint64_t band = 0;
    std::uint64_t column = 0;
    std::uint64_t row = 0;
};
RecordPlace place_of_record(std::uint64_t index, std::uint64_t columns);

// The picture of the packed bytes `packed`, with its layout record. Its size
// must fit the limit.
Picture draw_patterns(std::span<const unsigned char> packed, const PictureLayout& layout);

// Render's way out of a picture too large to handle: for `records` rows in a
// layout that does not fit, the size it would have and a change that fits.
// `columns` is the count nearest the one asked for that fits at the scale
// asked for; when none does, `scale` is the largest smaller scale at which the
// columns asked for (or else `columns`) fit. Neither: no picture within the
// limit holds that many records.
struct RenderFit {
    PictureSize size;
    std::optional<std::uint32_t> scale;
    std::optional<std::uint32_t> columns;
};
std::optional<RenderFit> render_fit(std::uint64_t records, const PictureLayout& layout);

// The most records that a picture within the limit can hold, at any scale
// and any count of columns.
std::uint64_t most_drawable_records();

// The reason render gives for a layout that does not fit, with the change
// that does: "98000 records at scale 8 with 32 columns to the band make a
// picture of 2048 x 25088 pixels, larger than the limit of 4194304 pixels and
// 32768 to a side: give --scale 4". Past the most records any picture
// holds, only "more than N records: ...". Nothing when the layout fits.
std::optional<std::string> too_large_to_draw(std::uint64_t records, const PictureLayout& layout);

// The line that render --verbose writes for the picture it drew (which
// carries its layout record): "wrote 24 x 147 pixels at scale 3 (given), 32
// columns to the band: 2 blocks, 98 records; the picture carries its layout
// record". `scale_given` tells "given" from "default".
std::string describe_render(const Picture& picture, bool scale_given);

// The raw pattern file that packs to `packed`: each row one record with its
// dots as 0 or 1 in bytes 3 to 10 and bytes 0 to 2 zero, 49 records and then
// the 7 passed-over records of zero bytes to each whole block; a partial last
// block ends after its records.
std::vector<unsigned char> raw_blocks(std::span<const unsigned char> packed);

}  // namespace cvinspect

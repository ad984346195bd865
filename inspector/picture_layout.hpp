// SPDX-License-Identifier: MIT
// The picture of a pattern file, as `cvinspect render` draws it and
// `cvinspect import` reads it back. Each packed byte (one pattern record) is a
// row of eight dots, bit 7 leftmost; each block of 49 rows is a column eight
// dots wide; the columns run left to right and wrap into bands of a fixed
// count, one band below the other. Each dot is scale x scale pixels. Set dots
// are dark on a light ground (light on dark when inverted). The rows that a
// partial last block lacks, and the columns that a partial last band lacks,
// are fully transparent: that is how the end of the data shows. Nothing here
// does any input or output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

// A picture as grey and alpha, one byte each per pixel, row after row.
inline constexpr std::size_t kChannels = 2;
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<unsigned char> pixels;  // width * height * kChannels bytes
};

struct PictureLayout {
    std::uint32_t scale = 1;
    std::uint32_t columns = kDefaultColumns;  // per band; render only
    bool invert = false;
};

struct PictureSize {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// The size of the picture of `rows` packed bytes. No rows at all still give
// one column, wholly transparent, so that every pattern file has a picture.
PictureSize picture_size(std::uint64_t rows, const PictureLayout& layout);

// Why a picture of this size is too large to handle, or nothing when it fits.
std::optional<std::string> size_limit_problem(PictureSize size);

// The picture of the packed bytes `packed`. Its size must fit the limit.
Picture draw_patterns(std::span<const unsigned char> packed, const PictureLayout& layout);

// Why a picture of this size is not in the layout at `scale`, or nothing when
// it is. The text says what was expected.
std::optional<std::string> layout_problem(std::uint32_t width, std::uint32_t height,
                                          std::uint32_t scale);

// The packed bytes that a picture in the layout shows, one per row up to the
// end of the data: the start of the trailing run of wholly transparent rows
// (reading down each column, columns left to right, bands top to bottom). A
// dot is set when its pixels, laid over the ground, are on average darker than
// half (lighter when inverted); a fully transparent pixel is ground. The size
// must have passed layout_problem.
std::vector<unsigned char> read_patterns(const Picture& picture, const PictureLayout& layout);

// The raw pattern file that packs to `packed`: each row one record with its
// dots as 0 or 1 in bytes 3 to 10 and bytes 0 to 2 zero, 49 records and then
// the 7 passed-over records of zero bytes to each whole block; a partial last
// block ends after its records.
std::vector<unsigned char> raw_blocks(std::span<const unsigned char> packed);

}  // namespace cvinspect

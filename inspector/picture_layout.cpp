// SPDX-License-Identifier: MIT
#include "picture_layout.hpp"

#include <algorithm>

#include "text_format.hpp"

namespace cvinspect {

namespace {

// Works out where rows of dots stand in a picture, how large that picture is and whether it keeps
// within the limits, and then paints it. Rows fill a column downwards, columns fill a band from
// the left, and bands stack; place_of_record holds that order and picture_size the matching
// extent, so they must change together. draw_patterns does not check the limits, so a caller has
// to settle the size first, for which too_large_to_draw gives the reason and the options that fit.
// raw_blocks needs no picture and spreads the packed bits to a byte each.
constexpr unsigned char kDark = 0x00;
constexpr unsigned char kLight = 0xFF;
constexpr unsigned char kOpaque = 0xFF;

struct Place {
    std::uint64_t x = 0;  // of the row's leftmost dot, in dots
    std::uint64_t y = 0;  // in dots
};

// Where row `index` of the data stands in a picture of `columns` columns to
// the band, in dots.
Place place_of_row(std::uint64_t index, std::uint64_t columns) {
    const RecordPlace place = place_of_record(index, columns);
    return {place.column * kDotsPerRow, place.band * kRowsPerColumn + place.row};
}

std::string limit_text() {
    return "the limit of " + std::to_string(kMaxPicturePixels) + " pixels and " +
           std::to_string(kMaxPictureSide) + " to a side";
}

bool within_limit(PictureSize size) {
    // Both sides are tested before the product is formed, so it only ever multiplies two bounded
    // numbers.
    return size.width <= kMaxPictureSide && size.height <= kMaxPictureSide &&
           size.width * size.height <= kMaxPicturePixels;
}

bool fits(std::uint64_t records, std::uint32_t scale, std::uint32_t columns) {
    return within_limit(picture_size(records, {scale, columns, false}));
}

// The column count that fits at `scale` nearest to `asked` (the smaller of
// two as near), or nothing.
std::optional<std::uint32_t> nearest_columns(std::uint64_t records, std::uint32_t scale,
                                             std::uint32_t asked) {
    std::optional<std::uint32_t> best;
    const auto distance = [asked](std::uint32_t columns) {
        return columns > asked ? columns - asked : asked - columns;
    };
    // Counts are tried upwards and only a strictly nearer one replaces the best, so a tie keeps
    // the smaller: with 10 asked, and 7 and 13 the nearest that fit, 7 stays.
    for (std::uint32_t columns = 1; columns <= kMaxColumns; ++columns)
        if (fits(records, scale, columns) && (!best || distance(columns) < distance(*best)))
            best = columns;
    return best;
}

}  // namespace

PictureSize picture_size(std::uint64_t rows, const PictureLayout& layout) {
    // Empty data still gets one block, so the picture is never without a size. layout.columns must
    // be at least 1, or the division below is by zero. Columns are capped at the blocks there are:
    // 98 rows with 8 columns asked make 2 columns and 1 band, 16 x 49 at scale 1.
    const std::uint64_t blocks = std::max<std::uint64_t>(1, blocks_of(rows));
    const std::uint64_t columns = std::min<std::uint64_t>(blocks, layout.columns);
    const std::uint64_t bands = (blocks + columns - 1) / columns;
    return {columns * kDotsPerRow * layout.scale, bands * kRowsPerColumn * layout.scale};
}

std::optional<std::string> size_limit_problem(PictureSize size) {
    if (within_limit(size))
        return std::nullopt;
    return dimensions(size.width, size.height) + " pixels is larger than " + limit_text();
}

std::uint64_t blocks_of(std::uint64_t records) {
    // Rounds up without adding to the count first, which could wrap for a huge one: 49 records are
    // 1 block, 50 are 2 and 0 are none.
    return records / kRowsPerColumn + (records % kRowsPerColumn != 0 ? 1 : 0);
}

RecordPlace place_of_record(std::uint64_t index, std::uint64_t columns) {
    // With 2 columns to the band, record 100 is in block 2, which is band 1, column 0, and stands
    // at row 2 there.
    const std::uint64_t block = index / kRowsPerColumn;
    return {block / columns, block % columns, index % kRowsPerColumn};
}

std::optional<RenderFit> render_fit(std::uint64_t records, const PictureLayout& layout) {
    RenderFit fit{picture_size(records, layout), std::nullopt, std::nullopt};
    if (within_limit(fit.size))
        return std::nullopt;
    // The asked scale is kept if another column count makes the picture fit; only then are smaller
    // scales tried, each with the asked columns before the nearest others. The loop condition
    // lowers the scale before the body runs, so from 3 the body sees 2 and then 1.
    fit.columns = nearest_columns(records, layout.scale, layout.columns);
    for (std::uint32_t scale = layout.scale; !fit.columns && scale-- > 1;) {
        if (fits(records, scale, layout.columns)) {
            fit.scale = scale;
            break;
        }
        fit.columns = nearest_columns(records, scale, layout.columns);
        if (fit.columns)
            fit.scale = scale;
    }
    return fit;
}

std::uint64_t most_drawable_records() {
    // Computed on the first call and kept, as it depends on constants alone. Scale 1 leaves room
    // for the most records, so only the columns vary; the bands are the fewer of what the side and
    // the pixel limit allow, with a part band dropped.
    static const std::uint64_t most = [] {
        std::uint64_t best = 0;
        for (std::uint64_t columns = 1; columns <= kMaxColumns; ++columns) {
            const std::uint64_t width = columns * kDotsPerRow;
            const std::uint64_t bands = std::min(kMaxPictureSide / kRowsPerColumn,
                                                 kMaxPicturePixels / (width * kRowsPerColumn));
            if (width <= kMaxPictureSide)
                best = std::max(best, columns * bands * kRowsPerColumn);
        }
        return best;
    }();
    return most;
}

std::optional<std::string> too_large_to_draw(std::uint64_t records, const PictureLayout& layout) {
    // Bounds the count before render_fit multiplies it into a size, and spares the search where no
    // layout could help.
    if (records > most_drawable_records())
        return "more than " + counted(most_drawable_records(), "record") + ": no picture within " +
               limit_text() + " holds so many records";
    const auto fit = render_fit(records, layout);
    if (!fit)
        return std::nullopt;
    std::string text =
        counted(records, "record") + " at scale " + std::to_string(layout.scale) + " with " +
        counted(layout.columns, "column") + " to the band make a picture of " +
        dimensions(fit->size.width, fit->size.height) + " pixels, larger than " + limit_text();
    if (!fit->scale && !fit->columns)
        return text + "; no picture within it holds so many records";
    text += ": give";
    if (fit->scale)
        text += " --scale " + std::to_string(*fit->scale);
    if (fit->columns)
        text += " --columns " + std::to_string(*fit->columns);
    return text;
}

Picture draw_patterns(std::span<const unsigned char> packed, const PictureLayout& layout) {
    const PictureSize size = picture_size(packed.size(), layout);
    Picture picture;
    picture.width = static_cast<std::uint32_t>(size.width);
    picture.height = static_cast<std::uint32_t>(size.height);
    picture.layout = LayoutRecord{packed.size(), layout.scale, layout.columns, layout.invert};
    const unsigned char set = layout.invert ? kLight : kDark;
    const unsigned char clear = layout.invert ? kDark : kLight;
    // Everything starts as the ground, fully transparent: what no row covers
    // is past the end, and stays clear where an editor drops the alpha or
    // flattens the picture onto its ground.
    picture.pixels.resize(static_cast<std::size_t>(size.width * size.height) * kChannels);
    for (std::size_t at = 0; at < picture.pixels.size(); at += kChannels) {
        picture.pixels[at] = clear;
        picture.pixels[at + 1] = 0;
    }
    // The count that picture_size settled on, which is below layout.columns when there are fewer
    // blocks than that.
    const std::uint64_t columns =
        size.width / (static_cast<std::uint64_t>(kDotsPerRow) * layout.scale);
    for (std::size_t index = 0; index < packed.size(); ++index) {
        const Place place = place_of_row(index, columns);
        for (std::uint32_t dot = 0; dot < kDotsPerRow; ++dot) {
            // Bit 7 is the leftmost dot, the same order in which read_dots packs a row.
            const unsigned char grey = (packed[index] & (0x80u >> dot)) != 0 ? set : clear;
            for (std::uint32_t dy = 0; dy < layout.scale; ++dy) {
                const std::uint64_t y = place.y * layout.scale + dy;
                const std::uint64_t x = (place.x + dot) * layout.scale;
                unsigned char* pixel = &picture.pixels[(y * size.width + x) * kChannels];
                // A dot becomes a square of equal pixels, as the import's check for mixed dots
                // requires. Clear dots are painted opaque too, unlike the ground past the last
                // row.
                for (std::uint32_t dx = 0; dx < layout.scale; ++dx, pixel += kChannels) {
                    pixel[0] = grey;
                    pixel[1] = kOpaque;
                }
            }
        }
    }
    return picture;
}

std::string describe_render(const Picture& picture, bool scale_given) {
    // Without a layout record the figures come from a default one, and the text ends by saying
    // there is none.
    const LayoutRecord record = picture.layout.value_or(LayoutRecord{});
    return "wrote " + dimensions(picture.width, picture.height) + " pixels at scale " +
           std::to_string(record.scale) + (scale_given ? " (given), " : " (default), ") +
           counted(record.columns, "column") +
           " to the band: " + counted(blocks_of(record.records), "block") + ", " +
           counted(record.records, "record") + "; the picture carries " +
           (picture.layout ? "its" : "no") + " layout record";
}

std::vector<unsigned char> raw_blocks(std::span<const unsigned char> packed) {
    using lumbrisoke::kPatternRecordSize;
    const std::size_t blocks = packed.size() / kRowsPerColumn;
    const std::size_t last_rows = packed.size() % kRowsPerColumn;
    // A whole block takes kPatternBlockSize bytes, but a short last one only its rows: 50 rows
    // need one block and one record. Bytes that the loop does not write stay zero.
    std::vector<unsigned char> raw(
        blocks * lumbrisoke::kPatternBlockSize + last_rows * kPatternRecordSize, 0);
    for (std::size_t index = 0; index < packed.size(); ++index) {
        const std::size_t record = (index / kRowsPerColumn) * lumbrisoke::kPatternBlockSize +
                                   (index % kRowsPerColumn) * kPatternRecordSize;
        // Dot 0 comes from bit 7, and each dot becomes a byte of 0 or 1, from kFirstDotByte of its
        // record on.
        for (std::size_t dot = 0; dot < kDotsPerRow; ++dot)
            raw[record + lumbrisoke::kFirstDotByte + dot] = (packed[index] >> (7 - dot)) & 1u;
    }
    return raw;
}

}  // namespace cvinspect

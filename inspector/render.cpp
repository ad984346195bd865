// SPDX-License-Identifier: MIT
// render: a pattern file drawn as a sheet, its patterns in whole dots with
// the key below them, and the way out of a picture too large.
#include "render.hpp"

#include <algorithm>

#include "png.hpp"

namespace cvinspect {

namespace {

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
    for (std::uint32_t columns = 1; columns <= kMaxColumns; ++columns)
        if (fits(records, scale, columns) && (!best || distance(columns) < distance(*best)))
            best = columns;
    return best;
}

}  // namespace

std::optional<RenderFit> render_fit(std::uint64_t records, const PictureLayout& layout) {
    RenderFit fit{picture_size(records, layout), std::nullopt, std::nullopt};
    if (within_limit(fit.size))
        return std::nullopt;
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
    static const std::uint64_t most = [] {
        std::uint64_t best = 0;
        // At scale 1, the most whole bands above the key that fit.
        for (std::uint64_t columns = 1; columns * kDotsPerRow <= kMaxPictureSide; ++columns) {
            const std::uint64_t rows =
                std::min(kMaxPictureSide, kMaxPicturePixels / (columns * kDotsPerRow));
            best = std::max(best, columns * kRowsPerColumn * ((rows - kKeyRows) / kRowsPerColumn));
        }
        return best;
    }();
    return most;
}

std::optional<std::string> too_large_to_draw(std::uint64_t records, const PictureLayout& layout) {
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
    return text + ": give" + (fit->scale ? " --scale " + std::to_string(*fit->scale) : "") +
           (fit->columns ? " --columns " + std::to_string(*fit->columns) : "");
}

Picture draw_patterns(std::span<const unsigned char> packed, const PictureLayout& layout) {
    const PictureSize size = picture_size(packed.size(), layout);
    const unsigned char set = layout.invert ? 0xFF : 0x00;
    const unsigned char clear = layout.invert ? 0x00 : 0xFF;
    Picture picture{static_cast<std::uint32_t>(size.width),
                    static_cast<std::uint32_t>(size.height),
                    {},
                    LayoutRecord{packed.size(), layout.scale, layout.columns, layout.invert}};
    // Everything starts as the ground, fully transparent: what no row or key
    // covers is past the end, no data whatever an editor makes of it.
    picture.pixels.resize(static_cast<std::size_t>(size.width * size.height) * kChannels);
    for (std::size_t at = 0; at < picture.pixels.size(); at += kChannels)
        picture.pixels[at] = clear;
    const std::uint64_t side = layout.scale;
    const std::uint64_t columns = size.width / (kDotsPerRow * side);
    for (std::size_t index = 0; index < packed.size(); ++index) {
        const RecordPlace place = place_of_record(index, columns);
        const std::uint64_t y0 = (place.band * kRowsPerColumn + place.row) * layout.scale;
        for (std::uint64_t x = 0; x < kDotsPerRow * side; ++x) {
            const bool dot = (packed[index] & (0x80u >> (x / layout.scale))) != 0;
            const std::uint64_t x0 = place.column * kDotsPerRow * layout.scale + x;
            for (std::uint64_t y = y0; y < y0 + layout.scale; ++y) {
                picture.pixels[(y * size.width + x0) * kChannels] = dot ? set : clear;
                picture.pixels[(y * size.width + x0) * kChannels + 1] = 0xFF;
            }
        }
    }
    // The key, below the last band at the left of the first column.
    const auto key = key_rows(*picture.layout);
    const std::uint64_t key_top = size.height - static_cast<std::uint64_t>(kKeyRows) * side;
    for (std::uint64_t y = 0; y < kKeyRows * side; ++y)
        for (std::uint64_t x = 0; x < kDotsPerRow * side; ++x) {
            const bool dot = (key[y / side] & (0x80u >> (x / side))) != 0;
            unsigned char* pixel = &picture.pixels[((key_top + y) * size.width + x) * kChannels];
            pixel[0] = dot ? set : clear;
            pixel[1] = 0xFF;
        }
    return picture;
}

std::string describe_render(const Picture& picture, bool scale_given) {
    const LayoutRecord record = picture.layout.value_or(LayoutRecord{});
    return "wrote " + dimensions(picture.width, picture.height) + " pixels at scale " +
           std::to_string(record.scale) + (scale_given ? " (given), " : " (default), ") +
           counted(record.columns, "column") +
           " to the band: " + counted(blocks_of(record.records), "block") + ", " +
           counted(record.records, "record") +
           "; the picture carries its key and its layout record";
}

// The packed bytes of a pattern file, a raw one packed as lumbrisoke packs
// it, read no further than one record past the most any picture holds (an
// endless input ends there); refused where the layout asked for does not
// fit, naming one that does.
std::vector<unsigned char> read_rows(std::FILE* input, const std::string& path, bool raw,
                                     const PictureLayout& layout) {
    const std::uint64_t most = most_drawable_records() + 1;
    std::vector<unsigned char> bytes;
    if (const int error = read_up_to(input, raw ? lumbrisoke::raw_length(most) : most, bytes))
        refuse(path, system_reason(error, "read error"));
    const std::uint64_t records = raw ? lumbrisoke::packed_length(bytes.size()) : bytes.size();
    if (const auto problem = too_large_to_draw(records, layout))
        refuse(path, *problem);
    if (!raw)
        return bytes;
    std::vector<unsigned char> rows(static_cast<std::size_t>(records));
    lumbrisoke::pack_patterns(0, bytes, rows);
    return rows;
}

int run_render(const Command& command, const Console& console) {
    const Options& options = command.options;
    const PictureLayout layout{options.scale.value_or(1), options.columns, options.invert};
    const InputFile input(command.operands[0], console);
    const Picture picture = draw_patterns(
        read_rows(input.stream(), command.operands[0], options.kind == Kind::raw, layout), layout);
    write_output(command.operands[1], input.stream(), encode_png(picture), console);
    if (options.verbose)
        tell(console, command.operands[1], describe_render(picture, options.scale.has_value()));
    return kSound;
}

}  // namespace cvinspect

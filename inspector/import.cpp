// SPDX-License-Identifier: MIT
// import: a picture of patterns back into a raw pattern file. The picture is
// read by its key where it carries one intact, else by its layout record (a
// sheet of 1.3.0 or earlier), else only at the scale given; it is read
// exactly as drawn or refused, never guessed at.
#include "import.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include "png.hpp"

namespace cvinspect {

namespace {

using Packed = std::vector<unsigned char>;

// Whether pixel (x, y) of the picture is set.
bool pixel_set(const Picture& picture, std::uint64_t x, std::uint64_t y, bool invert) {
    const unsigned char* pixel = &picture.pixels[(y * picture.width + x) * kChannels];
    return pixel_is_set(pixel[0], pixel[1], invert);
}

// The first pixel of the scale x scale pixels from (x0, y0) on that differs
// from the first, or nothing.
std::optional<std::pair<std::uint64_t, std::uint64_t>> odd_pixel(const Picture& picture,
                                                                 std::uint64_t x0, std::uint64_t y0,
                                                                 std::uint32_t scale, bool invert) {
    const bool first = pixel_set(picture, x0, y0, invert);
    for (std::uint64_t y = y0; y < y0 + scale; ++y)
        for (std::uint64_t x = x0; x < x0 + scale; ++x)
            if (pixel_set(picture, x, y, invert) != first)
                return std::pair(x, y);
    return std::nullopt;
}

std::string pixel_text(std::uint64_t x, std::uint64_t y) {
    return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

// The first `rows` packed rows of a picture read at `scale` (its width whole
// columns) into `packed`, or why not: the first dot, in reading order, whose
// pixels are not all set or all clear.
std::optional<std::string> read_dots(const Picture& picture, std::uint32_t scale, bool invert,
                                     std::uint64_t rows, Packed& packed) {
    const std::uint64_t side = scale;
    const std::uint64_t columns = picture.width / (kDotsPerRow * side);
    packed.assign(static_cast<std::size_t>(rows), 0);
    for (std::uint64_t index = 0; index < packed.size(); ++index) {
        const RecordPlace place = place_of_record(index, columns);
        for (std::uint32_t dot = 0; dot < kDotsPerRow; ++dot) {
            const std::uint64_t x0 = (place.column * kDotsPerRow + dot) * side;
            const std::uint64_t y0 = (place.band * kRowsPerColumn + place.row) * side;
            const bool first = pixel_set(picture, x0, y0, invert);
            if (const auto odd = odd_pixel(picture, x0, y0, scale, invert))
                return "at scale " + std::to_string(scale) + ", the dot at band " +
                       std::to_string(place.band) + ", column " + std::to_string(place.column) +
                       ", row " + std::to_string(place.row) + ", dot " + std::to_string(dot) +
                       " is partly set and partly clear: " + pixel_text(x0, y0) + " is " +
                       (first ? "set" : "clear") + ", " + pixel_text(odd->first, odd->second) +
                       " " + (first ? "clear" : "set") + "; fill all " + dimensions(side, side) +
                       " pixels of the dot with one colour";
            packed[index] = static_cast<unsigned char>(packed[index] << 1 | (first ? 1 : 0));
        }
    }
    return std::nullopt;
}

// The rows of read_dots, or a Refusal of the first part-set dot.
Packed dots_of(const Picture& picture, std::uint32_t scale, bool invert, std::uint64_t rows) {
    Packed packed;
    if (auto mixed = read_dots(picture, scale, invert, rows, packed))
        throw Refusal{"", std::move(*mixed)};
    return packed;
}

// Every row of every band of a picture read at `scale`.
std::uint64_t rows_at(const Picture& picture, std::uint32_t scale) {
    return picture.width / (kDotsPerRow * scale) * bands_at(picture.height, scale).value_or(0) *
           kRowsPerColumn;
}

// The key's rows at `scale` and polarity, read from the bottom of the first
// column, each dot as its first pixel; and whether every dot is whole.
std::pair<std::array<unsigned char, kKeyRows>, bool> key_dots(const Picture& picture,
                                                              std::uint32_t scale, bool invert) {
    std::array<unsigned char, kKeyRows> rows{};
    bool whole = true;
    const std::uint64_t top = picture.height / scale - kKeyRows;
    for (std::uint32_t row = 0; row < kKeyRows; ++row)
        for (std::uint32_t dot = 0; dot < kDotsPerRow; ++dot) {
            const std::uint64_t x0 = std::uint64_t{dot} * scale;
            const std::uint64_t y0 = (top + row) * scale;
            whole = whole && !odd_pixel(picture, x0, y0, scale, invert);
            rows[row] = static_cast<unsigned char>(rows[row] << 1 |
                                                   (pixel_set(picture, x0, y0, invert) ? 1 : 0));
        }
    return {rows, whole};
}

// What the bottom of the first column holds: an intact key (its scale the
// dots' size); one damaged, its first row or its check there but not both,
// or a dot of it not whole; or none.
struct FoundKey {
    std::optional<LayoutRecord> key;
    bool damaged = false;
};

FoundKey find_key(const Picture& picture) {
    FoundKey found;
    for (std::uint32_t scale = 1; static_cast<std::uint64_t>(scale) * kDotsPerRow <= picture.width;
         ++scale) {
        if (picture.width % (kDotsPerRow * scale) != 0 || !bands_at(picture.height, scale) ||
            picture.height / scale % kRowsPerColumn == 0)
            continue;
        for (const bool invert : {false, true}) {
            const auto [rows, whole] = key_dots(picture, scale, invert);
            const LayoutRecord key{std::uint64_t{rows[2]} << 16 | rows[3] << 8 | rows[4], scale,
                                   static_cast<std::uint32_t>(rows[5] << 8 | rows[6]), invert};
            const auto drawn = key_rows(key);
            if (whole && drawn == rows && key.columns - 1 < kMaxColumns)
                return {key, false};
            found.damaged = found.damaged || rows[0] == kKeySync ||
                            std::equal(rows.begin() + 1, rows.end(), drawn.begin() + 1);
        }
    }
    return found;
}

std::string layout_text(const LayoutRecord& layout) {
    return counted(layout.records, "record") + ", " + counted(layout.columns, "column") +
           " to the band, " + (layout.invert ? "inverted" : "not inverted");
}

ImportedPatterns with_key(const Picture& picture, const LayoutRecord& key,
                          const ImportOptions& options) {
    if (options.invert && !key.invert)
        throw Refusal{"", "its key says it was drawn without --invert: leave --invert out"};
    if (options.scale && *options.scale != key.scale)
        throw Refusal{"", "its key shows dots of " + dimensions(key.scale, key.scale) +
                              " pixels: give --scale " + std::to_string(key.scale) +
                              " or leave it out"};
    const auto& record = picture.layout;
    if (record && (record->records != key.records || record->columns != key.columns ||
                   record->invert != key.invert))
        throw Refusal{"", "its key (" + layout_text(key) + ") and its layout record (" +
                              layout_text(*record) +
                              ") disagree; remove the layout record to read it by its key"};
    const PictureSize drawn = picture_size(key.records, {key.scale, key.columns, key.invert});
    if (drawn != PictureSize{picture.width, picture.height})
        throw Refusal{"", "the picture is " + dimensions(picture.width, picture.height) +
                              " pixels, but its key (" + layout_text(key) + ", at scale " +
                              std::to_string(key.scale) + ") gives " +
                              dimensions(drawn.width, drawn.height) +
                              "; crop or extend it back to " +
                              dimensions(drawn.width, drawn.height) + " pixels"};
    ImportedPatterns imported{dots_of(picture, key.scale, key.invert, key.records),
                              picture.width,
                              picture.height,
                              key.scale,
                              ScaleSource::key,
                              key.invert};
    imported.layout = record ? LayoutUse::key_and_record : LayoutUse::key;
    return imported;
}

// The mend of a picture read without key or record: the scales at which
// every dot is whole, and --invert; or why its size fits none.
std::string whole_scales_text(const Picture& picture, bool invert) {
    const std::vector<std::uint32_t> scales = fitting_scales(picture.width, picture.height);
    if (scales.empty())
        return fit_problem(picture.width, picture.height, 1).value_or("");
    std::vector<std::uint32_t> whole;
    std::string mixed;
    for (const std::uint32_t scale : scales) {
        Packed packed;
        auto problem = read_dots(picture, scale, invert, rows_at(picture, scale), packed);
        if (!problem)
            whole.push_back(scale);
        else if (mixed.empty())
            mixed = std::move(*problem);
    }
    if (whole.empty())
        return "its size fits scale " + list_text(scales) + ", but " + mixed;
    return "give --scale N for dots of N x N pixels (every dot is whole at scale " +
           list_text(whole) + "), and --invert too for light dots on a dark ground";
}

ImportedPatterns without_record(const Picture& picture, std::uint32_t scale, bool invert,
                                ScaleSource source) {
    if (auto problem = fit_problem(picture.width, picture.height, scale))
        throw Refusal{"", *problem};
    return ImportedPatterns{dots_of(picture, scale, invert, rows_at(picture, scale)),
                            picture.width,
                            picture.height,
                            scale,
                            source,
                            invert};
}

// The packed rows of a picture in its record's layout at `scale`. The data
// ends at the recorded count, or at the last row past it that holds a set
// dot; rows past it that are all set, as an editor that filled them whole
// leaves them, are no data.
ImportedPatterns read_as_recorded(const Picture& picture, const LayoutRecord& record,
                                  std::uint32_t scale, ScaleSource source) {
    Packed packed = dots_of(picture, scale, record.invert, rows_at(picture, scale));
    const auto tail = packed.begin() + static_cast<std::ptrdiff_t>(record.records);
    const bool filled =
        tail != packed.end() &&
        std::all_of(tail, packed.end(), [](unsigned char row) { return row == 0xFF; });
    const auto last = std::find_if(packed.rbegin(), std::make_reverse_iterator(tail),
                                   [](unsigned char row) { return row != 0; });
    packed.resize(filled ? record.records : static_cast<std::size_t>(packed.rend() - last));
    return ImportedPatterns{std::move(packed),
                            picture.width,
                            picture.height,
                            scale,
                            source,
                            record.invert,
                            filled ? LayoutUse::tail_filled : LayoutUse::followed};
}

// Whether the picture has the size the record gives at `scale`, with the key
// (a sheet of 1.4.0 or later) or without it (one of 1.3.0 or earlier).
bool drawn_at(const Picture& picture, const LayoutRecord& record, std::uint32_t scale, bool keyed) {
    return sheet_size(record.records, {scale, record.columns, record.invert}, keyed) ==
           PictureSize{picture.width, picture.height};
}
bool drawn_at(const Picture& picture, const LayoutRecord& record, std::uint32_t scale) {
    return drawn_at(picture, record, scale, false) || drawn_at(picture, record, scale, true);
}

constexpr std::string_view kDamagedKey =
    "its key, the rows of dots below its patterns at the left, is damaged: ";

ImportedPatterns with_record(const Picture& picture, const ImportOptions& options) {
    const LayoutRecord& record = *picture.layout;
    if (options.invert && !record.invert)
        throw Refusal{"", "drawn without --invert: leave --invert out"};
    if (drawn_at(picture, record, record.scale)) {
        if (options.scale && *options.scale != record.scale)
            throw Refusal{"", "drawn at scale " + std::to_string(record.scale) + ": give --scale " +
                                  std::to_string(record.scale) + " or leave it out"};
        // A sheet drawn with a key (and so read by it) that has lost it.
        if (!options.scale && drawn_at(picture, record, record.scale, true))
            throw Refusal{"", std::string(kDamagedKey) + "give --scale " +
                                  std::to_string(record.scale) +
                                  " to read it by its layout record alone"};
        return read_as_recorded(picture, record, record.scale,
                                options.scale ? ScaleSource::given : ScaleSource::stored);
    }
    if (options.scale && drawn_at(picture, record, *options.scale))  // resized whole
        return read_as_recorded(picture, record, *options.scale, ScaleSource::given);
    if (options.scale) {
        ImportedPatterns read =
            without_record(picture, *options.scale, record.invert, ScaleSource::given);
        read.layout = LayoutUse::set_aside;
        return read;
    }
    // Changed size: refused, with the options that read it as it is now.
    const PictureSize drawn = sheet_size(record.records, {record.scale, record.columns}, false);
    std::string reason = "the picture is " + dimensions(picture.width, picture.height) +
                         " pixels, but its layout record (" + counted(record.records, "record") +
                         " at scale " + std::to_string(record.scale) + ", " +
                         counted(record.columns, "column") + " to the band) gives " +
                         dimensions(drawn.width, drawn.height) +
                         ": it has changed size since it was drawn";
    for (std::uint32_t scale = 1; scale <= kMaxScale; ++scale)
        if (drawn_at(picture, record, scale))
            throw Refusal{"", reason + "; give --scale " + std::to_string(scale) +
                                  " to read it in its record's layout at that scale"};
    if (fitting_scales(picture.width, picture.height).empty())
        throw Refusal{"", reason + ", and its size now fits no scale; crop or extend it to "
                                   "whole columns"};
    throw Refusal{"",
                  reason + "; without its record, " + whole_scales_text(picture, record.invert)};
}

}  // namespace

std::optional<std::string> fit_problem(std::uint32_t width, std::uint32_t height,
                                       std::uint32_t scale) {
    const std::vector<std::uint32_t> scales = fitting_scales(width, height);
    if (std::find(scales.begin(), scales.end(), scale) != scales.end())
        return std::nullopt;
    return "the picture is " + dimensions(width, height) +
           " pixels, which is no whole number of columns: at scale " + std::to_string(scale) +
           " a column of " + std::to_string(kRowsPerColumn) + " rows is " +
           dimensions(kDotsPerRow * static_cast<std::uint64_t>(scale),
                      kRowsPerColumn * static_cast<std::uint64_t>(scale)) +
           " pixels, and a key below the last band " + std::to_string(kKeyRows * scale) +
           " pixels high; " +
           (scales.empty() ? "no scale fits" : "it fits at scale " + list_text(scales));
}

ImportedPatterns read_picture(const Picture& picture, const ImportOptions& options) {
    const FoundKey found = find_key(picture);
    if (!found.key && !picture.layout && !options.scale)
        throw Refusal{"", found.damaged ? std::string(kDamagedKey) +
                                              whole_scales_text(picture, options.invert) +
                                              " to read it without its key"
                          : fitting_scales(picture.width, picture.height).empty()
                              ? whole_scales_text(picture, options.invert)
                              : "the picture carries no key and no layout record: " +
                                    whole_scales_text(picture, options.invert)};
    ImportedPatterns read = found.key        ? with_key(picture, *found.key, options)
                            : picture.layout ? with_record(picture, options)
                                             : without_record(picture, *options.scale,
                                                              options.invert, ScaleSource::given);
    for (const unsigned char row : read.packed)
        read.dots_set += static_cast<std::uint64_t>(std::popcount(row));
    return read;
}

std::string describe_import(const ImportedPatterns& imported) {
    constexpr std::array<std::string_view, 3> kSources = {"key", "stored", "given"};
    constexpr std::array<std::string_view, 6> kUses = {
        "no key and no layout record",
        "its key",
        "its key and a layout record that agrees",
        "its layout record",
        "its layout record, and the rows past its records, all set as an editor fills them, are "
        "no data",
        "a layout record of another size, set aside"};
    return "read " + dimensions(imported.width, imported.height) + " pixels at scale " +
           std::to_string(imported.scale) + " (" +
           std::string(kSources[static_cast<std::size_t>(imported.scale_source)]) +
           "): " + counted(blocks_of(imported.packed.size()), "block") + ", " +
           counted(imported.packed.size(), "record") + ", " + counted(imported.dots_set, "dot") +
           " set; the picture carried " +
           std::string(kUses[static_cast<std::size_t>(imported.layout)]);
}

int run_import(const Command& command, const Console& console) {
    const InputFile input(command.operands[0], console);
    const ImportedPatterns imported = about(command.operands[0], [&] {
        return read_picture(read_png(input.stream()),
                            {command.options.scale, command.options.invert});
    });
    std::vector<unsigned char> raw(
        static_cast<std::size_t>(lumbrisoke::raw_length(imported.packed.size())));
    lumbrisoke::unpack_patterns(imported.packed, raw);
    write_output(command.operands[1], input.stream(), raw, console);
    if (command.options.verbose)
        tell(console, command.operands[0], describe_import(imported));
    return kSound;
}

}  // namespace cvinspect

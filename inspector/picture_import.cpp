// SPDX-License-Identifier: MIT
#include "picture_import.hpp"

#include <algorithm>

#include "text_format.hpp"

namespace cvinspect {

namespace {

// Turns the pixels of a grey and opacity picture back into packed rows, one byte to eight dots, or
// into a refusal with its reason. read_picture picks the route: with_record for a picture that
// carries a layout record, without_record when a scale is given or at most one fits, and
// scale_unknown otherwise. Both readers go through Dots, which maps a record number to pixels, and
// read_dots, which looks for mixed dots before it packs any. The size must be matched to the scale
// before Dots is built, since its divisions ignore remainders.
constexpr unsigned kTop = 255;  // the largest grey level and opacity

// "1", "1 or 2", "1, 2 or 4".
std::string list_text(const std::vector<std::uint32_t>& numbers) {
    std::string text;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0)
            text += i + 1 == numbers.size() ? " or " : ", ";
        text += std::to_string(numbers[i]);
    }
    return text;
}

// The dots of a picture at one scale, read where they stand.
class Dots {
public:
    // Keeps a reference, so the picture must outlive this object. The scale is a divisor and must
    // be at least 1, and the size must already fit it, or pixels past the last whole column or
    // band go unread. A 48 x 98 picture at scale 2 has 3 columns and 1 band, hence 147 records.
    Dots(const Picture& picture, std::uint32_t scale, bool invert)
        : picture_(picture), scale_(scale), invert_(invert),
          columns_(picture.width / (std::uint64_t{kDotsPerRow} * scale)),
          records_(columns_ * (picture.height / (std::uint64_t{kRowsPerColumn} * scale)) *
                   kRowsPerColumn) {}

    std::uint64_t records() const { return records_; }

    // The top left pixel of dot `dot` (0 to 7, from the left) of record `index`.
    std::pair<std::uint64_t, std::uint64_t> origin(std::uint64_t index, std::uint32_t dot) const {
        // Records run down a column, then on to the next column, then to the next band. With 3
        // columns at scale 2, record 50 is band 0, column 1, row 1, so its dot 3 starts at x = (8
        // + 3) x 2 = 22 and y = 2.
        const RecordPlace place = place_of_record(index, columns_);
        return {(place.column * kDotsPerRow + dot) * scale_,
                (place.band * kRowsPerColumn + place.row) * scale_};
    }

    bool set(std::uint64_t x, std::uint64_t y) const {
        // Pixels lie row by row, grey first and opacity second. The 64-bit coordinates keep the
        // index from wrapping at 32 bits.
        const unsigned char* pixel = &picture_.pixels[(y * picture_.width + x) * kChannels];
        return pixel_is_set(pixel[0], pixel[1], invert_);
    }

    // Why dot `dot` of record `index` is not of one kind, or nothing.
    std::optional<std::string> mixed(std::uint64_t index, std::uint32_t dot) const {
        const auto [x0, y0] = origin(index, dot);
        // The top left pixel stands for the dot, and one pixel that differs is enough to refuse
        // it. mixed_text can therefore give the second pixel's state as the opposite of the
        // first's.
        const bool first = set(x0, y0);
        for (std::uint64_t y = y0; y < y0 + scale_; ++y)
            for (std::uint64_t x = x0; x < x0 + scale_; ++x)
                if (set(x, y) != first)
                    return mixed_text(index, dot, {x0, y0}, {x, y}, first);
        return std::nullopt;
    }

    // The first dot, in reading order, that is not of one kind, or nothing.
    std::optional<std::string> first_mixed() const {
        if (scale_ == 1)
            return std::nullopt;
        for (std::uint64_t index = 0; index < records_; ++index)
            for (std::uint32_t dot = 0; dot < kDotsPerRow; ++dot)
                if (auto problem = mixed(index, dot))
                    return problem;
        return std::nullopt;
    }

private:
    std::string mixed_text(std::uint64_t index, std::uint32_t dot,
                           std::pair<std::uint64_t, std::uint64_t> first,
                           std::pair<std::uint64_t, std::uint64_t> other, bool first_set) const {
        const RecordPlace place = place_of_record(index, columns_);
        const auto pixel = [](std::pair<std::uint64_t, std::uint64_t> at) {
            return "pixel (" + std::to_string(at.first) + ", " + std::to_string(at.second) + ")";
        };
        return "at scale " + std::to_string(scale_) + ", the dot at band " +
               std::to_string(place.band) + ", column " + std::to_string(place.column) + ", row " +
               std::to_string(place.row) + ", dot " + std::to_string(dot) +
               " is partly set and partly clear: " + pixel(first) + " is " +
               (first_set ? "set" : "clear") + ", " + pixel(other) + " " +
               (first_set ? "clear" : "set");
    }

    const Picture& picture_;
    std::uint32_t scale_;
    bool invert_;
    // Members are initialised in the order of their declaration, and records_ is computed from
    // columns_, so columns_ has to stay above it.
    std::uint64_t columns_;
    std::uint64_t records_;
};

// Every record of the picture at the scale, or why a dot cannot be read.
std::variant<std::vector<unsigned char>, ImportRefusal> read_dots(const Dots& dots) {
    // This has to come first: once each dot is known to be of one kind, its top left pixel alone
    // gives its value below.
    if (auto problem = dots.first_mixed())
        return ImportRefusal{*problem};
    std::vector<unsigned char> packed(static_cast<std::size_t>(dots.records()));
    for (std::uint64_t index = 0; index < dots.records(); ++index) {
        unsigned value = 0;
        for (std::uint32_t dot = 0; dot < kDotsPerRow; ++dot) {
            const auto [x, y] = dots.origin(index, dot);
            // Earlier dots move one bit left each time, so dot 0 ends in bit 7 and dot 7 in bit 0.
            // A row with only its two outer dots set becomes 0x81.
            value = (value << 1) | (dots.set(x, y) ? 1u : 0u);
        }
        packed[index] = static_cast<unsigned char>(value);
    }
    return packed;
}

// Whether most of the picture's opaque pixels are dark: a sheet of light dots
// on a dark ground, which reads inverted without --invert.
bool mostly_dark(const Picture& picture) {
    std::uint64_t opaque = 0;
    std::uint64_t dark = 0;
    for (std::size_t at = 0; at < picture.pixels.size(); at += kChannels) {
        // A fully transparent pixel shows only the ground and counts for neither side; a partly
        // transparent one counts as opaque.
        if (picture.pixels[at + 1] == 0)
            continue;
        ++opaque;
        dark += pixel_is_set(picture.pixels[at], picture.pixels[at + 1], false) ? 1 : 0;
    }
    // Needs a strict majority: 3 dark of 5 gives 6 > 5, while 2 of 4 gives 4 > 4 and fails, as
    // does a picture with no opaque pixel.
    return 2 * dark > opaque;
}

// A refusal of a picture read without its record, naming --invert too where
// its ground looks dark and --invert was not given.
ImportRefusal refused(const Picture& picture, bool invert, std::string reason) {
    if (!invert && mostly_dark(picture))
        reason += "; most of its opaque pixels are dark: for light dots on a dark ground, give "
                  "--invert too";
    return {std::move(reason)};
}

std::string record_text(const LayoutRecord& record) {
    return counted(record.records, "record") + " at scale " + std::to_string(record.scale) + ", " +
           counted(record.columns, "column") + " to the band";
}

PictureSize size_of(const Picture& picture) {
    return {picture.width, picture.height};
}

// Only the scale varies and the columns stay the record's, which lets callers test for a whole
// enlargement. For 50 records in 2 columns the size is 16 x 49 at scale 1 and 48 x 147 at scale 3.
PictureSize drawn_size(const LayoutRecord& record, std::uint32_t scale) {
    return picture_size(record.records, {scale, record.columns, record.invert});
}

// The packed rows of a picture in its record's layout at `scale`. The data
// ends at the recorded count, or at the last row past it that holds a set
// dot; rows past it that are all set, as an editor that filled them whole
// leaves them, are no data.
std::variant<ImportedPatterns, ImportRefusal> read_as_recorded(const Picture& picture,
                                                               const LayoutRecord& record,
                                                               std::uint32_t scale,
                                                               ScaleSource source) {
    auto dots = read_dots(Dots(picture, scale, record.invert));
    if (auto* refusal = std::get_if<ImportRefusal>(&dots))
        return std::move(*refusal);
    auto& packed = std::get<std::vector<unsigned char>>(dots);
    // The caller has matched the picture to the record's size at this scale. That size is rounded
    // up to whole blocks, so at least record.records rows were read and the iterator stays in
    // range.
    const auto tail = packed.begin() + static_cast<std::ptrdiff_t>(record.records);
    // all_of is true for an empty range, so without the first test a picture whose records end
    // exactly at its last row would be reported as tail_filled.
    const bool filled =
        tail != packed.end() &&
        std::all_of(tail, packed.end(), [](unsigned char row) { return row == 0xFF; });
    std::size_t end = static_cast<std::size_t>(record.records);
    // With 50 records in a picture of 98 rows, a dot in row 60 moves the end to 61 and keeps blank
    // rows from 50 on as records. With no dot past the count, the end stays at 50.
    for (std::size_t index = end; index < packed.size() && !filled; ++index)
        if (packed[index] != 0)
            end = index + 1;
    packed.resize(end);
    ImportedPatterns imported{std::move(packed), picture.width, picture.height, scale, source,
                              record.invert};
    imported.layout = filled ? LayoutUse::tail_filled : LayoutUse::followed;
    return imported;
}

std::variant<ImportedPatterns, ImportRefusal>
without_record(const Picture& picture, std::uint32_t scale, bool invert, ScaleSource source) {
    // Must run before Dots is built. It also refuses scale 0 and scales above kMaxScale, which
    // fitting_scales never lists.
    if (auto problem = fit_problem(picture.width, picture.height, scale))
        return refused(picture, invert, *problem);
    auto dots = read_dots(Dots(picture, scale, invert));
    if (auto* refusal = std::get_if<ImportRefusal>(&dots))
        return refused(picture, invert, std::move(refusal->reason));
    return ImportedPatterns{std::move(std::get<std::vector<unsigned char>>(dots)),
                            picture.width,
                            picture.height,
                            scale,
                            source,
                            invert};
}

// Why a picture without the record, and without --scale, is not read: its
// size fits more scales than 1, and nothing tells which it was drawn at.
ImportRefusal scale_unknown(const Picture& picture, bool invert,
                            const std::vector<std::uint32_t>& scales) {
    std::uint32_t whole = 1;  // the largest scale at which every dot is whole
    std::optional<std::string> mixed;
    for (const std::uint32_t scale : scales) {
        mixed = Dots(picture, scale, invert).first_mixed();
        if (mixed)
            break;
        whole = scale;
    }
    std::string reason = "the picture carries no layout record, and its size fits scale " +
                         list_text(scales) + ": every dot is whole at scale " +
                         std::to_string(whole);
    reason += mixed ? " at most, and " + *mixed : ", the largest";
    reason += "; give --scale N for dots of N x N pixels, or --scale 1 to read a pixel to a dot";
    return refused(picture, invert, std::move(reason));
}

// Why a picture whose size is no longer its record's is not read, with the
// options that read it as it is now.
ImportRefusal changed_size(const Picture& picture, const LayoutRecord& record) {
    const PictureSize drawn = drawn_size(record, record.scale);
    std::string reason = "the picture is " + dimensions(picture.width, picture.height) +
                         " pixels, but its layout record (" + record_text(record) + ") gives " +
                         dimensions(drawn.width, drawn.height) +
                         ": it has changed size since it was drawn";
    // The caller has ruled out the record's own scale, and the size grows with the scale, so at
    // most one other can match. A record of 49 rows drawn at scale 2 is 16 x 98; if the picture is
    // now 24 x 147, the answer is --scale 3.
    for (std::uint32_t scale = 1; scale <= kMaxScale; ++scale)
        if (drawn_size(record, scale) == size_of(picture))
            return {reason + "; give --scale " + std::to_string(scale) +
                    " to read it in its record's layout at that scale"};
    const std::vector<std::uint32_t> scales = fitting_scales(picture.width, picture.height);
    if (scales.empty())
        return {reason + ", and its size now fits no scale; crop or extend it to whole columns"};
    return {reason +
            "; give --scale N to read it without its record, as it is now (its size "
            "fits scale " +
            list_text(scales) + ")"};
}

// Needs picture.layout to hold a value, which read_picture tests. Conflicts between the options
// and the record are settled before a dot is read. --invert for a picture recorded as inverted is
// accepted and changes nothing.
std::variant<ImportedPatterns, ImportRefusal> with_record(const Picture& picture,
                                                          const ImportOptions& options) {
    const LayoutRecord& record = *picture.layout;
    if (options.invert && !record.invert)
        return ImportRefusal{"drawn without --invert: leave --invert out"};
    if (drawn_size(record, record.scale) == size_of(picture)) {
        if (options.scale && *options.scale != record.scale)
            return ImportRefusal{"drawn at scale " + std::to_string(record.scale) +
                                 ": give --scale " + std::to_string(record.scale) +
                                 " or leave it out"};
        return read_as_recorded(picture, record, record.scale, ScaleSource::stored);
    }
    if (!options.scale)
        return changed_size(picture, record);
    // Resized whole, the record's layout still holds at the new scale; else
    // the picture is read as one without it.
    if (drawn_size(record, *options.scale) == size_of(picture))
        return read_as_recorded(picture, record, *options.scale, ScaleSource::given);
    // The record's count and columns no longer apply, but its invert still decides which colour is
    // set, and not the option.
    auto read = without_record(picture, *options.scale, record.invert, ScaleSource::given);
    if (auto* imported = std::get_if<ImportedPatterns>(&read))
        imported->layout = LayoutUse::set_aside;
    return read;
}

}  // namespace

bool pixel_is_set(unsigned grey, unsigned alpha, bool invert) {
    const unsigned ground = invert ? 0 : kTop;
    // The blend stays in whole numbers, 255 times too large, so nothing is rounded. Opaque grey
    // 127 gives 32385, doubled 64770, which is below 65025 and dark; grey 128 doubles to 65280 and
    // is light.
    const unsigned level = grey * alpha + ground * (kTop - alpha);
    const bool dark = 2 * level < kTop * kTop;
    // With invert the light pixel is the set one, so the answer flips. At opacity 0 the level is
    // the ground itself, 65025 or 0, and either way the pixel comes out clear.
    return dark != invert;
}

std::string_view scale_source_name(ScaleSource source) {
    switch (source) {
    case ScaleSource::stored:
        return "stored";
    case ScaleSource::given:
        return "given";
    case ScaleSource::found:
        break;
    }
    return "found";
}

std::vector<std::uint32_t> fitting_scales(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint32_t> scales;
    // Zero sides are tested apart, since 0 leaves no remainder at any scale. The list is
    // ascending: 24 x 147 gives 1 and 3, as 24 is 3 x 8 and 147 is 3 x 49.
    for (std::uint32_t scale = 1; scale <= kMaxScale; ++scale)
        if (width != 0 && height != 0 && width % (kDotsPerRow * scale) == 0 &&
            height % (kRowsPerColumn * scale) == 0)
            scales.push_back(scale);
    return scales;
}

std::optional<std::string> fit_problem(std::uint32_t width, std::uint32_t height,
                                       std::uint32_t scale) {
    const std::vector<std::uint32_t> scales = fitting_scales(width, height);
    if (std::find(scales.begin(), scales.end(), scale) != scales.end())
        return std::nullopt;
    // Widened before multiplying, since a scale that is not in the list may be large enough to
    // wrap 32 bits.
    const std::uint64_t column_width = std::uint64_t{kDotsPerRow} * scale;
    const std::uint64_t column_height = std::uint64_t{kRowsPerColumn} * scale;
    return "the picture is " + dimensions(width, height) +
           " pixels, which is no whole number of columns: at scale " + std::to_string(scale) +
           " a column of " + std::to_string(kRowsPerColumn) + " rows is " +
           dimensions(column_width, column_height) + " pixels; " +
           (scales.empty() ? "no scale fits" : "it fits at scale " + list_text(scales));
}

std::variant<ImportedPatterns, ImportRefusal> read_picture(const Picture& picture,
                                                           const ImportOptions& options) {
    if (picture.layout)
        return with_record(picture, options);
    if (options.scale)
        return without_record(picture, *options.scale, options.invert, ScaleSource::given);
    const std::vector<std::uint32_t> scales = fitting_scales(picture.width, picture.height);
    // Where any scale fits, scale 1 does too, because a multiple of 8 x scale is also one of 8. A
    // single entry is therefore scale 1, and an empty list goes on with 1 as well, for fit_problem
    // to refuse.
    if (scales.size() > 1)
        return scale_unknown(picture, options.invert, scales);
    return without_record(picture, 1, options.invert, ScaleSource::found);
}

std::string describe_import(const ImportedPatterns& imported) {
    // The counts come from packed, from which rows past the end of the data are already cut, so
    // they can be lower than what the picture has room for.
    std::string text = "read " + dimensions(imported.width, imported.height) + " pixels at scale " +
                       std::to_string(imported.scale) + " (" +
                       std::string(scale_source_name(imported.scale_source)) +
                       "): " + counted(blocks_of(imported.packed.size()), "block") + ", " +
                       counted(imported.packed.size(), "record") + "; the picture carried ";
    switch (imported.layout) {
    case LayoutUse::none:
        return text + "no layout record";
    case LayoutUse::followed:
        return text + "its layout record";
    case LayoutUse::tail_filled:
        return text + "its layout record, and the rows past its records, all set as an editor "
                      "fills them, are no data";
    case LayoutUse::set_aside:
        break;
    }
    return text + "a layout record of another size, set aside";
}

}  // namespace cvinspect

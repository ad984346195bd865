// SPDX-License-Identifier: MIT
#include "picture_import.hpp"

#include <algorithm>

#include "text_format.hpp"

namespace cvinspect {

namespace {

// Turns a decoded picture back into packed pattern records, one byte for each row of eight dots.
// read_picture follows the layout record if the picture carries one; otherwise the scale comes
// from the options or from a search for one that reads without doubt. On both paths Dots maps
// records to pixels, and read_dots refuses a dot whose pixels disagree before it packs anything.
// The picture's size must be checked against the scale before Dots is built, and a picture that
// cannot be read comes back as an ImportRefusal with its reason.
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
    // The divisions drop any remainder, so a picture that does not fit the scale would silently
    // lose its edge. At scale 2 a width of 64 gives 64 / (8 * 2) = 4 columns.
    Dots(const Picture& picture, std::uint32_t scale, bool invert)
        : picture_(picture), scale_(scale), invert_(invert),
          columns_(picture.width / (std::uint64_t{kDotsPerRow} * scale)),
          records_(columns_ * (picture.height / (std::uint64_t{kRowsPerColumn} * scale)) *
                   kRowsPerColumn) {}

    std::uint64_t records() const { return records_; }

    // The top left pixel of dot `dot` (0 to 7, from the left) of record `index`.
    std::pair<std::uint64_t, std::uint64_t> origin(std::uint64_t index, std::uint32_t dot) const {
        // The place is worked out in dots and only then multiplied by the scale: dot 2 of column 1
        // at scale 3 starts at x = (1 * 8 + 2) * 3 = 30.
        const RecordPlace place = place_of_record(index, columns_);
        return {(place.column * kDotsPerRow + dot) * scale_,
                (place.band * kRowsPerColumn + place.row) * scale_};
    }

    // Nothing here checks the bounds; callers stay inside the picture by keeping to records below
    // records() and dots below kDotsPerRow.
    bool set(std::uint64_t x, std::uint64_t y) const {
        const unsigned char* pixel = &picture_.pixels[(y * picture_.width + x) * kChannels];
        return pixel_is_set(pixel[0], pixel[1], invert_);
    }

    // Why dot `dot` of record `index` is not of one kind, or nothing.
    std::optional<std::string> mixed(std::uint64_t index, std::uint32_t dot) const {
        // The top left pixel sets the standard, and the first pixel that differs from it ends the
        // search, so the message can name one pixel of each kind.
        const auto [x0, y0] = origin(index, dot);
        const bool first = set(x0, y0);
        for (std::uint64_t y = y0; y < y0 + scale_; ++y)
            for (std::uint64_t x = x0; x < x0 + scale_; ++x)
                if (set(x, y) != first)
                    return mixed_text(index, dot, {x0, y0}, {x, y}, first);
        return std::nullopt;
    }

    // The first dot, in reading order, that is not of one kind, or nothing.
    std::optional<std::string> first_mixed() const {
        // A dot of one pixel cannot be mixed. found_scale relies on this: scale 1 passes whenever
        // it fits.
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

    // Held by reference, so the picture must outlive this object.
    const Picture& picture_;
    std::uint32_t scale_;
    bool invert_;
    // Must stay declared before records_, whose initialiser uses it; members are initialised in
    // the order of their declaration.
    std::uint64_t columns_;
    std::uint64_t records_;
};

// Every record of the picture at the scale, or why a dot cannot be read.
std::variant<std::vector<unsigned char>, ImportRefusal> read_dots(const Dots& dots) {
    // Once this has passed, every pixel of a dot agrees with its top left one, so the loop below
    // reads just that pixel.
    if (auto problem = dots.first_mixed())
        return ImportRefusal{*problem};
    std::vector<unsigned char> packed(static_cast<std::size_t>(dots.records()));
    for (std::uint64_t index = 0; index < dots.records(); ++index) {
        unsigned value = 0;
        for (std::uint32_t dot = 0; dot < kDotsPerRow; ++dot) {
            const auto [x, y] = dots.origin(index, dot);
            // Dot 0 is shifted furthest and ends in the highest bit: a row with only dots 0 and 7
            // set gives 0x81.
            value = (value << 1) | (dots.set(x, y) ? 1u : 0u);
        }
        packed[index] = static_cast<unsigned char>(value);
    }
    return packed;
}

// The record decides and the options may only agree with it. Needs picture.layout to be present.
std::variant<ImportedPatterns, ImportRefusal> with_record(const Picture& picture,
                                                          const ImportOptions& options) {
    const LayoutRecord& record = *picture.layout;
    if (options.scale && *options.scale != record.scale)
        return ImportRefusal{"drawn at scale " + std::to_string(record.scale) + ": give --scale " +
                             std::to_string(record.scale) + " or leave it out"};
    // The opposite case is let through: an inverted picture read without --invert still follows
    // the record.
    if (options.invert && !record.invert)
        return ImportRefusal{"drawn without --invert: leave --invert out"};
    // The only size check on this path. It also shows that the recorded count belongs to this
    // picture, which the trimming below depends on.
    const PictureSize drawn =
        picture_size(record.records, {record.scale, record.columns, record.invert});
    if (drawn != PictureSize{picture.width, picture.height})
        return ImportRefusal{
            "the picture is " + dimensions(picture.width, picture.height) +
            " pixels, but its layout record (" + counted(record.records, "record") + " at scale " +
            std::to_string(record.scale) + ", " + counted(record.columns, "column") +
            " to the band) gives " + dimensions(drawn.width, drawn.height) +
            ": it has changed size since it was drawn"};
    auto dots = read_dots(Dots(picture, record.scale, record.invert));
    if (auto* refusal = std::get_if<ImportRefusal>(&dots))
        return std::move(*refusal);
    auto& packed = std::get<std::vector<unsigned char>>(dots);
    // The data ends at the recorded count, or at the last row past it that
    // holds a set dot.
    std::size_t end = static_cast<std::size_t>(record.records);
    // Blank rows that merely fill up the picture are dropped, but dots added past the recorded end
    // are kept. With 10 records noted and a set dot in record 12, end becomes 13; with nothing set
    // past record 9 it stays 10.
    for (std::size_t index = end; index < packed.size(); ++index)
        if (packed[index] != 0)
            end = index + 1;
    packed.resize(end);
    return ImportedPatterns{
        std::move(packed), picture.width, picture.height, record.scale, ScaleSource::stored,
        record.invert,     true};
}

// The one scale at which the picture reads, or why there is not one.
std::variant<std::uint32_t, ImportRefusal> found_scale(const Picture& picture, bool invert) {
    // If scale 1 does not fit, no larger one does, since their divisors are multiples of its own.
    // Past this point scale 1 is among the fitting scales, so `whole` is never empty and back() is
    // valid.
    if (auto problem = fit_problem(picture.width, picture.height, 1))
        return ImportRefusal{*problem};
    std::vector<std::uint32_t> whole;  // the scales at which every dot is of one kind
    for (const std::uint32_t scale : fitting_scales(picture.width, picture.height))
        if (!Dots(picture, scale, invert).first_mixed())
            whole.push_back(scale);
    // A single entry can only be scale 1. If a larger scale reads as well, the picture is
    // ambiguous and the user has to choose: one made of 2 x 2 dots reads at both 1 and 2, and is
    // refused with 2 as the suggestion.
    if (whole.size() == 1)
        return whole.front();
    const std::string largest = std::to_string(whole.back());
    return ImportRefusal{"every dot is " + largest + " x " + largest + " pixels: give --scale " +
                         largest + ", or --scale 1 to read each pixel"};
}

// A given scale has to be checked for fit here, while a found one comes only from scales that fit.
std::variant<ImportedPatterns, ImportRefusal> without_record(const Picture& picture,
                                                             const ImportOptions& options) {
    std::uint32_t scale = 1;
    if (options.scale) {
        scale = *options.scale;
        if (auto problem = fit_problem(picture.width, picture.height, scale))
            return ImportRefusal{*problem};
    } else {
        auto found = found_scale(picture, options.invert);
        if (auto* refusal = std::get_if<ImportRefusal>(&found))
            return std::move(*refusal);
        scale = std::get<std::uint32_t>(found);
    }
    auto dots = read_dots(Dots(picture, scale, options.invert));
    if (auto* refusal = std::get_if<ImportRefusal>(&dots))
        return std::move(*refusal);
    // With no recorded count to say where the data ended, blank rows at the end stay in the
    // result.
    return ImportedPatterns{std::move(std::get<std::vector<unsigned char>>(dots)),
                            picture.width,
                            picture.height,
                            scale,
                            options.scale ? ScaleSource::given : ScaleSource::found,
                            options.invert,
                            false};
}

}  // namespace

// Lays the pixel over a ground of the clear colour, white or, if inverted, black, so a fully
// transparent pixel is clear in both cases. The level is left multiplied by 255 to avoid rounding,
// hence the comparison with half of 255 * 255: an opaque grey of 127 gives 2 * 32385 = 64770,
// below 65025 and so dark, while 128 gives 65280 and is light. Both arguments must be 0 to 255, or
// the unsigned subtraction wraps.
bool pixel_is_set(unsigned grey, unsigned alpha, bool invert) {
    const unsigned ground = invert ? 0 : kTop;
    const unsigned level = grey * alpha + ground * (kTop - alpha);
    const bool dark = 2 * level < kTop * kTop;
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

// The scales come in ascending order, which found_scale needs to take the last as the largest. A
// width of 48 allows 1, 2 and 3 but not 4, as 48 is no multiple of 32. Zero sizes are ruled out by
// name because 0 divides evenly by everything.
std::vector<std::uint32_t> fitting_scales(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint32_t> scales;
    for (std::uint32_t scale = 1; scale <= kMaxScale; ++scale)
        if (width != 0 && height != 0 && width % (kDotsPerRow * scale) == 0 &&
            height % (kRowsPerColumn * scale) == 0)
            scales.push_back(scale);
    return scales;
}

// Looks the scale up in the list of fitting ones, so a scale of 0 or above kMaxScale is refused as
// well, and the same list supplies the scales to suggest.
std::optional<std::string> fit_problem(std::uint32_t width, std::uint32_t height,
                                       std::uint32_t scale) {
    const std::vector<std::uint32_t> scales = fitting_scales(width, height);
    if (std::find(scales.begin(), scales.end(), scale) != scales.end())
        return std::nullopt;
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
    return picture.layout ? with_record(picture, options) : without_record(picture, options);
}

std::string describe_import(const ImportedPatterns& imported) {
    return "read " + dimensions(imported.width, imported.height) + " pixels at scale " +
           std::to_string(imported.scale) + " (" +
           std::string(scale_source_name(imported.scale_source)) +
           "): " + counted(blocks_of(imported.packed.size()), "block") + ", " +
           counted(imported.packed.size(), "record") + "; the picture carried " +
           (imported.carried_layout ? "its" : "no") + " layout record";
}

}  // namespace cvinspect

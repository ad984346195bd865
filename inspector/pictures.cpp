// SPDX-License-Identifier: MIT
#include "pictures.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "console.hpp"

namespace cvinspect {

namespace {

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
    for (std::uint32_t columns = 1; columns <= kMaxColumns; ++columns)
        if (fits(records, scale, columns) && (!best || distance(columns) < distance(*best)))
            best = columns;
    return best;
}

constexpr std::string_view kKeyword = "Comment";
constexpr std::string_view kMark = "cvinspect-layout ";
constexpr std::string_view kOldKeyword = "cvinspect-layout";
constexpr std::string_view kExpected = "records=N scale=N columns=N inverted=yes|no";

// The most records a picture within the size limit can hold: each takes a
// row of eight pixels at least.
constexpr std::uint64_t kMostRecords = kMaxPicturePixels / kDotsPerRow;

// A decimal number of at most `most`, with no sign and no leading zero.
std::optional<std::uint64_t> parse_number(std::string_view digits, std::uint64_t most) {
    std::uint64_t value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    if (digits.empty() || digits.front() < '0' || digits.front() > '9' ||
        (digits.size() > 1 && digits.front() == '0') || error != std::errc() || stop != end ||
        value > most)
        return std::nullopt;
    return value;
}

// The text as it can be quoted in a message: printable ASCII, the rest as '?'.
std::string quoted(std::string_view text, bool whole) {
    std::string shown = "'";
    for (const char c : text)
        shown += c >= ' ' && c <= '~' ? c : '?';
    return shown + (whole ? "'" : "...'");
}

std::variant<LayoutRecord, std::string> parse_fields(std::string_view text, bool whole) {
    const std::string problem = "the picture's layout record " + quoted(text, whole) +
                                " is not valid; expected '" + std::string(kExpected) + "'";
    constexpr std::array<std::string_view, 4> kNames = {"records", "scale", "columns", "inverted"};
    std::array<std::string_view, 4> values;
    std::string_view rest = text;
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (rest.substr(0, kNames[i].size()) != kNames[i] ||
            rest.substr(kNames[i].size(), 1) != "=")
            return problem;
        rest.remove_prefix(kNames[i].size() + 1);
        const std::size_t end = i + 1 < kNames.size() ? rest.find(' ') : rest.size();
        if (end == std::string_view::npos)
            return problem;
        values[i] = rest.substr(0, end);
        rest.remove_prefix(end == rest.size() ? end : end + 1);
    }
    const auto records = parse_number(values[0], kMostRecords);
    const auto scale = parse_number(values[1], kMaxScale);
    const auto columns = parse_number(values[2], kMaxColumns);
    if (!whole || !records || !scale || *scale == 0 || !columns || *columns == 0 ||
        (values[3] != "yes" && values[3] != "no"))
        return problem;
    return LayoutRecord{*records, static_cast<std::uint32_t>(*scale),
                        static_cast<std::uint32_t>(*columns), values[3] == "yes"};
}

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
    Dots(const Picture& picture, std::uint32_t scale, bool invert)
        : picture_(picture), scale_(scale), invert_(invert),
          columns_(picture.width / (std::uint64_t{kDotsPerRow} * scale)),
          records_(columns_ * (picture.height / (std::uint64_t{kRowsPerColumn} * scale)) *
                   kRowsPerColumn) {}

    std::uint64_t records() const { return records_; }

    // The top left pixel of dot `dot` (0 to 7, from the left) of record `index`.
    std::pair<std::uint64_t, std::uint64_t> origin(std::uint64_t index, std::uint32_t dot) const {
        const RecordPlace place = place_of_record(index, columns_);
        return {(place.column * kDotsPerRow + dot) * scale_,
                (place.band * kRowsPerColumn + place.row) * scale_};
    }

    bool set(std::uint64_t x, std::uint64_t y) const {
        const unsigned char* pixel = &picture_.pixels[(y * picture_.width + x) * kChannels];
        return pixel_is_set(pixel[0], pixel[1], invert_);
    }

    // Why dot `dot` of record `index` is not of one kind, or nothing.
    std::optional<std::string> mixed(std::uint64_t index, std::uint32_t dot) const {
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
    std::uint64_t columns_;
    std::uint64_t records_;
};

// Every record of the picture at the scale, or why a dot cannot be read.
std::variant<std::vector<unsigned char>, ImportRefusal> read_dots(const Dots& dots) {
    if (auto problem = dots.first_mixed())
        return ImportRefusal{*problem};
    std::vector<unsigned char> packed(static_cast<std::size_t>(dots.records()));
    for (std::uint64_t index = 0; index < dots.records(); ++index) {
        unsigned value = 0;
        for (std::uint32_t dot = 0; dot < kDotsPerRow; ++dot) {
            const auto [x, y] = dots.origin(index, dot);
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
        if (picture.pixels[at + 1] == 0)
            continue;
        ++opaque;
        dark += pixel_is_set(picture.pixels[at], picture.pixels[at + 1], false) ? 1 : 0;
    }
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
    const auto tail = packed.begin() + static_cast<std::ptrdiff_t>(record.records);
    const bool filled =
        tail != packed.end() &&
        std::all_of(tail, packed.end(), [](unsigned char row) { return row == 0xFF; });
    std::size_t end = static_cast<std::size_t>(record.records);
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
    auto read = without_record(picture, *options.scale, record.invert, ScaleSource::given);
    if (auto* imported = std::get_if<ImportedPatterns>(&read))
        imported->layout = LayoutUse::set_aside;
    return read;
}

}  // namespace

PictureSize picture_size(std::uint64_t rows, const PictureLayout& layout) {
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
    return records / kRowsPerColumn + (records % kRowsPerColumn != 0 ? 1 : 0);
}

RecordPlace place_of_record(std::uint64_t index, std::uint64_t columns) {
    const std::uint64_t block = index / kRowsPerColumn;
    return {block / columns, block % columns, index % kRowsPerColumn};
}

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
    const std::uint64_t columns =
        size.width / (static_cast<std::uint64_t>(kDotsPerRow) * layout.scale);
    for (std::size_t index = 0; index < packed.size(); ++index) {
        const Place place = place_of_row(index, columns);
        for (std::uint32_t dot = 0; dot < kDotsPerRow; ++dot) {
            const unsigned char grey = (packed[index] & (0x80u >> dot)) != 0 ? set : clear;
            for (std::uint32_t dy = 0; dy < layout.scale; ++dy) {
                const std::uint64_t y = place.y * layout.scale + dy;
                const std::uint64_t x = (place.x + dot) * layout.scale;
                unsigned char* pixel = &picture.pixels[(y * size.width + x) * kChannels];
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
    const LayoutRecord record = picture.layout.value_or(LayoutRecord{});
    return "wrote " + dimensions(picture.width, picture.height) + " pixels at scale " +
           std::to_string(record.scale) + (scale_given ? " (given), " : " (default), ") +
           counted(record.columns, "column") +
           " to the band: " + counted(blocks_of(record.records), "block") + ", " +
           counted(record.records, "record") + "; the picture carries " +
           (picture.layout ? "its" : "no") + " layout record";
}

std::string layout_chunk_data(const LayoutRecord& record) {
    std::string data(kKeyword);
    data += '\0';
    data += kMark;
    data += "records=" + std::to_string(record.records) + " scale=" + std::to_string(record.scale) +
            " columns=" + std::to_string(record.columns) +
            " inverted=" + (record.invert ? "yes" : "no");
    return data;
}

std::optional<std::variant<LayoutRecord, std::string>>
layout_of_text(std::span<const unsigned char> data, bool whole) {
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    const std::size_t nul = text.find('\0');
    if (nul == std::string_view::npos)
        return std::nullopt;
    const std::string_view keyword = text.substr(0, nul);
    const std::string_view body = text.substr(nul + 1);
    if (keyword == kOldKeyword)
        return parse_fields(body, whole);
    if (keyword == kKeyword && body.substr(0, kMark.size()) == kMark)
        return parse_fields(body.substr(kMark.size()), whole);
    return std::nullopt;
}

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

std::vector<std::uint32_t> fitting_scales(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint32_t> scales;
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
    if (scales.size() > 1)
        return scale_unknown(picture, options.invert, scales);
    return without_record(picture, 1, options.invert, ScaleSource::found);
}

std::string describe_import(const ImportedPatterns& imported) {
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

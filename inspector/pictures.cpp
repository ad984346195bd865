// SPDX-License-Identifier: MIT
#include "pictures.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>

#include "console.hpp"

namespace cvinspect {

namespace {

using Packed = std::vector<unsigned char>;

// Where record `index` stands in a picture of `columns` columns to the
// band, each counted from 0.
struct RecordPlace {
    std::uint64_t band = 0;
    std::uint64_t column = 0;
    std::uint64_t row = 0;
};

RecordPlace place_of_record(std::uint64_t index, std::uint64_t columns) {
    const std::uint64_t block = index / kRowsPerColumn;
    return {block / columns, block % columns, index % kRowsPerColumn};
}

// The size of the picture of `rows` with or without the key below them (a
// sheet of 1.3.0 or earlier has none).
PictureSize sheet_size(std::uint64_t rows, const PictureLayout& layout, bool keyed) {
    const std::uint64_t blocks = std::max<std::uint64_t>(1, blocks_of(rows));
    const std::uint64_t columns = std::min<std::uint64_t>(blocks, layout.columns);
    const std::uint64_t bands = (blocks + columns - 1) / columns;
    return {columns * kDotsPerRow * layout.scale,
            (bands * kRowsPerColumn + (keyed ? kKeyRows : 0)) * layout.scale};
}

// The bands of patterns in a picture of this height at `scale`: whole bands,
// with or without the key's rows below them; nothing when it is neither.
std::optional<std::uint64_t> bands_at(std::uint32_t height, std::uint32_t scale) {
    const std::uint64_t rows = height / scale;
    if (height % scale != 0)
        return std::nullopt;
    if (rows % kRowsPerColumn == 0 && rows > 0)
        return rows / kRowsPerColumn;
    if (rows >= kRowsPerColumn + kKeyRows && (rows - kKeyRows) % kRowsPerColumn == 0)
        return (rows - kKeyRows) / kRowsPerColumn;
    return std::nullopt;
}

// The scales at which a picture of this size is a whole number of columns,
// with or without a key below them.
std::vector<std::uint32_t> fitting_scales(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint32_t> scales;
    for (std::uint32_t scale = 1; scale <= kMaxScale; ++scale)
        if (width != 0 && width % (kDotsPerRow * scale) == 0 && bands_at(height, scale))
            scales.push_back(scale);
    return scales;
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

// "1", "1 or 2", "1, 2 or 4".
std::string list_text(const std::vector<std::uint32_t>& numbers) {
    std::string text;
    for (std::size_t i = 0; i < numbers.size(); ++i)
        text += (i == 0                    ? ""
                 : i + 1 == numbers.size() ? " or "
                                           : ", ") +
                std::to_string(numbers[i]);
    return text;
}

constexpr std::string_view kKeyword = "Comment";
constexpr std::string_view kMark = "cvinspect-layout ";
constexpr std::string_view kOldKeyword = "cvinspect-layout";

// The record's fields, as render writes them and import takes them.
std::string fields_text(const LayoutRecord& record) {
    return "records=" + std::to_string(record.records) + " scale=" + std::to_string(record.scale) +
           " columns=" + std::to_string(record.columns) +
           " inverted=" + (record.invert ? "yes" : "no");
}

// The record of the fields `text`: the numbers are read after each '=', and
// the text must be the one they give back (so with no sign, no leading zero
// and nothing more), the numbers at most the records a picture within the
// limit holds (a row of eight pixels each at least), the scale and columns.
std::variant<LayoutRecord, std::string> parse_fields(std::string_view text, bool whole) {
    std::string shown;  // printable ASCII, the rest as '?'
    for (const char c : text)
        shown += c >= ' ' && c <= '~' ? c : '?';
    std::array<std::uint64_t, 3> numbers{};
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    for (std::uint64_t& number : numbers) {
        at = std::find(at, end, '=');
        at = std::from_chars(at == end ? end : at + 1, end, number).ptr;
    }
    const LayoutRecord record{numbers[0], static_cast<std::uint32_t>(numbers[1]),
                              static_cast<std::uint32_t>(numbers[2]), text.ends_with("=yes")};
    if (whole && numbers[0] <= kMaxPicturePixels / kDotsPerRow && numbers[1] - 1 < kMaxScale &&
        numbers[2] - 1 < kMaxColumns && fields_text(record) == text)
        return record;
    return "the picture's layout record '" + shown + (whole ? "'" : "...'") +
           " is not valid; expected 'records=N scale=N columns=N inverted=yes|no'";
}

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
// columns), or why not: the first dot, in reading order, whose pixels are
// not all set or all clear.
std::variant<Packed, std::string> read_dots(const Picture& picture, std::uint32_t scale,
                                            bool invert, std::uint64_t rows) {
    const std::uint64_t side = scale;
    const std::uint64_t columns = picture.width / (kDotsPerRow * side);
    Packed packed(static_cast<std::size_t>(rows));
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
                       " " + (first ? "clear" : "set") + "; fill all " +
                       dimensions(side, side) + " pixels of the dot with one colour";
            packed[index] = static_cast<unsigned char>(packed[index] << 1 | (first ? 1 : 0));
        }
    }
    return packed;
}

// Every row of every band of a picture read at `scale`.
std::uint64_t rows_at(const Picture& picture, std::uint32_t scale) {
    return picture.width / (kDotsPerRow * scale) * bands_at(picture.height, scale).value_or(0) *
           kRowsPerColumn;
}

constexpr unsigned char kKeySync = 0xAA;
constexpr unsigned char kKeyVersion = 1;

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
    for (std::uint32_t scale = 1; std::uint64_t{scale} * kDotsPerRow <= picture.width; ++scale) {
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

std::variant<ImportedPatterns, ImportRefusal> with_key(const Picture& picture,
                                                       const LayoutRecord& key,
                                                       const ImportOptions& options) {
    if (options.invert && !key.invert)
        return ImportRefusal{"its key says it was drawn without --invert: leave --invert out"};
    if (options.scale && *options.scale != key.scale)
        return ImportRefusal{"its key shows dots of " + dimensions(key.scale, key.scale) +
                             " pixels: give --scale " + std::to_string(key.scale) +
                             " or leave it out"};
    const auto& record = picture.layout;
    if (record && (record->records != key.records || record->columns != key.columns ||
                   record->invert != key.invert))
        return ImportRefusal{"its key (" + layout_text(key) + ") and its layout record (" +
                             layout_text(*record) +
                             ") disagree; remove the layout record to read it by its key"};
    const PictureSize drawn = picture_size(key.records, {key.scale, key.columns, key.invert});
    if (drawn != PictureSize{picture.width, picture.height})
        return ImportRefusal{"the picture is " + dimensions(picture.width, picture.height) +
                             " pixels, but its key (" + layout_text(key) + ", at scale " +
                             std::to_string(key.scale) + ") gives " +
                             dimensions(drawn.width, drawn.height) + "; crop or extend it back to " +
                             dimensions(drawn.width, drawn.height) + " pixels"};
    auto dots = read_dots(picture, key.scale, key.invert, key.records);
    if (auto* mixed = std::get_if<std::string>(&dots))
        return ImportRefusal{std::move(*mixed)};
    ImportedPatterns imported{std::move(std::get<Packed>(dots)), picture.width, picture.height,
                              key.scale,                         ScaleSource::key,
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
        auto dots = read_dots(picture, scale, invert, rows_at(picture, scale));
        if (std::holds_alternative<Packed>(dots))
            whole.push_back(scale);
        else if (mixed.empty())
            mixed = std::get<std::string>(dots);
    }
    if (whole.empty())
        return "its size fits scale " + list_text(scales) + ", but " + mixed;
    return "give --scale N for dots of N x N pixels (every dot is whole at scale " +
           list_text(whole) + "), and --invert too for light dots on a dark ground";
}

std::variant<ImportedPatterns, ImportRefusal>
without_record(const Picture& picture, std::uint32_t scale, bool invert, ScaleSource source) {
    if (auto problem = fit_problem(picture.width, picture.height, scale))
        return ImportRefusal{*problem};
    auto dots = read_dots(picture, scale, invert, rows_at(picture, scale));
    if (auto* mixed = std::get_if<std::string>(&dots))
        return ImportRefusal{std::move(*mixed)};
    return ImportedPatterns{
        std::move(std::get<Packed>(dots)), picture.width, picture.height, scale, source, invert};
}

// The packed rows of a picture in its record's layout at `scale`. The data
// ends at the recorded count, or at the last row past it that holds a set
// dot; rows past it that are all set, as an editor that filled them whole
// leaves them, are no data.
std::variant<ImportedPatterns, ImportRefusal> read_as_recorded(const Picture& picture,
                                                               const LayoutRecord& record,
                                                               std::uint32_t scale,
                                                               ScaleSource source) {
    auto dots = read_dots(picture, scale, record.invert, rows_at(picture, scale));
    if (auto* mixed = std::get_if<std::string>(&dots))
        return ImportRefusal{std::move(*mixed)};
    Packed& packed = std::get<Packed>(dots);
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
bool drawn_at(const Picture& picture, const LayoutRecord& record, std::uint32_t scale,
              bool keyed) {
    return sheet_size(record.records, {scale, record.columns, record.invert}, keyed) ==
           PictureSize{picture.width, picture.height};
}
bool drawn_at(const Picture& picture, const LayoutRecord& record, std::uint32_t scale) {
    return drawn_at(picture, record, scale, false) || drawn_at(picture, record, scale, true);
}

constexpr std::string_view kDamagedKey =
    "its key, the rows of dots below its patterns at the left, is damaged: ";

std::variant<ImportedPatterns, ImportRefusal> with_record(const Picture& picture,
                                                          const ImportOptions& options) {
    const LayoutRecord& record = *picture.layout;
    if (options.invert && !record.invert)
        return ImportRefusal{"drawn without --invert: leave --invert out"};
    if (drawn_at(picture, record, record.scale)) {
        if (options.scale && *options.scale != record.scale)
            return ImportRefusal{"drawn at scale " + std::to_string(record.scale) +
                                 ": give --scale " + std::to_string(record.scale) +
                                 " or leave it out"};
        // A sheet drawn with a key (and so read by it) that has lost it.
        if (!options.scale && drawn_at(picture, record, record.scale, true))
            return ImportRefusal{std::string(kDamagedKey) + "give --scale " +
                                 std::to_string(record.scale) +
                                 " to read it by its layout record alone"};
        return read_as_recorded(picture, record, record.scale,
                                options.scale ? ScaleSource::given : ScaleSource::stored);
    }
    if (options.scale && drawn_at(picture, record, *options.scale))  // resized whole
        return read_as_recorded(picture, record, *options.scale, ScaleSource::given);
    if (options.scale) {
        auto read = without_record(picture, *options.scale, record.invert, ScaleSource::given);
        if (auto* imported = std::get_if<ImportedPatterns>(&read))
            imported->layout = LayoutUse::set_aside;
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
            return ImportRefusal{reason + "; give --scale " + std::to_string(scale) +
                                 " to read it in its record's layout at that scale"};
    if (fitting_scales(picture.width, picture.height).empty())
        return ImportRefusal{reason + ", and its size now fits no scale; crop or extend it to "
                                      "whole columns"};
    return ImportRefusal{reason + "; without its record, " +
                         whole_scales_text(picture, record.invert)};
}

}  // namespace

PictureSize picture_size(std::uint64_t rows, const PictureLayout& layout) {
    return sheet_size(rows, layout, true);
}

std::array<unsigned char, kKeyRows> key_rows(const LayoutRecord& layout) {
    std::array<unsigned char, kKeyRows> rows = {
        kKeySync,
        kKeyVersion,
        static_cast<unsigned char>(layout.records >> 16),
        static_cast<unsigned char>(layout.records >> 8),
        static_cast<unsigned char>(layout.records),
        static_cast<unsigned char>(layout.columns >> 8),
        static_cast<unsigned char>(layout.columns),
        static_cast<unsigned char>(layout.invert ? 1 : 0)};
    const std::uint32_t check = crc32(std::span(rows).first(kKeyRows - 4));
    for (std::size_t i = 0; i < 4; ++i)
        rows[kKeyRows - 4 + i] = static_cast<unsigned char>(check >> (24 - 8 * i));
    return rows;
}

std::uint32_t crc32(std::span<const unsigned char> bytes, std::uint32_t crc) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    crc = ~crc;
    for (const unsigned char b : bytes)
        crc = table[(crc ^ b) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

std::optional<std::string> size_limit_problem(PictureSize size) {
    if (within_limit(size))
        return std::nullopt;
    return dimensions(size.width, size.height) + " pixels is larger than " + limit_text();
}

std::uint64_t blocks_of(std::uint64_t records) {
    return (records + kRowsPerColumn - 1) / kRowsPerColumn;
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
    const std::uint64_t key_top = size.height - std::uint64_t{kKeyRows} * side;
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
           counted(record.records, "record") + "; the picture carries its key and its layout record";
}

std::string layout_chunk_data(const LayoutRecord& record) {
    return std::string(kKeyword) + '\0' + std::string(kMark) + fields_text(record);
}

std::optional<std::variant<LayoutRecord, std::string>>
layout_of_text(std::span<const unsigned char> data, bool whole) {
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    const std::size_t nul = text.find('\0');
    const std::string_view keyword = text.substr(0, nul);
    const std::string_view body = text.substr(std::min(nul + 1, text.size()));
    if (nul != std::string_view::npos && keyword == kOldKeyword)
        return parse_fields(body, whole);
    if (nul != std::string_view::npos && keyword == kKeyword && body.starts_with(kMark))
        return parse_fields(body.substr(kMark.size()), whole);
    return std::nullopt;
}

bool layout_keyword(std::string_view keyword) {
    return keyword == kKeyword || keyword == kOldKeyword;
}

bool pixel_is_set(unsigned grey, unsigned alpha, bool invert) {
    const unsigned ground = invert ? 0 : 255;
    const bool dark = 2 * (grey * alpha + ground * (255 - alpha)) < 255 * 255;
    return dark != invert;
}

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

std::variant<ImportedPatterns, ImportRefusal> read_picture(const Picture& picture,
                                                           const ImportOptions& options) {
    const FoundKey found = find_key(picture);
    std::variant<ImportedPatterns, ImportRefusal> read;
    if (found.key)
        read = with_key(picture, *found.key, options);
    else if (picture.layout)
        read = with_record(picture, options);
    else if (options.scale)
        read = without_record(picture, *options.scale, options.invert, ScaleSource::given);
    else if (found.damaged)
        read = ImportRefusal{std::string(kDamagedKey) +
                             whole_scales_text(picture, options.invert) +
                             " to read it without its key"};
    else if (fitting_scales(picture.width, picture.height).empty())
        read = ImportRefusal{whole_scales_text(picture, options.invert)};
    else
        read = ImportRefusal{"the picture carries no key and no layout record: " +
                             whole_scales_text(picture, options.invert)};
    if (auto* imported = std::get_if<ImportedPatterns>(&read))
        for (const unsigned char row : imported->packed)
            imported->dots_set += static_cast<std::uint64_t>(std::popcount(row));
    return read;
}

std::string describe_import(const ImportedPatterns& imported) {
    constexpr std::array<std::string_view, 3> kSources = {"key", "stored", "given"};
    constexpr std::array<std::string_view, 6> kUses = {
        "no key and no layout record", "its key", "its key and a layout record that agrees",
        "its layout record",
        "its layout record, and the rows past its records, all set as an editor fills them, are "
        "no data",
        "a layout record of another size, set aside"};
    return "read " + dimensions(imported.width, imported.height) + " pixels at scale " +
           std::to_string(imported.scale) + " (" +
           std::string(kSources[static_cast<std::size_t>(imported.scale_source)]) +
           "): " + counted(blocks_of(imported.packed.size()), "block") + ", " +
           counted(imported.packed.size(), "record") + ", " +
           counted(imported.dots_set, "dot") + " set; the picture carried " +
           std::string(kUses[static_cast<std::size_t>(imported.layout)]);
}

}  // namespace cvinspect

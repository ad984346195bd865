// SPDX-License-Identifier: MIT
#include "pictures.hpp"

#include <algorithm>
#include <charconv>

#include "console.hpp"

namespace cvinspect {

namespace {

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
LayoutRecord parse_fields(std::string_view text, bool whole) {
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
    throw Refusal{"", "the picture's layout record '" + shown + (whole ? "'" : "...'") +
                          " is not valid; expected 'records=N scale=N columns=N inverted=yes|no'"};
}

}  // namespace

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

PictureSize picture_size(std::uint64_t rows, const PictureLayout& layout) {
    return sheet_size(rows, layout, true);
}

std::array<unsigned char, kKeyRows> key_rows(const LayoutRecord& layout) {
    std::array<unsigned char, kKeyRows> rows = {kKeySync,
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

std::string layout_chunk_data(const LayoutRecord& record) {
    return std::string(kKeyword) + '\0' + std::string(kMark) + fields_text(record);
}

std::optional<LayoutRecord> layout_of_text(std::span<const unsigned char> data, bool whole) {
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

}  // namespace cvinspect

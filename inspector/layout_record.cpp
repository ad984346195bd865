// SPDX-License-Identifier: MIT
#include "layout_record.hpp"

#include <array>
#include <charconv>

#include "picture_layout.hpp"

namespace cvinspect {

namespace {

// Writes a layout record as the data of a text chunk and reads it back strictly. layout_of_text
// splits the data at the first NUL and chooses by keyword whether it is a record at all;
// parse_fields then takes the four fields in order and parse_number checks each number. What
// layout_chunk_data writes must stay in step with the names and order in parse_fields, or pictures
// already drawn no longer read.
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
    // The test for empty comes before front(), which an empty view does not allow. "0" passes and
    // "03" does not; "12x" stops short of the end, and a number past 64 bits comes back as an
    // error.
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
        // The second substr runs only once the name has matched, so its start is never past the
        // end of `rest`, which would throw.
        if (rest.substr(0, kNames[i].size()) != kNames[i] ||
            rest.substr(kNames[i].size(), 1) != "=")
            return problem;
        rest.remove_prefix(kNames[i].size() + 1);
        // For "98 scale=3 ..." the space is at 2, so the value is "98" and three characters go.
        // The last field takes all that is left, so anything after "yes" or "no" makes it invalid.
        const std::size_t end = i + 1 < kNames.size() ? rest.find(' ') : rest.size();
        if (end == std::string_view::npos)
            return problem;
        values[i] = rest.substr(0, end);
        rest.remove_prefix(end == rest.size() ? end : end + 1);
    }
    const auto records = parse_number(values[0], kMostRecords);
    const auto scale = parse_number(values[1], kMaxScale);
    const auto columns = parse_number(values[2], kMaxColumns);
    // A chunk cut short is refused even when its fields parse, since the rest of it is unknown.
    // Zero records are allowed, but a zero scale or column count is not.
    if (!whole || !records || !scale || *scale == 0 || !columns || *columns == 0 ||
        (values[3] != "yes" && values[3] != "no"))
        return problem;
    return LayoutRecord{*records, static_cast<std::uint32_t>(*scale),
                        static_cast<std::uint32_t>(*columns), values[3] == "yes"};
}

}  // namespace

std::string layout_chunk_data(const LayoutRecord& record) {
    std::string data(kKeyword);
    // Appended as a character: as a string literal it would end at once and add nothing.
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
    // The old keyword is enough to make it a record, so bad fields give a reason; a Comment
    // without the mark gives nothing.
    if (keyword == kOldKeyword)
        return parse_fields(body, whole);
    if (keyword == kKeyword && body.substr(0, kMark.size()) == kMark)
        return parse_fields(body.substr(kMark.size()), whole);
    return std::nullopt;
}

}  // namespace cvinspect

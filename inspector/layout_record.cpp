// SPDX-License-Identifier: MIT
#include "layout_record.hpp"

#include <array>
#include <optional>

#include "picture_layout.hpp"

namespace cvinspect {

namespace {

constexpr std::string_view kExpected = "records=N scale=N columns=N inverted=yes|no";

// The most records a picture within the size limit can hold: each takes a
// row of eight pixels at least.
constexpr std::uint64_t kMostRecords = kMaxPicturePixels / kDotsPerRow;

// A decimal number of at most `most`, with no sign and no leading zero.
std::optional<std::uint64_t> parse_number(std::string_view digits, std::uint64_t most) {
    if (digits.empty() || (digits.size() > 1 && digits.front() == '0') || digits.size() > 19)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > most)
        return std::nullopt;
    return value;
}

// The text as it can be quoted in a message: printable ASCII, the rest as '?'.
std::string quoted(std::string_view text) {
    std::string shown;
    for (const char c : text.substr(0, kMaxLayoutText))
        shown += c >= ' ' && c <= '~' ? c : '?';
    if (text.size() > kMaxLayoutText)
        shown += "...";
    return "'" + shown + "'";
}

}  // namespace

std::string layout_record_text(const LayoutRecord& record) {
    return "records=" + std::to_string(record.records) + " scale=" + std::to_string(record.scale) +
           " columns=" + std::to_string(record.columns) +
           " inverted=" + (record.invert ? "yes" : "no");
}

std::variant<LayoutRecord, std::string> parse_layout_record(std::string_view text) {
    const std::string problem = "the picture's layout record " + quoted(text) +
                                " is not valid; expected '" + std::string(kExpected) + "'";
    // The four fields, each "name=value", one space apart.
    constexpr std::array<std::string_view, 4> kNames = {"records", "scale", "columns", "inverted"};
    std::array<std::string_view, 4> values;
    std::string_view rest = text;
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (rest.substr(0, kNames[i].size() + 1) != std::string(kNames[i]) + "=")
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
    if (!records || !scale || *scale == 0 || !columns || *columns == 0 ||
        (values[3] != "yes" && values[3] != "no"))
        return problem;
    return LayoutRecord{*records, static_cast<std::uint32_t>(*scale),
                        static_cast<std::uint32_t>(*columns), values[3] == "yes"};
}

}  // namespace cvinspect

// SPDX-License-Identifier: MIT
// show and check of the two header files.
#include <algorithm>
#include <cstdint>
#include <string>

#include "header_layout.hpp"
#include "text_format.hpp"
#include "views.hpp"

namespace cvinspect {

namespace {

// Bytes of a field on one line of the view.
constexpr std::size_t kBytesPerLine = 16;

// The layout that a header file of `size` bytes starting with `start` is
// meant to have: the one whose magic it carries or whose name it has, else
// the one of its size.
const HeaderLayout* intended_layout(std::string_view path, std::span<const unsigned char> start,
                                    std::uint64_t size) {
    // Magic or name goes before size, so a header that was cut short keeps its layout and the
    // wrong length is reported as a problem of that header.
    if (const auto kind = meant_header(path, start))
        return &header_layout(*kind);
    for (const HeaderLayout& layout : kHeaderLayouts)
        if (size == layout.image.size())
            return &layout;
    return nullptr;
}

std::string quoted(std::span<const unsigned char> bytes) {
    std::string text(1, '"');
    text += escaped(bytes);
    text += '"';
    return text;
}

std::string expected_headers() {
    std::string text = "expected ";
    for (const HeaderLayout& layout : kHeaderLayouts) {
        // Comparing addresses finds the first row, which takes no " or " before it.
        if (&layout != kHeaderLayouts.data())
            text += " or ";
        text += "a " + std::string(layout.what) + " (" + decimal(layout.image.size()) +
                " bytes, magic " + quoted(layout.image.first(quarnel::kMagicWidth)) + ")";
    }
    return text;
}

// The title's bytes: up to the first zero byte or the field's end.
std::span<const unsigned char> title_of(std::span<const unsigned char> field) {
    // Without a zero byte, find returns the end and the title fills the whole field.
    return field.first(
        static_cast<std::size_t>(std::find(field.begin(), field.end(), 0) - field.begin()));
}

void check_field(const HeaderField& field, std::span<const unsigned char> bytes,
                 const HeaderLayout& layout, Report& report) {
    // This has the field's full width, while bytes may be shorter in a cut file. The loops below
    // therefore run over bytes, and the missing part is left to the size check in inspect_header.
    const auto expected = layout.image.subspan(field.offset, field.width);
    switch (field.role) {
    case FieldRole::magic:
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] != expected[i])
                report.problem("offset " + decimal(field.offset + i) + ": magic byte " +
                               hex_bytes(bytes.subspan(i, 1)) + " " + quoted(bytes.subspan(i, 1)) +
                               ", expected " + hex_bytes(expected.subspan(i, 1)) + " " +
                               quoted(expected.subspan(i, 1)));
        break;
    case FieldRole::zero:
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] != 0)
                report.problem("offset " + decimal(field.offset + i) + ": byte " +
                               hex_bytes(bytes.subspan(i, 1)) +
                               " where the header always holds 00");
        break;
    // Any content is allowed in these two roles, so there is nothing to compare.
    case FieldRole::value:
    case FieldRole::title:
        break;
    }
}

bool all_zero(std::span<const unsigned char> bytes) {
    // True for an empty span as well, so callers that step along a field must test for its end
    // themselves.
    return std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; });
}

// A field's bytes, sixteen to a line; a run of two or more lines of zero
// bytes after the first line stands as one line that gives its range.
void show_field(const HeaderField& field, std::span<const unsigned char> bytes,
                const HeaderLayout& layout, Report& report) {
    std::string text;
    // The test for 0 gives a field with no bytes one line too, so its name and the count of
    // missing bytes still appear.
    for (std::size_t at = 0; at < bytes.size() || at == 0; at += kBytesPerLine) {
        text += "  " + decimal(field.offset + at, 3) + "  ";
        std::string name = at == 0 ? std::string(field.name) : std::string();
        name.resize(14, ' ');
        text += name;
        // The last line takes what is left: 40 bytes make lines of 16, 16 and 8.
        const auto line =
            bytes.subspan(std::min(at, bytes.size()))
                .first(std::min(kBytesPerLine, bytes.size() - std::min(at, bytes.size())));
        std::size_t zeros = 0;
        // Measures the run of all-zero lines that begins here, where a short last line counts as a
        // line. The bound on at + zeros also ends the loop: past the last byte the span would be
        // empty, count as zero and add nothing.
        while (
            at > 0 && at + zeros < bytes.size() &&
            all_zero(bytes.subspan(at + zeros, std::min(kBytesPerLine, bytes.size() - at - zeros))))
            zeros += std::min(kBytesPerLine, bytes.size() - at - zeros);
        // One full line of zeros gives exactly 16 and is printed as hex; a larger count means that
        // the run reaches into a second line.
        if (zeros > kBytesPerLine) {
            // With a field at offset 100, at 16 and zeros 40, this reads "40 zero bytes, offsets
            // 116 to 155".
            text += decimal(zeros) + " zero bytes, offsets " + decimal(field.offset + at) + " to " +
                    decimal(field.offset + at + zeros - 1);
            // The loop adds another 16, so at stops one line short of the run's end. With at 16
            // and zeros 40 it becomes 40 here and 56 on the next round, the first byte after the
            // run.
            at += zeros - kBytesPerLine;
        } else {
            text += hex_bytes(line);
        }
        // No line break follows the last line, because the remark on missing, default or given
        // bytes is appended to it.
        if (at + kBytesPerLine < bytes.size())
            text += '\n';
    }
    const auto expected = layout.image.subspan(field.offset, field.width);
    const bool whole = bytes.size() == field.width;
    // Without the test for whole, a cut field whose remaining bytes match, even an empty one,
    // would count as the default.
    const bool is_default = whole && std::equal(bytes.begin(), bytes.end(), expected.begin());
    if (!whole)
        text += "  (" + decimal(field.width - bytes.size()) + " of " + decimal(field.width) +
                " bytes missing)";
    else if (field.role == FieldRole::magic && is_default)
        text += "  " + quoted(bytes);
    else if (field.role == FieldRole::value || field.role == FieldRole::title)
        text += is_default ? "  (default)" : "  (given)";
    text += '\n';
    if (field.role == FieldRole::title) {
        const auto title = title_of(bytes);
        text += "       title: " + decimal(title.size()) + " bytes " + quoted(title) + "\n";
    }
    // The text is built in check mode too; Report::view then drops it.
    report.view(text);
}

// A header's size: exact, or (a device, a pipe) only that it is more than
// the probe could hold.
struct HeaderSize {
    // The bytes counted up to the end of the input, or the probe's size when more is set.
    std::uint64_t bytes = 0;
    bool more = false;  // more than `bytes - 1`: the probe was filled
};

std::string size_text(HeaderSize size) {
    if (size.more)
        return "more than " + decimal(size.bytes - 1) + " bytes";
    return counted(size.bytes, "byte");
}

}  // namespace

// Settles the size, picks a layout, then shows and checks the fields in file order. On a read
// error it returns early and leaves input.error for inspect to turn into the verdict.
void inspect_header(Input& input, Report& report) {
    std::array<unsigned char, kHeaderProbeSize> start{};
    // This starts at the file's first byte even after a probe, because read_input hands out the
    // bytes held in input.start first.
    const std::size_t got = read_input(input, start);
    HeaderSize size{got, false};
    if (got == start.size()) {
        // A full probe means that the file is too long for either header. Skipping to the end
        // gives the exact size of a regular file; a pipe or device might not end, so it is read no
        // further.
        if (input.seekable)
            size.bytes += skip_input(input, UINT64_MAX);
        else
            size.more = true;
    }
    // Tested before anything is shown, since after an error the size and the bytes may be
    // incomplete.
    if (input.error != 0)
        return;
    const std::span<const unsigned char> bytes(start.data(), got);
    const HeaderLayout* layout = intended_layout(report.inspection().path, bytes, size.bytes);
    const std::string path(report.inspection().path);
    if (layout == nullptr) {
        report.view(path + ": header? " + size_text(size) + "\n");
        report.problem("size " + size_text(size) + " and no header's magic: " + expected_headers());
        return;
    }
    report.view(path + ": " + std::string(layout->what) + " (" + size_text(size) + ")\n");
    if (size.more || size.bytes != layout->image.size())
        report.problem("size " + size_text(size) + ", expected " + decimal(layout->image.size()) +
                       " for a " + std::string(layout->what));
    for (const HeaderField& field : layout->fields) {
        // Both values are clamped to the bytes present, which keeps subspan in range. For a field
        // at offset 32 of width 16, a file of 40 bytes gives from 32 and n 8, and one of 20 bytes
        // gives from 20 and n 0.
        const std::size_t from = std::min(field.offset, bytes.size());
        const std::size_t n = std::min(field.width, bytes.size() - from);
        const auto field_bytes = bytes.subspan(from, n);
        show_field(field, field_bytes, *layout, report);
        check_field(field, field_bytes, *layout, report);
    }
}

}  // namespace cvinspect

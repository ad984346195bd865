// SPDX-License-Identifier: MIT
// The view and the check of each kind: the headers field by field, the
// pattern files in blocks of 49 rows of eight dots as lumbrisoke packs them,
// the program files as a table of numbers, addresses and words.
#include "views.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "command.hpp"
#include "console.hpp"
#include "file_info.hpp"
#include "pattern_packing.hpp"
#include "program_records.hpp"
#include "streams.hpp"

namespace cvinspect {

std::optional<Kind> parse_kind(std::string_view name) {
    for (std::size_t i = 0; i < kKindNames.size(); ++i)
        if (kKindNames[i].name == name)
            return static_cast<Kind>(i);
    return std::nullopt;
}

std::string kind_list() {
    std::string list;
    for (const KindName& entry : kKindNames)
        list.append(list.empty() ? "" : ", ").append(entry.name);
    return list;
}

namespace {

bool has_magic(const HeaderLayout& layout, std::span<const unsigned char> start) {
    return start.size() >= quarnel::kMagicWidth &&
           std::equal(start.begin(), start.begin() + quarnel::kMagicWidth, layout.image.begin());
}

}  // namespace

std::optional<HeaderKind> plainly_header(std::span<const unsigned char> start, std::uint64_t size) {
    for (std::size_t i = 0; i < kHeaderLayouts.size(); ++i)
        if (size == kHeaderLayouts[i].image.size() && has_magic(kHeaderLayouts[i], start))
            return static_cast<HeaderKind>(i);
    return std::nullopt;
}

std::optional<HeaderKind> meant_header(std::string_view path,
                                       std::span<const unsigned char> start) {
    const std::string_view name = path.substr(std::min(path.find_last_of("/\\") + 1, path.size()));
    for (std::size_t i = 0; i < kHeaderLayouts.size(); ++i)
        if (has_magic(kHeaderLayouts[i], start) || name == kHeaderLayouts[i].file_name)
            return static_cast<HeaderKind>(i);
    return std::nullopt;
}

std::optional<std::string> other_kind(Kind kind, std::span<const unsigned char> start) {
    constexpr std::size_t kTelling = 16 * dravelot::kProgramRecordSize;
    if ((kind == Kind::words || kind == Kind::packed) && start.size() >= kTelling &&
        dravelot::addresses_right(0, start.first(kTelling)))
        return std::string("reads as a program record file: give --as records");
    return std::nullopt;
}

std::size_t read_input(Input& input, std::span<unsigned char> buffer) {
    const std::size_t early = std::min(buffer.size(), input.start.size());
    std::copy_n(input.start.begin(), early, buffer.begin());
    input.start = input.start.subspan(early);
    if (early == buffer.size() || input.error != 0)
        return early;
    errno = 0;
    const std::size_t got =
        std::fread(buffer.data() + early, 1, buffer.size() - early, input.stream);
    if (got < buffer.size() - early && std::ferror(input.stream) != 0)
        input.error = errno != 0 ? errno : EIO;
    return early + got;
}

Input input_of(std::FILE* stream) {
    const auto file = platform::examine_stream(stream);
    return {stream, {}, file && file->kind == platform::FileKind::regular, 0};
}

std::span<const unsigned char> take_probe(Input& input, std::span<unsigned char> probe) {
    if (input.start.empty())
        input.start = probe.first(read_input(input, probe));
    return input.start;
}

namespace {

// Passes over up to `count` bytes, by seeking a regular file and reading
// anything else; returns how many there were.
std::uint64_t skip_input(Input& input, std::uint64_t count) {
    const std::uint64_t early = std::min<std::uint64_t>(count, input.start.size());
    input.start = input.start.subspan(static_cast<std::size_t>(early));
    const auto file = input.seekable ? platform::examine_stream(input.stream) : std::nullopt;
    const std::int64_t here = file ? platform::tell_position(input.stream) : -1;
    if (here >= 0) {
        const std::uint64_t passed =
            std::min(count - early, file->length - std::min(file->length, std::uint64_t(here)));
        if (platform::seek_position(input.stream, here + std::int64_t(passed), SEEK_SET))
            return early + passed;
    }
    std::array<unsigned char, 4096> scratch{};
    std::uint64_t passed = early;
    for (std::size_t got = scratch.size(); passed < count && got == scratch.size(); passed += got)
        got = read_input(input, std::span(scratch).first(static_cast<std::size_t>(
                                    std::min<std::uint64_t>(scratch.size(), count - passed))));
    return passed;
}

// What the views find, gathered in one buffer and written as it fills: in
// check mode a problem is a line "PATH: what", in show mode a marked line of
// the view; notes and the view itself appear only in show mode. The first
// failed write ends all writing.
struct Report {
    std::FILE* out;
    const Inspection& inspection;
    std::string text;  // a line of the view is appended here, then ended()
    std::uint64_t problems = 0;
    int write_error = 0;

    bool showing() const { return inspection.mode == Mode::show; }
    void ended() {
        if (text.size() >= std::size_t{64} * 1024)
            flush();
    }
    void view(std::string_view line) {
        text.append(showing() ? line : "");
        ended();
    }
    void problem(std::string_view what) {
        ++problems;
        text.append(showing() ? "  problem: " : std::string(inspection.path) + ": ");
        text.append(what).append("\n");
        ended();
    }
    void note(std::string_view what) {
        if (showing())
            text.append("  note: ").append(what).append("\n");
    }
    void flush() {
        errno = 0;
        if (write_error == 0 && !text.empty() &&
            std::fwrite(text.data(), 1, text.size(), out) != text.size())
            write_error = errno != 0 ? errno : EIO;
        text.clear();
    }
};

std::string quoted(std::span<const unsigned char> bytes) {
    return std::string(1, '"').append(escaped(bytes)).append(1, '"');
}

// ---- the headers -------------------------------------------------------------

// The layout that a header file of `size` bytes starting with `start` is
// meant to have: the one whose magic it carries or whose name it has, else
// the one of its size.
const HeaderLayout* intended_layout(std::string_view path, std::span<const unsigned char> start,
                                    std::uint64_t size) {
    if (const auto kind = meant_header(path, start))
        return &kHeaderLayouts[static_cast<std::size_t>(*kind)];
    for (const HeaderLayout& layout : kHeaderLayouts)
        if (size == layout.image.size())
            return &layout;
    return nullptr;
}

// The problems in a field's bytes, each against the default `expected`.
void check_field(const HeaderField& field, std::span<const unsigned char> bytes,
                 std::span<const unsigned char> expected, Report& report) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = bytes.subspan(i, 1);
        const auto meant = expected.subspan(i, 1);
        const std::string at = "offset " + decimal(field.offset + i) + ": ";
        if (field.role == FieldRole::magic && byte[0] != meant[0])
            report.problem(at + "magic byte " + hex_bytes(byte) + " " + quoted(byte) +
                           ", expected " + hex_bytes(meant) + " " + quoted(meant));
        if (field.role == FieldRole::zero && byte[0] != 0)
            report.problem(at + "byte " + hex_bytes(byte) + " where the header always holds 00");
    }
}

// A field's bytes, sixteen to a line (a run of two or more lines of zero
// bytes after the first line as one line that gives its range), then the
// problems in them.
void inspect_field(const HeaderField& field, std::span<const unsigned char> bytes,
                   const HeaderLayout& layout, Report& report) {
    constexpr std::size_t kBytesPerLine = 16;
    std::string text;
    for (std::size_t at = 0; at < bytes.size() || at == 0; at += kBytesPerLine) {
        std::size_t zeros = 0;
        while (at > 0 && at + zeros < bytes.size() && bytes[at + zeros] == 0)
            ++zeros;
        zeros -= at + zeros < bytes.size() ? zeros % kBytesPerLine : 0;  // whole lines
        text += "  " + decimal(field.offset + at, 3) + "  " +
                (std::string(at == 0 ? field.name : "") + std::string(14, ' ')).substr(0, 14);
        if (zeros > kBytesPerLine) {
            text += decimal(zeros) + " zero bytes, offsets " + decimal(field.offset + at) + " to " +
                    decimal(field.offset + at + zeros - 1);
            at += zeros - kBytesPerLine;
        } else {
            text += hex_bytes(bytes.subspan(at, std::min(kBytesPerLine, bytes.size() - at)));
        }
        if (at + kBytesPerLine < bytes.size())
            text += '\n';
    }
    const auto expected = layout.image.subspan(field.offset, field.width);
    const bool whole = bytes.size() == field.width;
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
        const auto title = bytes.first(
            static_cast<std::size_t>(std::find(bytes.begin(), bytes.end(), 0) - bytes.begin()));
        text += "       title: " + decimal(title.size()) + " bytes " + quoted(title) + "\n";
    }
    report.view(text);
    check_field(field, bytes, expected, report);
}

void inspect_header(Input& input, Report& report) {
    std::array<unsigned char, kHeaderProbeSize> start{};
    const std::size_t got = read_input(input, start);
    // Its size: exact, or (a device, a pipe) only that it is more than the
    // probe could hold.
    std::uint64_t size = got;
    const bool more = got == start.size() && !input.seekable;
    if (got == start.size() && input.seekable)
        size += skip_input(input, UINT64_MAX);
    if (input.error != 0)
        return;
    const std::string size_text =
        more ? "more than " + decimal(size - 1) + " bytes" : counted(size, "byte");
    const std::span<const unsigned char> bytes(start.data(), got);
    const std::string path(report.inspection.path);
    const HeaderLayout* layout = intended_layout(path, bytes, size);
    if (layout == nullptr) {
        std::string expected = "expected ";
        for (const HeaderLayout& each : kHeaderLayouts)
            expected += std::string(&each == kHeaderLayouts.data() ? "" : " or ") + "a " +
                        std::string(each.what) + " (" + decimal(each.image.size()) +
                        " bytes, magic " + quoted(each.image.first(quarnel::kMagicWidth)) + ")";
        report.view(path + ": header? " + size_text + "\n");
        report.problem("size " + size_text + " and no header's magic: " + expected);
        return;
    }
    report.view(path + ": " + std::string(layout->what) + " (" + size_text + ")\n");
    if (more || size != layout->image.size())
        report.problem("size " + size_text + ", expected " + decimal(layout->image.size()) +
                       " for a " + std::string(layout->what));
    for (const HeaderField& field : layout->fields) {
        const std::size_t from = std::min(field.offset, bytes.size());
        const auto field_bytes = bytes.subspan(from, std::min(field.width, bytes.size() - from));
        inspect_field(field, field_bytes, *layout, report);
    }
}

// ---- the data files, item by item ------------------------------------------

// Where the reading of a range of items stopped.
struct ItemsRead {
    std::uint64_t first = 0;   // the number of the first item read
    bool at_end = false;       // the file ended before the range did (not a read failed)
    std::uint64_t length = 0;  // when at_end: the file's length in bytes
    std::size_t tail = 0;      // when at_end: bytes of a last, partial item
};

// Reads the items of the range in whole items of `item` bytes and calls
// visit(bytes, number of the first item) for each chunk of them (about
// 64 KiB), until the range or the file ends, a read fails (as its end would;
// the input tells) or a write of the report failed. A range that starts past
// the end has a line that says where the file ends, in its items, `name`.
template <typename Visit>
ItemsRead read_items(Input& input, std::size_t item, std::string_view name, Report& report,
                     Visit&& visit) {
    const Range& range = report.inspection.range;
    const std::uint64_t skip = range.from > UINT64_MAX / item ? UINT64_MAX : range.from * item;
    const std::uint64_t skipped = skip == 0 ? 0 : skip_input(input, skip);
    if (skipped < skip) {
        report.view("  nothing from " + std::string(name) + " " + decimal(range.from) +
                    " on: the file holds " + counted(skipped / item, name) + "\n");
        return {skipped / item, true, skipped, static_cast<std::size_t>(skipped % item)};
    }
    ItemsRead read{range.from};
    const std::size_t per_chunk = std::size_t{64} * 1024 / item;
    // Not set to zero first: only what a read fills is used, and a small
    // file then costs only the pages it touches.
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(per_chunk * item);
    for (std::uint64_t items = 0; items < range.count && report.write_error == 0;) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(per_chunk, range.count - items));
        const std::size_t got = read_input(input, {buffer.get(), want * item});
        const std::size_t whole = got / item;
        if (whole > 0)
            visit(std::span<const unsigned char>(buffer.get(), whole * item), read.first + items);
        items += whole;
        if (got < want * item)
            return {read.first, input.error == 0, (read.first + items) * item + got % item,
                    got % item};
    }
    return read;
}

using lumbrisoke::kPackedRecordsPerBlock;
using lumbrisoke::kPatternRecordSize;
using lumbrisoke::kRecordsPerBlock;

void block_heading(Report& report, std::uint64_t block, std::uint64_t offset) {
    report.view("block " + decimal(block) + " (offset " + decimal(offset) + ")\n");
}

// "  OFFSET  ##..#...  A4": a row of dots and its byte, without the newline.
void put_row(std::string& text, std::uint64_t offset, unsigned char packed) {
    text.append("  ").append(decimal(offset, 9)).append("  ").append(dot_row(packed));
    text.append("  ").append(hex_bytes({&packed, 1}));
}

// The passed-over records of one block seen so far, for their one line.
struct PassedOver {
    std::uint64_t from = 0;  // offset of the first
    std::uint64_t records = 0;
    bool data = false;  // any non-zero byte in them
};

void end_passed_over(PassedOver& passed, Report& report) {
    if (passed.records == 0)
        return;
    const std::uint64_t to = passed.from + passed.records * kPatternRecordSize - 1;
    report.view("  " + decimal(passed.from, 9) + "  passed over: offsets " + decimal(passed.from) +
                " to " + decimal(to) + ", " + counted(passed.records, "record") + "\n");
    if (passed.data)
        report.note("the passed-over records at offsets " + decimal(passed.from) + " to " +
                    decimal(to) + " hold data, which packing leaves out");
    passed = {};
}

void inspect_raw(Input& input, Report& report) {
    bool first = true;
    PassedOver passed;
    const auto nonzero = [](unsigned char byte) {
        return byte != 0;
    };
    const ItemsRead read = read_items(
        input, kPatternRecordSize, "record", report,
        [&](std::span<const unsigned char> records, std::uint64_t number) {
            if (!report.showing())
                return;  // nothing in a whole record is a problem
            for (std::size_t at = 0; at < records.size(); at += kPatternRecordSize, ++number) {
                const auto record = records.subspan(at).first<kPatternRecordSize>();
                const std::uint64_t place = number % kRecordsPerBlock;
                if (place == 0 || first) {
                    end_passed_over(passed, report);
                    block_heading(report, number / kRecordsPerBlock,
                                  number / kRecordsPerBlock * lumbrisoke::kPatternBlockSize);
                    first = false;
                }
                if (place < kPackedRecordsPerBlock) {
                    std::string& text = report.text;
                    put_row(text, number * kPatternRecordSize,
                            lumbrisoke::pack_pattern_record(record));
                    const auto unused = record.first(lumbrisoke::kUnusedBytes);
                    if (std::any_of(unused.begin(), unused.end(), nonzero)) {
                        text += "  unused bytes " + hex_bytes(unused);
                    }
                    text += '\n';
                    report.ended();
                    continue;
                }
                if (passed.records++ == 0)
                    passed.from = number * kPatternRecordSize;
                passed.data = passed.data || std::any_of(record.begin(), record.end(), nonzero);
                if (place == kRecordsPerBlock - 1)
                    end_passed_over(passed, report);
            }
        });
    end_passed_over(passed, report);
    if (read.at_end && read.tail != 0)
        report.problem("offset " + decimal(read.length - read.tail) + ": " +
                       counted(read.tail, "byte") + " at the end, not a whole record of " +
                       decimal(kPatternRecordSize) + " bytes");
    if (read.at_end)
        report.view("  end at offset " + decimal(read.length) + ": packs to " +
                    counted(lumbrisoke::packed_length(read.length), "byte") + "\n");
}

void inspect_packed(Input& input, Report& report) {
    const Inspection& inspection = report.inspection;
    // Every length is sound: check only reads it through.
    const ItemsRead read = read_items(
        input, 1, "row", report, [&](std::span<const unsigned char> rows, std::uint64_t number) {
            if (!report.showing())
                return;
            for (std::size_t at = 0; at < rows.size(); ++at, ++number) {
                if (number % kPackedRecordsPerBlock == 0 ||
                    (at == 0 && number == inspection.range.from))
                    block_heading(report, number / kPackedRecordsPerBlock,
                                  number / kPackedRecordsPerBlock * kPackedRecordsPerBlock);
                put_row(report.text, number, rows[at]);
                report.text += '\n';
                report.ended();
            }
        });
    if (read.at_end) {
        const std::uint64_t rows = read.length % kPackedRecordsPerBlock;
        report.view("  end at offset " + decimal(read.length) + ": " +
                    counted(read.length / kPackedRecordsPerBlock, "whole block") +
                    (rows != 0 ? " and " + counted(rows, "row") : std::string()) + "\n");
    }
}

// ---- the program files -------------------------------------------------------

using dravelot::kProgramRecordSize;
using dravelot::kProgramWordSize;

// check names this many wrong addresses one by one, then their count.
constexpr std::uint64_t kListedAddresses = 10;

// A row of the table, without the newline.
void put_table_row(std::string& text, std::uint64_t number, unsigned address, unsigned word) {
    // Written right to left into one piece of fixed widths, appended at once:
    // a view has a row for every record or word.
    std::array<char, 48> row{};
    std::size_t at = row.size();
    const auto put = [&](std::uint64_t value, unsigned base, std::size_t width, char fill) {
        const std::size_t end = at - width;
        do {
            row[--at] = "0123456789ABCDEF"[value % base];
            value /= base;
        } while (value != 0 && at > 2);
        while (at > end)
            row[--at] = fill;
        row[--at] = ' ';
        row[--at] = ' ';
    };
    put(word, 16, 4, '0');
    put(dravelot::address_step(address), 10, 4, ' ');
    put(dravelot::address_page(address), 10, 4, ' ');
    put(address, 16, 4, '0');
    at -= 3;
    std::fill_n(row.begin() + static_cast<std::ptrdiff_t>(at), 3, ' ');
    if (number >= 10000000000u) {  // wider than its column
        text += "  " + decimal(number);
    } else {
        put(number, 10, 10, ' ');
    }
    text.append(row.data() + at, row.size() - at);
}

// check of records: the first few wrong ones named, the rest counted.
void check_addresses(std::span<const unsigned char> records, std::uint64_t number,
                     std::uint64_t& wrong, Report& report) {
    while (wrong < kListedAddresses) {
        const auto bad = dravelot::first_wrong_address(number, records);
        if (!bad)
            return;
        ++wrong;
        report.problem("record " + decimal(bad->record) + " (offset " +
                       decimal(bad->record * kProgramRecordSize) + "): address " +
                       hex4(bad->found) + ", expected " + hex4(bad->expected));
        records = records.subspan(static_cast<std::size_t>(bad->record + 1 - number) *
                                  kProgramRecordSize);
        number = bad->record + 1;
    }
    wrong += dravelot::count_wrong_addresses(number, records);
}

// A program word file, each word at the address it is meant for, or a
// program record file, each record's address held against its place's.
void inspect_program(Input& input, Report& report, bool records) {
    const std::size_t item = records ? kProgramRecordSize : kProgramWordSize;
    const std::string_view what = records ? "record" : "word";
    report.view(records ? "      record  address  page  step  word\n"
                        : "      number  address  page  step  word\n");
    std::uint64_t wrong = 0;
    const ItemsRead read = read_items(
        input, item, what, report, [&](std::span<const unsigned char> items, std::uint64_t number) {
            if (!report.showing()) {
                if (records)  // every whole word is sound
                    check_addresses(items, number, wrong, report);
                return;
            }
            dravelot::AddressCursor cursor(number);
            for (std::size_t at = 0; at < items.size(); at += item, ++number, cursor.advance()) {
                const auto bytes = items.subspan(at);
                const unsigned address =
                    records ? dravelot::record_address(bytes.first<kProgramRecordSize>())
                            : cursor.address();
                put_table_row(report.text, number, address,
                              records ? dravelot::record_word(bytes.first<kProgramRecordSize>())
                                      : dravelot::word_value(bytes.first<kProgramWordSize>()));
                if (address != cursor.address()) {
                    ++wrong;
                    const unsigned expected = cursor.address();
                    report.text += "  wrong address: expected " + hex4(expected) + " (page " +
                                   decimal(dravelot::address_page(expected)) + " step " +
                                   decimal(dravelot::address_step(expected)) + ")";
                }
                report.text += '\n';
                report.ended();
            }
        });
    if (wrong > (report.showing() ? 0 : kListedAddresses))
        report.problem(decimal(wrong) + (wrong == 1 ? " record has" : " records have") +
                       " a wrong address");
    if (read.at_end && read.tail != 0)
        report.problem("length " + decimal(read.length) + " is not a multiple of " + decimal(item) +
                       ": " + counted(read.tail, "byte") + " at offset " +
                       decimal(read.length - read.tail) + " after the last whole " +
                       std::string(what));
}

}  // namespace

bool inspect(Kind kind, Input& input, std::FILE* out, const Inspection& inspection) {
    Report report{out, inspection, {}};
    // The first bytes tell whether the file is plainly of another kind;
    // check then says only that, show still shows it as it was asked.
    std::array<unsigned char, kHeaderProbeSize> probe{};
    const std::span<const unsigned char> start = take_probe(input, probe);
    const std::optional<std::string> other =
        kind == Kind::header ? std::nullopt : other_kind(kind, start);
    if (kind != Kind::header)
        report.view(std::string(inspection.path) + ": " + std::string(kind_name(kind).what) + "\n");
    if (!other || report.showing()) {
        switch (kind) {
        case Kind::header:
            inspect_header(input, report);
            break;
        case Kind::raw:
            inspect_raw(input, report);
            break;
        case Kind::packed:
            inspect_packed(input, report);
            break;
        case Kind::words:
        case Kind::records:
            inspect_program(input, report, kind == Kind::records);
            break;
        }
    }
    if (other)
        report.problem(*other);
    report.flush();
    if (input.error != 0)
        throw Unreadable{{std::string(inspection.path), system_reason(input.error, "read error")}};
    if (report.write_error != 0)
        refuse(kStandardOutputName, system_reason(report.write_error, "write error"));
    return report.problems == 0;
}

namespace {

// show or check of one file; the status.
int inspect_file(const std::string& path, const Command& command, Mode mode,
                 const Console& console) {
    const InputFile file(path, console);
    Input input = input_of(file.stream());
    std::array<unsigned char, kHeaderProbeSize> probe{};
    const auto start = take_probe(input, probe);
    // A header is known by its name or its first bytes; one that plainly is
    // a header (its size and its magic) is one whatever --as says, so that
    // one run checks the headers beside the data files of an image.
    std::optional<Kind> kind = command.options.kind;
    const bool whole = start.size() < kHeaderProbeSize;
    if (input.error == 0 &&
        ((!kind && meant_header(path, start)) || (whole && plainly_header(start, start.size()))))
        kind = Kind::header;
    if (!kind && input.error == 0)
        throw Unreadable{
            {path, "not a header file: give its kind with --as KIND (" + kind_list() + ")"}};
    return inspect(kind.value_or(Kind::header), input, console.out,
                   {path, mode, {command.options.from, command.options.count}})
               ? kSound
               : kProblem;
}

}  // namespace

int inspect_files(const Command& command, const Console& console, Mode mode) {
    int status = kSound;
    for (std::size_t i = 0; i < command.operands.size(); ++i) {
        if (mode == Mode::show && i > 0)
            std::fputs("\n", console.out);
        // A file that cannot be read, or is of no kind known, is told and
        // the next one read; a failed write ends the run.
        try {
            status = std::max(status, inspect_file(command.operands[i], command, mode, console));
        } catch (const Unreadable& unreadable) {
            tell(console, unreadable);
            status = kTrouble;
        }
        // What the view of this file holds leaves before a message on the next.
        flush_standard_output(console);
    }
    return status;
}

}  // namespace cvinspect

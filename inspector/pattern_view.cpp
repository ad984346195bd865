// SPDX-License-Identifier: MIT
// show and check of the raw and the packed pattern file, in blocks of 49
// rows of eight dots, as lumbrisoke packs them.
#include <algorithm>
#include <string>

#include "pattern_packing.hpp"
#include "text_format.hpp"
#include "views.hpp"

namespace cvinspect {

namespace {

using lumbrisoke::kPackedRecordsPerBlock;
using lumbrisoke::kPatternBlockSize;
using lumbrisoke::kPatternRecordSize;
using lumbrisoke::kRecordsPerBlock;
using lumbrisoke::kUnusedBytes;
// Prints a pattern file row by row under block headings, and reports bytes at the end of a raw
// file that make no whole record. Both views hand read_items a callback that takes a run of whole
// items and the number of the first, then close with what the returned ItemsRead says about the
// end. The raw view also gathers the records that packing leaves out into one PassedOver, which
// has to be printed and reset before the next block begins.
constexpr std::size_t kOffsetWidth = 9;

std::string block_heading(std::uint64_t block, std::uint64_t offset) {
    return "block " + decimal(block) + " (offset " + decimal(offset) + ")\n";
}

// The line has no newline yet, since the raw view may still append the unused bytes.
std::string row_line(std::uint64_t offset, unsigned char packed) {
    return "  " + decimal(offset, kOffsetWidth) + "  " + dot_row(packed) + "  " +
           hex_bytes({&packed, 1});
}

// The passed-over records of one block seen so far, for their one line.
struct PassedOver {
    std::uint64_t from = 0;  // offset of the first
    std::uint64_t records = 0;
    bool data = false;  // any non-zero byte in them
};

// Prints the pending run and resets it. With nothing pending it does nothing, so it can be called
// at a block's last record, before a heading and after the reading without printing a run twice.
void end_passed_over(PassedOver& passed, Report& report) {
    if (passed.records == 0)
        return;
    // The last byte of the run, not one past it; the return above keeps records at 1 or more, so
    // the subtraction cannot wrap.
    const std::uint64_t to = passed.from + passed.records * kPatternRecordSize - 1;
    report.view("  " + decimal(passed.from, kOffsetWidth) + "  passed over: offsets " +
                decimal(passed.from) + " to " + decimal(to) + ", " +
                counted(passed.records, "record") + "\n");
    if (passed.data)
        report.note("the passed-over records at offsets " + decimal(passed.from) + " to " +
                    decimal(to) + " hold data, which packing leaves out");
    passed = {};
}

// Reports the bytes left over after the last whole item, but only if the reading reached the end
// of the data. With items of 16 bytes and a length of 100, the tail is 4 and the offset given is
// 96.
void partial_record(const ItemsRead& read, std::size_t item, std::string_view what,
                    Report& report) {
    if (read.at_end && read.tail != 0)
        report.problem("offset " + decimal(read.length - read.tail) + ": " +
                       counted(read.tail, "byte") + " at the end, not a whole " +
                       std::string(what) + " of " + decimal(item) + " bytes");
}

}  // namespace

void inspect_raw(Input& input, Report& report) {
    const Inspection& inspection = report.inspection();
    report.view(std::string(inspection.path) + ": raw pattern file\n");
    bool first = true;
    // Kept outside the callback, like `first`, because one block's records may be split between
    // two calls.
    PassedOver passed;
    const ItemsRead read = read_items(
        input, kPatternRecordSize, inspection.range, report,
        [&](std::span<const unsigned char> records, std::uint64_t number) {
            if (!report.showing())
                return;  // nothing in a whole record is a problem
            for (std::size_t at = 0; at < records.size(); at += kPatternRecordSize, ++number) {
                const auto record = records.subspan(at).first<kPatternRecordSize>();
                const std::uint64_t offset = number * kPatternRecordSize;
                const std::uint64_t place = number % kRecordsPerBlock;
                // A range can begin inside a block, so the first record shown gets a heading too;
                // it gives the number and offset of the whole block, not of that record.
                if (place == 0 || first) {
                    end_passed_over(passed, report);
                    report.view(block_heading(number / kRecordsPerBlock,
                                              number / kRecordsPerBlock * kPatternBlockSize));
                    first = false;
                }
                if (place < kPackedRecordsPerBlock) {
                    std::string line = row_line(offset, lumbrisoke::pack_pattern_record(record));
                    if (std::any_of(record.begin(), record.begin() + kUnusedBytes,
                                    [](unsigned char byte) { return byte != 0; }))
                        line += "  unused bytes " + hex_bytes(record.first(kUnusedBytes));
                    report.view(line + "\n");
                    continue;
                }
                if (passed.records == 0)
                    passed.from = offset;
                ++passed.records;
                passed.data = passed.data || std::any_of(record.begin(), record.end(),
                                                         [](unsigned char b) { return b != 0; });
                if (place == kRecordsPerBlock - 1)
                    end_passed_over(passed, report);
            }
        });
    // Data or a range that ends inside a block leaves a run pending; it must be printed before the
    // lines about the end.
    end_passed_over(passed, report);
    past_the_end(read, inspection.range, "record", report);
    partial_record(read, kPatternRecordSize, "record", report);
    if (read.at_end)
        report.view("  end at offset " + decimal(read.length) + ": packs to " +
                    counted(lumbrisoke::packed_length(read.length), "byte") + "\n");
}

void inspect_packed(Input& input, Report& report) {
    const Inspection& inspection = report.inspection();
    report.view(std::string(inspection.path) + ": packed pattern file\n");
    // Every length is sound: check only reads it through.
    const ItemsRead read =
        read_items(input, 1, inspection.range, report,
                   [&](std::span<const unsigned char> rows, std::uint64_t number) {
                       if (!report.showing())
                           return;
                       for (std::size_t at = 0; at < rows.size(); ++at, ++number) {
                           // The second test gives a range that begins inside a block its heading.
                           // With 49 rows to a block, a range from row 50 opens with block 1 at
                           // offset 49, then shows row 50.
                           if (number % kPackedRecordsPerBlock == 0 ||
                               (at == 0 && number == inspection.range.from))
                               report.view(block_heading(number / kPackedRecordsPerBlock,
                                                         number / kPackedRecordsPerBlock *
                                                             kPackedRecordsPerBlock));
                           report.view(row_line(number, rows[at]) + "\n");
                       }
                   });
    past_the_end(read, inspection.range, "row", report);
    if (read.at_end) {
        // A part block is no problem here: 100 rows are told as 2 whole blocks and 2 rows.
        const std::uint64_t rows = read.length % kPackedRecordsPerBlock;
        report.view("  end at offset " + decimal(read.length) + ": " +
                    counted(read.length / kPackedRecordsPerBlock, "whole block") +
                    (rows != 0 ? " and " + counted(rows, "row") + "\n" : std::string("\n")));
    }
}

}  // namespace cvinspect

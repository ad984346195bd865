// SPDX-License-Identifier: MIT
// show and check of the program word and record files, and the reading of
// records back into words.
#include "program_view.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "text_format.hpp"
#include "views.hpp"

namespace cvinspect {

namespace {

using dravelot::address_page;
using dravelot::address_step;
using dravelot::kProgramRecordSize;
using dravelot::kProgramWordSize;
using dravelot::kRecordsPerCycle;
using dravelot::record_address;
using dravelot::record_word;

// check names this many wrong addresses one by one, then their count.
constexpr std::uint64_t kListedAddresses = 10;
constexpr std::size_t kNumberWidth = 10;

std::string table_heading(std::string_view item) {
    std::string name(item);
    if (name.size() < kNumberWidth)
        name.insert(0, kNumberWidth - name.size(), ' ');
    return "  " + name + "  address  page  step  word\n";
}

std::string table_row(std::uint64_t number, unsigned address, unsigned word) {
    return "  " + decimal(number, kNumberWidth) + "     " + hex4(address) + "  " +
           decimal(address_page(address), 4) + "  " + decimal(address_step(address), 4) + "  " +
           hex4(word);
}

std::string where(unsigned address) {
    return hex4(address) + " (page " + decimal(address_page(address)) + " step " +
           decimal(address_step(address)) + ")";
}

void trailing_bytes(const ItemsRead& read, std::size_t item, std::string_view what,
                    Report& report) {
    if (!read.at_end || read.tail == 0)
        return;
    report.problem("length " + decimal(read.length) + " is not a multiple of " + decimal(item) +
                   ": " + counted(read.tail, "byte") + " at offset " +
                   decimal(read.length - read.tail) + " after the last whole " + std::string(what));
}

// The records of one cycle of addresses, each with its address and a zero
// word.
const std::vector<unsigned char>& cycle_records() {
    static const std::vector<unsigned char> records = [] {
        std::vector<unsigned char> bytes(kRecordsPerCycle * kProgramRecordSize);
        AddressCursor cursor(0);
        for (auto at = bytes.begin(); at != bytes.end(); at += kProgramRecordSize, cursor.advance())
            std::ranges::copy(dravelot::encode_record(cursor.address(), 0), at);
        return bytes;
    }();
    return records;
}

// The address bytes of the first and of the second of two records, as a
// mask over the eight bytes of both read as one number.
struct AddressMasks {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
};

AddressMasks address_masks() {
    constexpr auto kAddressBytes = dravelot::encode_record(0xFFFFu, 0);
    AddressMasks masks;
    std::memcpy(&masks.first, kAddressBytes.data(), kAddressBytes.size());
    std::memcpy(reinterpret_cast<unsigned char*>(&masks.second) + kAddressBytes.size(),
                kAddressBytes.data(), kAddressBytes.size());
    return masks;
}

// The address bits in which each pair of `records` differs from that of
// `expected`, of the same length, given to `take` eight bytes (two records)
// at a time; a last odd record is left to the caller.
template <typename Take>
void differences(std::span<const unsigned char> records, std::span<const unsigned char> expected,
                 Take&& take) {
    for (std::size_t at = 0; at + sizeof(std::uint64_t) <= records.size();
         at += sizeof(std::uint64_t)) {
        std::uint64_t found = 0;
        std::uint64_t wanted = 0;
        std::memcpy(&found, records.data() + at, sizeof found);
        std::memcpy(&wanted, expected.data() + at, sizeof wanted);
        take(found ^ wanted);
    }
}

// How many of `records` hold other addresses than `expected`: first whether
// any does, the quick pass of a sound file, then how many.
std::uint64_t differing_addresses(std::span<const unsigned char> records,
                                  std::span<const unsigned char> expected) {
    static const AddressMasks masks = address_masks();
    std::uint64_t wrong = 0;
    const std::size_t odd = records.size() % sizeof(std::uint64_t);
    if (odd != 0)  // one last record
        wrong += static_cast<std::uint64_t>(record_address(records.last<kProgramRecordSize>()) !=
                                            record_address(expected.last<kProgramRecordSize>()));
    std::uint64_t any = 0;
    differences(records, expected, [&](std::uint64_t differ) { any |= differ; });
    if ((any & (masks.first | masks.second)) == 0)
        return wrong;
    differences(records, expected, [&](std::uint64_t differ) {
        wrong += static_cast<std::uint64_t>((differ & masks.first) != 0) +
                 static_cast<std::uint64_t>((differ & masks.second) != 0);
    });
    return wrong;
}

}  // namespace

std::uint64_t count_wrong_addresses(std::uint64_t first, std::span<const unsigned char> records) {
    // A few records, as the start of a file that tells its kind, are
    // compared one by one: the table of a whole cycle pays for itself only
    // over many.
    constexpr std::size_t kFewRecords = 64;
    const std::size_t count = records.size() / kProgramRecordSize;
    if (count < kFewRecords) {
        std::uint64_t wrong = 0;
        AddressCursor cursor(first);
        for (std::size_t i = 0; i < count; ++i, cursor.advance())
            wrong += static_cast<std::uint64_t>(
                record_address(
                    records.subspan(i * kProgramRecordSize).first<kProgramRecordSize>()) !=
                cursor.address());
        return wrong;
    }
    const std::vector<unsigned char>& cycle = cycle_records();
    std::size_t place = static_cast<std::size_t>(first % kRecordsPerCycle);
    records = records.first(records.size() / kProgramRecordSize * kProgramRecordSize);
    std::uint64_t wrong = 0;
    while (!records.empty()) {
        const auto bytes = static_cast<std::size_t>(std::min<std::uint64_t>(
            records.size(), (kRecordsPerCycle - place) * kProgramRecordSize));
        wrong += differing_addresses(records.first(bytes),
                                     std::span(cycle).subspan(place * kProgramRecordSize, bytes));
        records = records.subspan(bytes);
        place = 0;
    }
    return wrong;
}

bool addresses_right(std::uint64_t first, std::span<const unsigned char> records) {
    return count_wrong_addresses(first, records) == 0;
}

std::optional<WrongAddress> first_wrong_address(std::uint64_t first,
                                                std::span<const unsigned char> records) {
    // The quick test over pieces of records, then record by record inside
    // the first piece that fails it: the time grows with the distance to the
    // first wrong record, so that a caller that goes on after each one reads
    // every record a bounded number of times.
    constexpr std::size_t kPieceRecords = 256;
    const std::size_t count = records.size() / kProgramRecordSize;
    std::size_t at = 0;
    while (at < count) {
        const std::size_t n = std::min(kPieceRecords, count - at);
        if (!addresses_right(first + at,
                             records.subspan(at * kProgramRecordSize, n * kProgramRecordSize)))
            break;
        at += n;
    }
    AddressCursor cursor(first + at);
    for (std::size_t i = at; i < count; ++i, cursor.advance()) {
        const unsigned found =
            record_address(records.subspan(i * kProgramRecordSize).first<kProgramRecordSize>());
        if (found != cursor.address())
            return WrongAddress{first + i, found, cursor.address()};
    }
    return std::nullopt;
}

std::size_t words_of_records(std::span<const unsigned char> records,
                             std::span<unsigned char> words) {
    const std::size_t count = records.size() / kProgramRecordSize;
    for (std::size_t i = 0; i < count; ++i)
        std::ranges::copy(dravelot::word_bytes(record_word(
                              records.subspan(i * kProgramRecordSize).first<kProgramRecordSize>())),
                          words.begin() + static_cast<std::ptrdiff_t>(i * kProgramWordSize));
    return count * kProgramWordSize;
}

void inspect_words(Input& input, Report& report) {
    const Inspection& inspection = report.inspection();
    report.view(std::string(inspection.path) + ": program word file\n" + table_heading("number"));
    const ItemsRead read = read_items(
        input, kProgramWordSize, inspection.range, report,
        [&](std::span<const unsigned char> words, std::uint64_t number) {
            if (!report.showing())
                return;  // every whole word is sound
            AddressCursor cursor(number);
            for (std::size_t at = 0; at < words.size();
                 at += kProgramWordSize, ++number, cursor.advance())
                report.view(
                    table_row(number, cursor.address(),
                              dravelot::word_value(words.subspan(at).first<kProgramWordSize>())) +
                    "\n");
        });
    past_the_end(read, inspection.range, "word", report);
    trailing_bytes(read, kProgramWordSize, "word", report);
}

void inspect_records(Input& input, Report& report) {
    const Inspection& inspection = report.inspection();
    report.view(std::string(inspection.path) + ": program record file\n" + table_heading("record"));
    std::uint64_t wrong = 0;
    const ItemsRead read = read_items(
        input, kProgramRecordSize, inspection.range, report,
        [&](std::span<const unsigned char> records, std::uint64_t number) {
            if (!report.showing()) {
                // check: the first few wrong records named, the rest counted.
                if (wrong < kListedAddresses && addresses_right(number, records))
                    return;
                while (wrong < kListedAddresses) {
                    const auto bad = first_wrong_address(number, records);
                    if (!bad)
                        return;
                    ++wrong;
                    report.problem("record " + decimal(bad->record) + " (offset " +
                                   decimal(bad->record * kProgramRecordSize) + "): address " +
                                   hex4(bad->found) + ", expected " + hex4(bad->expected));
                    const std::uint64_t next = bad->record + 1;
                    records = records.subspan(static_cast<std::size_t>(next - number) *
                                              kProgramRecordSize);
                    number = next;
                }
                wrong += count_wrong_addresses(number, records);
                return;
            }
            AddressCursor cursor(number);
            for (std::size_t at = 0; at < records.size();
                 at += kProgramRecordSize, ++number, cursor.advance()) {
                const auto record = records.subspan(at).first<kProgramRecordSize>();
                const unsigned found = record_address(record);
                std::string line = table_row(number, found, record_word(record));
                if (found != cursor.address()) {
                    ++wrong;
                    line += "  wrong address: expected " + where(cursor.address());
                }
                report.view(line + "\n");
            }
        });
    past_the_end(read, inspection.range, "record", report);
    if (wrong > (report.showing() ? 0 : kListedAddresses))
        report.problem(decimal(wrong) + (wrong == 1 ? " record has" : " records have") +
                       " a wrong address");
    trailing_bytes(read, kProgramRecordSize, "record", report);
}

}  // namespace cvinspect

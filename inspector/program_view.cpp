// SPDX-License-Identifier: MIT
// show and check of the program word and record files, and the reading of
// records back into words.
#include "program_view.hpp"

#include <string>

#include "text_format.hpp"
#include "views.hpp"

namespace cvinspect {

namespace {

using dravelot::kProgramRecordSize;
using dravelot::kProgramWordSize;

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
                    Findings& findings) {
    if (!read.at_end || read.tail == 0)
        return;
    findings.problem("length " + decimal(read.length) + " is not a multiple of " + decimal(item) +
                     ": " + decimal(read.tail) + (read.tail == 1 ? " byte" : " bytes") +
                     " at offset " + decimal(read.length - read.tail) + " after the last whole " +
                     std::string(what));
}

}  // namespace

std::optional<WrongAddress> first_wrong_address(std::uint64_t first,
                                                std::span<const unsigned char> records) {
    AddressCursor cursor(first);
    const std::size_t count = records.size() / kProgramRecordSize;
    for (std::size_t i = 0; i < count; ++i, cursor.advance()) {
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
    for (std::size_t i = 0; i < count; ++i) {
        words[i * kProgramWordSize] = records[i * kProgramRecordSize + 3];
        words[i * kProgramWordSize + 1] = records[i * kProgramRecordSize + 2];
    }
    return count * kProgramWordSize;
}

void inspect_words(ByteSource& source, Findings& findings) {
    const Inspection& inspection = findings.inspection();
    findings.view(std::string(inspection.path) + ": program word file\n" + table_heading("word"));
    const ItemsRead read =
        read_items(source, kProgramWordSize, inspection.range,
                   [&](std::span<const unsigned char> words, std::uint64_t number) {
                       if (!findings.showing())
                           return;  // every whole word is sound
                       std::string text;
                       AddressCursor cursor(number);
                       for (std::size_t at = 0; at < words.size();
                            at += kProgramWordSize, ++number, cursor.advance())
                           text +=
                               table_row(number, cursor.address(),
                                         static_cast<unsigned>(words[at]) << 8 | words[at + 1]) +
                               "\n";
                       findings.view(text);
                   });
    trailing_bytes(read, kProgramWordSize, "word", findings);
}

void inspect_records(ByteSource& source, Findings& findings) {
    const Inspection& inspection = findings.inspection();
    findings.view(std::string(inspection.path) + ": program record file\n" +
                  table_heading("record"));
    std::uint64_t wrong = 0;
    const ItemsRead read = read_items(
        source, kProgramRecordSize, inspection.range,
        [&](std::span<const unsigned char> records, std::uint64_t number) {
            if (!findings.showing()) {
                // The quick path of check: only the records that are wrong.
                while (!records.empty()) {
                    const auto bad = first_wrong_address(number, records);
                    if (!bad)
                        return;
                    if (++wrong <= kListedAddresses)
                        findings.problem("record " + decimal(bad->record) + " (offset " +
                                         decimal(bad->record * kProgramRecordSize) + "): address " +
                                         hex4(bad->found) + ", expected " + hex4(bad->expected));
                    const std::uint64_t next = bad->record + 1;
                    records = records.subspan(static_cast<std::size_t>(next - number) *
                                              kProgramRecordSize);
                    number = next;
                }
                return;
            }
            std::string text;
            AddressCursor cursor(number);
            for (std::size_t at = 0; at < records.size();
                 at += kProgramRecordSize, ++number, cursor.advance()) {
                const auto record = records.subspan(at).first<kProgramRecordSize>();
                const unsigned found = record_address(record);
                text += table_row(number, found, record_word(record));
                if (found != cursor.address()) {
                    ++wrong;
                    text += "  wrong address: expected " + where(cursor.address());
                }
                text += '\n';
            }
            findings.view(text);
        });
    if (wrong > (findings.showing() ? 0 : kListedAddresses))
        findings.problem(decimal(wrong) + (wrong == 1 ? " record has" : " records have") +
                         " a wrong address");
    trailing_bytes(read, kProgramRecordSize, "record", findings);
}

}  // namespace cvinspect

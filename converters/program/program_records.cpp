// SPDX-License-Identifier: MIT
#include "program_records.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace dravelot {

namespace {

unsigned address_at(std::span<const unsigned char> records, std::size_t index) {
    return record_address(
        records.subspan(index * kProgramRecordSize).first<kProgramRecordSize>());
}

// The records of one cycle of addresses, each with its address and a zero
// word.
const std::vector<unsigned char>& cycle_records() {
    static const std::vector<unsigned char> records = [] {
        std::vector<unsigned char> bytes(kRecordsPerCycle * kProgramRecordSize);
        AddressCursor cursor(0);
        for (auto at = bytes.begin(); at != bytes.end(); at += kProgramRecordSize, cursor.advance())
            std::ranges::copy(encode_record(cursor.address(), 0), at);
        return bytes;
    }();
    return records;
}

// How many of `records` hold other addresses than `expected`, of the same
// length: eight bytes (two records) at a time, the address bytes of each
// masked out of their difference.
std::uint64_t differing_addresses(std::span<const unsigned char> records,
                                  std::span<const unsigned char> expected) {
    constexpr auto kAddressBytes = encode_record(0xFFFFu, 0);
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    std::memcpy(&first, kAddressBytes.data(), kAddressBytes.size());
    std::memcpy(reinterpret_cast<unsigned char*>(&second) + kAddressBytes.size(),
                kAddressBytes.data(), kAddressBytes.size());
    std::uint64_t wrong = 0;
    std::size_t at = 0;
    for (; at + 8 <= records.size(); at += 8) {
        std::uint64_t found = 0;
        std::uint64_t wanted = 0;
        std::memcpy(&found, records.data() + at, 8);
        std::memcpy(&wanted, expected.data() + at, 8);
        const std::uint64_t differ = found ^ wanted;
        wrong += static_cast<std::uint64_t>((differ & first) != 0) +
                 static_cast<std::uint64_t>((differ & second) != 0);
    }
    if (at < records.size())  // one last record
        wrong += static_cast<std::uint64_t>(address_at(records, at / kProgramRecordSize) !=
                                            address_at(expected, at / kProgramRecordSize));
    return wrong;
}

}  // namespace

std::uint64_t count_wrong_addresses(std::uint64_t first, std::span<const unsigned char> records) {
    const std::vector<unsigned char>& cycle = cycle_records();
    auto place = static_cast<std::size_t>(first % kRecordsPerCycle);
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
    // The quick count over pieces of records, then record by record inside
    // the first piece that has a wrong one: the time grows with the distance
    // to it, so that a caller that goes on after each reads every record a
    // bounded number of times.
    constexpr std::size_t kPieceRecords = 256;
    const std::size_t count = records.size() / kProgramRecordSize;
    std::size_t at = 0;
    for (std::size_t n = 0; at < count; at += n) {
        n = std::min(kPieceRecords, count - at);
        if (!addresses_right(first + at,
                             records.subspan(at * kProgramRecordSize, n * kProgramRecordSize)))
            break;
    }
    AddressCursor cursor(first + at);
    for (std::size_t i = at; i < count; ++i, cursor.advance())
        if (address_at(records, i) != cursor.address())
            return WrongAddress{first + i, address_at(records, i), cursor.address()};
    return std::nullopt;
}

std::size_t words_of_records(std::span<const unsigned char> records,
                             std::span<unsigned char> words) {
    const std::size_t count = records.size() / kProgramRecordSize;
    for (std::size_t i = 0; i < count; ++i) {
        const auto word = word_bytes(record_word(
            records.subspan(i * kProgramRecordSize).first<kProgramRecordSize>()));
        std::memcpy(words.data() + i * kProgramWordSize, word.data(), kProgramWordSize);
    }
    return count * kProgramWordSize;
}

}  // namespace dravelot

// SPDX-License-Identifier: MIT
#include "program_records.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace dravelot {

namespace {

unsigned address_at(std::span<const unsigned char> records, std::size_t index) {
    return record_address(records.subspan(index * kProgramRecordSize).first<kProgramRecordSize>());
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
// length: a record at a time as one 32-bit number, its address bytes masked
// out of the difference, in a loop that the compiler turns into vector
// instructions. Built by GCC for x86-64 Linux, it is made for AVX2 as well,
// and the one the processor can run is chosen at start: measured, check of
// a file of wrong records then keeps within half as much again as reading it.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
__attribute__((target_clones("avx2", "default")))
#endif
std::uint64_t
differing_addresses(std::span<const unsigned char> records,
                    std::span<const unsigned char> expected) {
    constexpr auto kAddressBytes = encode_record(0xFFFFu, 0);
    std::uint32_t mask = 0;
    std::memcpy(&mask, kAddressBytes.data(), sizeof mask);
    std::uint32_t wrong = 0;  // a cycle's records at the most
    for (std::size_t at = 0; at < records.size(); at += kProgramRecordSize) {
        std::uint32_t found = 0;
        std::uint32_t wanted = 0;
        std::memcpy(&found, records.data() + at, sizeof found);
        std::memcpy(&wanted, expected.data() + at, sizeof wanted);
        wrong += ((found ^ wanted) & mask) != 0 ? 1 : 0;
    }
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
    // Each word's two bytes, high byte first, in a loop of fixed strides
    // that the compiler turns into vector instructions.
    constexpr std::size_t kLow = 2 * kRecordWordHalf;
    static_assert(kProgramRecordSize == 4 && kProgramWordSize == 2);
    const std::size_t count = records.size() / kProgramRecordSize;
    const unsigned char* in = records.data();
    unsigned char* out = words.data();
    for (std::size_t i = 0; i < count; ++i) {
        out[2 * i] = in[4 * i + kLow + 1];
        out[2 * i + 1] = in[4 * i + kLow];
    }
    return count * kProgramWordSize;
}

}  // namespace dravelot

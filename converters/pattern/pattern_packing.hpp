// SPDX-License-Identifier: MIT
// Pattern packing: a raw pattern file spends one byte on each dot; the packed
// pattern file holds eight dots to the byte. The raw file comes in blocks of
// 56 records of 11 bytes; the first 49 records of a block are packed, one byte
// each, and the last 7 are passed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace lumbrisoke {

inline constexpr std::size_t kPatternRecordSize = 11;
inline constexpr std::size_t kPackedRecordsPerBlock = 49;
inline constexpr std::size_t kSkippedRecordsPerBlock = 7;
inline constexpr std::size_t kRecordsPerBlock = kPackedRecordsPerBlock + kSkippedRecordsPerBlock;
inline constexpr std::size_t kPatternBlockSize = kRecordsPerBlock * kPatternRecordSize;
static_assert(kSkippedRecordsPerBlock * kPatternRecordSize == 77);
static_assert(kRecordsPerBlock == 56 && kPatternBlockSize == 616);
// A record's eight dots are its bytes 3 to 10; bytes 0 to 2 are not used.
inline constexpr std::size_t kFirstDotByte = 3;
inline constexpr std::size_t kUnusedBytes = kFirstDotByte;
inline constexpr std::size_t kDotsPerRecord = kPatternRecordSize - kFirstDotByte;
static_assert(kDotsPerRecord == 8);

// lumbrisoke's chunk function: packs the raw bytes `raw`, which start at a
// block boundary, into `packed` and returns the number of packed bytes: 49
// per whole block, and for a last, incomplete block one per whole record
// among its first 49. A trailing partial record is dropped. `packed` has room
// for 49 bytes per started block. The offset does not matter, since every
// chunk starts at a block boundary. It packs sixteen records at once, in
// plain C++ that the compiler turns into the processor's vector instructions.
std::size_t pack_patterns(std::uint64_t offset, std::span<const unsigned char> raw,
                          std::span<unsigned char> packed);

// Packs the eight dot bytes of one record (bytes 3 to 10; bytes 0 to 2 are
// not used): byte 3 goes to bit 7, byte 10 to bit 0, and a bit is 1 when its
// byte is not 0.
constexpr unsigned char
pack_pattern_record(std::span<const unsigned char, kPatternRecordSize> record) {
    unsigned packed = 0;
    for (std::size_t i = kFirstDotByte; i < kPatternRecordSize; ++i)
        packed = (packed << 1) | (record[i] != 0 ? 1u : 0u);
    return static_cast<unsigned char>(packed);
}

// The length of the packed pattern file that a raw pattern file of
// `raw_length` bytes gives: 49 bytes per whole block, and one per whole
// record among the first 49 of a last, incomplete block.
constexpr std::uint64_t packed_length(std::uint64_t raw_length) {
    const std::uint64_t last_records = (raw_length % kPatternBlockSize) / kPatternRecordSize;
    return kPackedRecordsPerBlock * (raw_length / kPatternBlockSize) +
           (last_records < kPackedRecordsPerBlock ? last_records : kPackedRecordsPerBlock);
}
static_assert(packed_length(kPatternBlockSize - 1) == kPackedRecordsPerBlock);
static_assert(packed_length(kPackedRecordsPerBlock * kPatternRecordSize - 1) ==
              kPackedRecordsPerBlock - 1);

// The inverse of packing, for a reader of packed files: the length of the
// raw pattern file whose records are `packed_length` rows, 49 records and 7
// passed-over ones to each whole block, a partial last block ending after
// its records; and that file, written into `raw` (of that length): each
// row's dots as 0 or 1 in bytes 3 to 10, every other byte zero.
constexpr std::uint64_t raw_length(std::uint64_t packed_length) {
    return packed_length / kPackedRecordsPerBlock * kPatternBlockSize +
           packed_length % kPackedRecordsPerBlock * kPatternRecordSize;
}
void unpack_patterns(std::span<const unsigned char> packed, std::span<unsigned char> raw);

}  // namespace lumbrisoke

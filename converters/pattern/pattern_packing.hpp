// Pattern packing: a raw pattern file spends one byte on each dot; the packed
// pattern file holds eight dots to the byte. The raw file comes in blocks of
// 56 records of 11 bytes; the first 49 records of a block are packed, one byte
// each, and the last 7 are passed over.
#pragma once

#include <cstddef>
#include <cstdio>
#include <span>

#include "converter_frame.hpp"

inline constexpr std::size_t kPatternRecordSize = 11;
inline constexpr int kPackedRecordsPerBlock = 49;
inline constexpr int kSkippedRecordsPerBlock = 7;
inline constexpr long kSkippedBytesPerBlock = kSkippedRecordsPerBlock * kPatternRecordSize;
static_assert(kSkippedBytesPerBlock == 77);
static_assert((kPackedRecordsPerBlock + kSkippedRecordsPerBlock) * kPatternRecordSize == 616);

// Packs the eight dot bytes of one record (bytes 3 to 10; bytes 0 to 2 are
// not used): byte 3 goes to bit 7, byte 10 to bit 0, and a bit is 1 when its
// byte is not 0.
constexpr unsigned char pack_pattern_record(std::span<const unsigned char, kPatternRecordSize> record)
{
    unsigned packed = 0;
    for (std::size_t i = 3; i < kPatternRecordSize; ++i)
        packed = (packed << 1) | (record[i] != 0 ? 1u : 0u);
    return static_cast<unsigned char>(packed);
}

// The conversion routine of lumbrisoke: one read of one record and one write of
// one byte per packed record, until the input ends or a read or write fails.
ConversionEnd pack_patterns(std::FILE* input, std::FILE* output);

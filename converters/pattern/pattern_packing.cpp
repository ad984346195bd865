// SPDX-License-Identifier: MIT
#include "pattern_packing.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define LUMBRISOKE_HAVE_SSE2 1
#endif

namespace lumbrisoke {

namespace {

// The eight dot bytes at `dots` as one word, the first byte in the low 8 bits
// whatever the machine's byte order.
std::uint64_t load_dots(const unsigned char* dots) {
    std::uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&word, dots, sizeof word);
    } else {
        for (std::size_t i = 0; i < kDotsPerRecord; ++i)
            word |= std::uint64_t{dots[i]} << (8 * i);
    }
    return word;
}

// Packs eight dot bytes given as a word (the first dot in the low byte): the
// first dot goes to bit 7, the last to bit 0.
constexpr unsigned char pack_dot_word(std::uint64_t word) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    // Bit 7 of each byte becomes 1 exactly when the byte is not 0: the low
    // seven bits plus 0x7F carry into bit 7 when any of them is set, and no
    // sum leaves its byte; bit 7 itself comes in through the or.
    const std::uint64_t set = (((word & kLow7) + kLow7) | word) & ~kLow7;
    // One bit per byte, at bit 8k for dot k. The multiplier moves dot k to bit
    // 63 - k; every other product lands on a bit of its own below bit 56 or
    // beyond bit 63, so nothing carries into the top byte.
    constexpr std::uint64_t kGather = 0x8040201008040201ull;
    return static_cast<unsigned char>(((set >> 7) * kGather) >> 56);
}

// The word form gives the same byte as the byte-by-byte form.
constexpr bool pack_dot_word_matches_record_packing() {
    for (unsigned value = 0; value < 256; ++value) {
        for (std::size_t dot = 0; dot < kDotsPerRecord; ++dot) {
            std::array<unsigned char, kPatternRecordSize> record{};
            record[kFirstDotByte + dot] = static_cast<unsigned char>(value);
            const std::uint64_t word = std::uint64_t{value} << (8 * dot);
            if (pack_dot_word(word) != pack_pattern_record(record))
                return false;
        }
    }
    return true;
}
static_assert(pack_dot_word_matches_record_packing());

// Packs `count` consecutive records from `raw` into `packed`, one at a time.
void pack_records_portable(const unsigned char* raw, std::size_t count, unsigned char* packed) {
    for (std::size_t r = 0; r < count; ++r)
        packed[r] = pack_dot_word(load_dots(raw + r * kPatternRecordSize + kFirstDotByte));
}

#ifdef LUMBRISOKE_HAVE_SSE2
// The packed bytes of two records whose dots start at `a` and `b`, in the low
// 16 bits of each 64-bit half: the 16 dot bytes are compared with 0 at once,
// each non-zero one stands for its bit's weight (128 for the first dot down to
// 1 for the last), and the sum of absolute differences adds up each half.
__m128i pack_two(const unsigned char* a, const unsigned char* b) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights =
        _mm_setr_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
    const __m128i dots = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)));
    return _mm_sad_epu8(_mm_andnot_si128(_mm_cmpeq_epi8(dots, zero), weights), zero);
}

// The packed bytes of four records from the first one's dots at `dots`, one
// in each 32-bit lane, in order.
__m128i pack_four(const unsigned char* dots) {
    const __m128i even = pack_two(dots, dots + 2 * kPatternRecordSize);
    const __m128i odd = pack_two(dots + kPatternRecordSize, dots + 3 * kPatternRecordSize);
    return _mm_or_si128(even, _mm_slli_si128(odd, 4));
}

// Packs `count` consecutive records from `raw` into `packed`, sixteen at a
// time; the rest one at a time in the portable form.
void pack_records_sse2(const unsigned char* raw, std::size_t count, unsigned char* packed) {
    constexpr std::size_t kAtOnce = 16;
    std::size_t r = 0;
    for (; r + kAtOnce <= count; r += kAtOnce) {
        const unsigned char* dots = raw + r * kPatternRecordSize + kFirstDotByte;
        const __m128i first =
            _mm_packs_epi32(pack_four(dots), pack_four(dots + 4 * kPatternRecordSize));
        const __m128i second = _mm_packs_epi32(pack_four(dots + 8 * kPatternRecordSize),
                                               pack_four(dots + 12 * kPatternRecordSize));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(packed + r), _mm_packus_epi16(first, second));
    }
    pack_records_portable(raw + r * kPatternRecordSize, count - r, packed + r);
}
#endif

// Packs the first 49 whole records of each block with `pack_records`.
template <typename PackRecords>
std::size_t pack_blocks(std::span<const unsigned char> raw, std::span<unsigned char> packed,
                        PackRecords pack_records) {
    std::size_t packed_so_far = 0;
    for (std::size_t block = 0; block < raw.size(); block += kPatternBlockSize) {
        const std::size_t whole_records = (raw.size() - block) / kPatternRecordSize;
        const std::size_t records = std::min(whole_records, kPackedRecordsPerBlock);
        // The block's records and their packed bytes, cut once per block;
        // the kernels work on raw pointers.
        const auto in = raw.subspan(block, records * kPatternRecordSize);
        const auto out = packed.subspan(packed_so_far, records);
        pack_records(in.data(), records, out.data());
        packed_so_far += records;
    }
    return packed_so_far;
}

}  // namespace

std::size_t pack_pattern_blocks_portable(std::span<const unsigned char> raw,
                                         std::span<unsigned char> packed) {
    return pack_blocks(raw, packed, pack_records_portable);
}

std::size_t pack_patterns(std::uint64_t /*offset*/, std::span<const unsigned char> raw,
                          std::span<unsigned char> packed) {
#ifdef LUMBRISOKE_HAVE_SSE2
    return pack_blocks(raw, packed, pack_records_sse2);
#else
    return pack_blocks(raw, packed, pack_records_portable);
#endif
}

}  // namespace lumbrisoke

// SPDX-License-Identifier: MIT
#include "pattern_packing.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace lumbrisoke {

namespace {

// Sixteen bytes as one value, seen as bytes or as wider lanes. Written with
// the compiler's vector extension, so that the same code becomes SSE2 on
// x86-64, NEON on arm64 and plain integer code where there is no vector unit.
typedef std::uint8_t Bytes __attribute__((vector_size(16)));
typedef std::uint16_t Lanes16 __attribute__((vector_size(16)));
typedef std::uint32_t Lanes32 __attribute__((vector_size(16)));
typedef std::uint64_t Lanes64 __attribute__((vector_size(16)));

// Records packed at once: two to a vector, eight vectors.
constexpr std::size_t kRecordsAtOnce = 16;
constexpr std::size_t kHalf = kRecordsAtOnce / 2;

// Folds each pair of neighbouring halves of the lanes of `Lanes` (each half
// `kHalfBits` wide) into one: the first half of each lane of `into` becomes
// the or of both halves of that lane, and the second half the or of both
// halves of the same lane of `next`. "First" is in memory order, whatever the
// machine's byte order. Vectors go by reference, so that no function passes
// one by value on a build without a vector unit.
template <typename Lanes, unsigned kHalfBits>
void fold_halves(Bytes& into, const Bytes& next) {
    using Lane = std::remove_cvref_t<decltype(Lanes{}[0])>;
    constexpr bool kLittle = std::endian::native == std::endian::little;
    constexpr Lane kLowHalf = static_cast<Lane>((std::uint64_t{1} << kHalfBits) - 1);
    constexpr Lane kFirstHalf = kLittle ? kLowHalf : static_cast<Lane>(~kLowHalf);
    const Lanes a = reinterpret_cast<Lanes>(into);
    const Lanes b = reinterpret_cast<Lanes>(next);
    Lanes first;
    Lanes second;
    if constexpr (kLittle) {
        first = a | (a >> kHalfBits);
        second = b | (b << kHalfBits);
    } else {
        first = a | (a << kHalfBits);
        second = b | (b >> kHalfBits);
    }
    into =
        reinterpret_cast<Bytes>((first & kFirstHalf) | (second & static_cast<Lane>(~kFirstHalf)));
}

// The eight dot bytes at `dots` as one 64-bit lane, in memory order.
std::uint64_t load_dots(const unsigned char* dots) {
    std::uint64_t lane;
    std::memcpy(&lane, dots, sizeof lane);
    return lane;
}

// The bits of records k and k + 8 of the 16 at `raw`: record k's dots in the
// first half, record k + 8's in the second, each dot byte that is not 0
// replaced by its bit (128 for the first dot down to 1 for the last), 0
// otherwise.
void dot_bits(Bytes& bits, const unsigned char* raw, std::size_t k) {
    const Bytes weights = {128, 64, 32, 16, 8, 4, 2, 1, 128, 64, 32, 16, 8, 4, 2, 1};
    const Lanes64 dots = {load_dots(raw + k * kPatternRecordSize + kFirstDotByte),
                          load_dots(raw + (k + kHalf) * kPatternRecordSize + kFirstDotByte)};
    bits = ~reinterpret_cast<Bytes>(reinterpret_cast<Bytes>(dots) == 0) & weights;
}

// Packs the 16 records at `raw` into `packed`: the bits of each pair of
// records k and k + 8, then three rounds of folding or the eight bytes of
// each half together and leave record k's byte at place k.
void pack_sixteen(const unsigned char* raw, unsigned char* packed) {
    Bytes b[kHalf];
    for (std::size_t k = 0; k < kHalf; ++k)
        dot_bits(b[k], raw, k);
    fold_halves<Lanes16, 8>(b[0], b[1]);
    fold_halves<Lanes16, 8>(b[2], b[3]);
    fold_halves<Lanes16, 8>(b[4], b[5]);
    fold_halves<Lanes16, 8>(b[6], b[7]);
    fold_halves<Lanes32, 16>(b[0], b[2]);
    fold_halves<Lanes32, 16>(b[4], b[6]);
    fold_halves<Lanes64, 32>(b[0], b[4]);
    std::memcpy(packed, &b[0], kRecordsAtOnce);
}

// The records of a chunk that are not part of a run of sixteen within their
// block (the last of each whole block, and those at the end of a short one),
// gathered from block to block and packed sixteen at a time.
class Stragglers {
public:
    // Takes the record at `record`, whose packed byte goes to `target`.
    void add(const unsigned char* record, unsigned char* target) {
        std::memcpy(records_ + count_ * kPatternRecordSize + kFirstDotByte, record + kFirstDotByte,
                    kDotsPerRecord);
        targets_[count_++] = target;
        if (count_ == kRecordsAtOnce)
            pack();
    }

    // Packs the records taken since the last time.
    void pack() {
        unsigned char packed[kRecordsAtOnce];
        pack_sixteen(records_, packed);
        for (std::size_t r = 0; r < count_; ++r)
            *targets_[r] = packed[r];
        count_ = 0;
    }

private:
    unsigned char records_[kRecordsAtOnce * kPatternRecordSize] = {};
    unsigned char* targets_[kRecordsAtOnce] = {};
    std::size_t count_ = 0;
};

}  // namespace

std::size_t pack_patterns(std::uint64_t /*offset*/, std::span<const unsigned char> raw,
                          std::span<unsigned char> packed) {
    Stragglers stragglers;
    std::size_t packed_so_far = 0;
    for (std::size_t block = 0; block < raw.size(); block += kPatternBlockSize) {
        const std::size_t whole_records = (raw.size() - block) / kPatternRecordSize;
        const std::size_t records = std::min(whole_records, kPackedRecordsPerBlock);
        // The block's records and their packed bytes, cut once per block;
        // the kernel works on raw pointers.
        const unsigned char* in = raw.subspan(block, records * kPatternRecordSize).data();
        unsigned char* out = packed.subspan(packed_so_far, records).data();
        std::size_t r = 0;
        for (; r + kRecordsAtOnce <= records; r += kRecordsAtOnce)
            pack_sixteen(in + r * kPatternRecordSize, out + r);
        for (; r < records; ++r)
            stragglers.add(in + r * kPatternRecordSize, out + r);
        packed_so_far += records;
    }
    stragglers.pack();
    return packed_so_far;
}

void unpack_patterns(std::span<const unsigned char> packed, std::span<unsigned char> raw) {
    std::fill(raw.begin(), raw.end(), 0);
    for (std::size_t index = 0; index < packed.size(); ++index) {
        unsigned char* record = raw.data() + raw_length(index);
        for (std::size_t dot = 0; dot < kDotsPerRecord; ++dot)
            record[kFirstDotByte + dot] = (packed[index] >> (kDotsPerRecord - 1 - dot)) & 1u;
    }
}

}  // namespace lumbrisoke

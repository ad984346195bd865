// SPDX-License-Identifier: MIT
#include "program_addressing.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define DRAVELOT_HAVE_SSE2 1
// The sixteen-record form is compiled for AVX2 on its own (g++ and clang's
// target attribute), so the build still runs on any x86 processor and the
// form is chosen at run time. Not on Windows, where g++ does not keep the
// stack aligned for 32-byte registers.
#if defined(__GNUC__) && !defined(_WIN32)
#include <immintrin.h>
#define DRAVELOT_HAVE_AVX2 1
#endif
#endif

namespace dravelot {

namespace {

// The table holds each step value 0 to 126 once, in the order of next_step,
// and the page ends where the step comes back to 0.
constexpr bool step_sequence_is_one_period() {
    bool seen[128] = {};
    for (std::size_t place = 0; place < kWordsPerPage; ++place) {
        const std::uint8_t step = kStepSequence[place];
        if (step > 126 || seen[step])
            return false;
        seen[step] = true;
        const std::uint8_t next = place + 1 < kWordsPerPage ? kStepSequence[place + 1] : 0;
        if (next_step(step) != next)
            return false;
    }
    return kStepSequence[0] == 0;
}

static_assert(step_sequence_is_one_period());
static_assert(kStepSequence[kWordsPerPage - 1] == 64);  // the last step of a page
static_assert(next_step(127) == 127);                   // never reached from 0

// Stores `value` low byte first. On a little-endian machine that is how it
// lies in memory, and one 4-byte copy is much quicker than four byte stores,
// which g++ turns into slow vector code.
void store_low_byte_first(std::uint32_t value, unsigned char* out) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &value, sizeof value);
    } else {
        for (std::size_t b = 0; b < sizeof value; ++b)
            out[b] = static_cast<unsigned char>(value >> (8 * b));
    }
}

// The steps of a page and the next page's first, 128 in all: a whole page
// written in one run of a power-of-two length leaves no remainder for the
// vector loop to handle one word at a time.
constexpr std::array<std::uint8_t, kWordsPerPage + 1> kPaddedSteps = [] {
    std::array<std::uint8_t, kWordsPerPage + 1> steps{};
    std::copy(kStepSequence.begin(), kStepSequence.end(), steps.begin());
    return steps;
}();
static_assert(kPaddedSteps[kWordsPerPage] == next_step(kStepSequence[kWordsPerPage - 1]));

// The records of `run` words at `in` on page `page`, their steps in `steps`.
void address_run(const std::uint8_t* steps, std::uint8_t page, const unsigned char* in,
                 unsigned char* out, std::size_t run) {
    for (std::size_t k = 0; k < run; ++k) {
        const AddressCounter at{steps[k], page};
        const std::span<const unsigned char, kProgramWordSize> word(in + k * kProgramWordSize,
                                                                    kProgramWordSize);
        store_low_byte_first(program_record_value(at, word), out + k * kProgramRecordSize);
    }
}

#ifdef DRAVELOT_HAVE_SSE2
// Eight or sixteen words at a time: each row of places from any place of a
// page finds its addresses here, those past the page's end as the next page's
// (128 more); the page's own number is added, and the mask keeps it modulo
// 256.
constexpr std::size_t kWordsAtOnceSse2 = 8;
constexpr std::size_t kWordsAtOnceAvx2 = 16;
constexpr std::size_t kPlaceRows = kWordsPerPage + kWordsAtOnceAvx2 - 1;
constexpr std::array<std::uint16_t, kPlaceRows> kPlaceAddresses = [] {
    std::array<std::uint16_t, kPlaceRows> addresses{};
    for (std::size_t place = 0; place < addresses.size(); ++place)
        addresses[place] =
            place < kWordsPerPage
                ? kStepSequence[place]
                : static_cast<std::uint16_t>(128 + kStepSequence[place - kWordsPerPage]);
    return addresses;
}();
static_assert(kPlaceAddresses[kWordsPerPage] == 128 + kStepSequence[0]);
static_assert(kPlaceAddresses[kPlaceRows - 1] == 128 + kStepSequence[kWordsAtOnceAvx2 - 2]);
constexpr unsigned kAddressMask = 0x7FFF;  // page 256 is page 0 again

// Where the next row of words starts: its place within its page, which is
// where its addresses start in kPlaceAddresses, and the page's number.
struct RowCursor {
    std::size_t place;
    unsigned page;

    explicit RowCursor(std::uint64_t first)
        : place(first % kWordsPerPage), page(address_of_word(first).page) {}

    // What the page adds to each address of the row.
    short page_address() const { return static_cast<short>(page * 128); }

    // On to the row `words` further on, at most one page away.
    void advance(std::size_t words) {
        place += words;
        if (place >= kWordsPerPage) {
            place -= kWordsPerPage;
            page = (page + 1) % 256;
        }
    }
};

// The chunk function eight words at a time: the words' bytes swapped into
// low-byte-first order and interleaved with their addresses, which is the
// records' byte order on this (little-endian) machine. The last words, fewer
// than eight, go the portable way.
std::size_t address_words_sse2(std::uint64_t offset, std::span<const unsigned char> words,
                               std::span<unsigned char> records) {
    const std::size_t count = words.size() / kProgramWordSize;
    RowCursor row(offset / kProgramWordSize);
    const __m128i mask = _mm_set1_epi16(static_cast<short>(kAddressMask));
    std::size_t i = 0;
    for (; i + kWordsAtOnceSse2 <= count; i += kWordsAtOnceSse2) {
        const __m128i in =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(words.data() + i * kProgramWordSize));
        const __m128i values = _mm_or_si128(_mm_slli_epi16(in, 8), _mm_srli_epi16(in, 8));
        const __m128i places =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPlaceAddresses.data() + row.place));
        const __m128i addresses =
            _mm_and_si128(_mm_add_epi16(places, _mm_set1_epi16(row.page_address())), mask);
        auto* out = reinterpret_cast<__m128i*>(records.data() + i * kProgramRecordSize);
        _mm_storeu_si128(out, _mm_unpacklo_epi16(addresses, values));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(addresses, values));
        row.advance(kWordsAtOnceSse2);
    }
    return i * kProgramRecordSize +
           address_program_words_portable(offset + i * kProgramWordSize,
                                          words.subspan(i * kProgramWordSize),
                                          records.subspan(i * kProgramRecordSize));
}

#ifdef DRAVELOT_HAVE_AVX2
// The same sixteen words at a time. AVX2 interleaves within each 16-byte half
// of a register, so the halves of the two interleaved registers are put back
// in order before they are stored. The last words, fewer than sixteen, go the
// eight-record way.
__attribute__((target("avx2"))) std::size_t address_words_avx2(std::uint64_t offset,
                                                               std::span<const unsigned char> words,
                                                               std::span<unsigned char> records) {
    const std::size_t count = words.size() / kProgramWordSize;
    RowCursor row(offset / kProgramWordSize);
    const __m256i mask = _mm256_set1_epi16(static_cast<short>(kAddressMask));
    std::size_t i = 0;
    for (; i + kWordsAtOnceAvx2 <= count; i += kWordsAtOnceAvx2) {
        const __m256i in = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(words.data() + i * kProgramWordSize));
        const __m256i values = _mm256_or_si256(_mm256_slli_epi16(in, 8), _mm256_srli_epi16(in, 8));
        const __m256i places = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(kPlaceAddresses.data() + row.place));
        const __m256i addresses =
            _mm256_and_si256(_mm256_add_epi16(places, _mm256_set1_epi16(row.page_address())), mask);
        const __m256i low = _mm256_unpacklo_epi16(addresses, values);   // words 0-3, 8-11
        const __m256i high = _mm256_unpackhi_epi16(addresses, values);  // words 4-7, 12-15
        auto* out = reinterpret_cast<__m256i*>(records.data() + i * kProgramRecordSize);
        _mm256_storeu_si256(out, _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(low, high, 0x31));
        row.advance(kWordsAtOnceAvx2);
    }
    return i * kProgramRecordSize + address_words_sse2(offset + i * kProgramWordSize,
                                                       words.subspan(i * kProgramWordSize),
                                                       records.subspan(i * kProgramRecordSize));
}

bool processor_has_avx2() {
    return __builtin_cpu_supports("avx2") != 0;
}
#endif
#endif

}  // namespace

std::size_t address_program_words(std::uint64_t offset, std::span<const unsigned char> words,
                                  std::span<unsigned char> records) {
    // Chosen on the first chunk: the last form in the list that runs here.
    static const converters::ChunkFunction widest = [] {
        converters::ChunkFunction chosen = address_program_words_portable;
        for (const AddressingForm& form : fast_addressing_forms())
            if (form.runs_here())
                chosen = form.address;
        return chosen;
    }();
    return widest(offset, words, records);
}

// From the narrowest to the widest.
std::span<const AddressingForm> fast_addressing_forms() {
#ifdef DRAVELOT_HAVE_SSE2
    static constexpr AddressingForm kForms[] = {
        {"eight records at once (SSE2)", address_words_sse2, runs_on_every_processor},
#ifdef DRAVELOT_HAVE_AVX2
        {"sixteen records at once (AVX2)", address_words_avx2, processor_has_avx2},
#endif
    };
    return kForms;
#else
    return {};
#endif
}

std::size_t address_program_words_portable(std::uint64_t offset,
                                           std::span<const unsigned char> words,
                                           std::span<unsigned char> records) {
    const std::uint64_t first = offset / kProgramWordSize;
    const std::size_t count = words.size() / kProgramWordSize;
    // Page by page: within a page only the step changes, and it is read from
    // the table in order, so no word waits for the one before it and the
    // inner loop vectorises.
    for (std::size_t i = 0; i < count;) {
        const std::size_t place = (first + i) % kWordsPerPage;
        const std::size_t run = std::min(count - i, kWordsPerPage - place);
        const std::uint8_t page = address_of_word(first + i).page;
        const unsigned char* in = words.subspan(i * kProgramWordSize).data();
        unsigned char* out = records.subspan(i * kProgramRecordSize).data();
        if (place == 0 && i + kWordsPerPage < count) {
            // A whole page with a word after it: 128 records. The last one is
            // the next word's with this page's number, and the next page
            // overwrites it before the chunk goes out.
            address_run(kPaddedSteps.data(), page, in, out, kPaddedSteps.size());
        } else {
            address_run(&kStepSequence[place], page, in, out, run);
        }
        i += run;
    }
    return count * kProgramRecordSize;
}

}  // namespace dravelot

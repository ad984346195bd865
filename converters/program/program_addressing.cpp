// SPDX-License-Identifier: MIT
#include "program_addressing.hpp"

#include <array>
#include <bit>
#include <cstring>

namespace dravelot {

namespace {

// The table holds each step value 0 to 126 once, in the order of next_step,
// and the page ends where the step comes back to 0.
constexpr bool step_sequence_is_one_period() {
    bool seen[kAddressesPerPage] = {};
    for (std::size_t place = 0; place < kWordsPerPage; ++place) {
        const std::uint8_t step = kStepSequence[place];
        if (step >= kStepMask || seen[step])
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

// Eight 16-bit lanes and four 32-bit ones, written with the compiler's vector
// extension, so that the same code becomes SSE2 on x86-64, NEON on arm64 and
// plain integer code where there is no vector unit. Vectors go by reference,
// so that no function passes one by value on a build without a vector unit.
typedef std::uint16_t Lanes16 __attribute__((vector_size(16)));
typedef std::uint32_t Lanes32 __attribute__((vector_size(16)));

// Words addressed at once: one vector of them.
constexpr std::size_t kWordsAtOnce = sizeof(Lanes16) / kProgramWordSize;
// The rows of addresses: one for each place a row can start at in a page,
// reaching up to kWordsAtOnce - 1 places into the next page.
constexpr std::size_t kPlaceRows = kWordsPerPage + kWordsAtOnce - 1;

// The addresses of a row of words that starts at any place of page 0: the
// page's own and, past its end, the next page's. A row on page p adds the
// address of page p, and the mask keeps the page modulo 256.
constexpr std::array<std::uint16_t, kPlaceRows> place_addresses() {
    std::array<std::uint16_t, kPlaceRows> addresses{};
    for (std::size_t place = 0; place < addresses.size(); ++place)
        addresses[place] = static_cast<std::uint16_t>(
            place < kWordsPerPage ? address_of({kStepSequence[place], 0})
                                  : address_of({kStepSequence[place - kWordsPerPage], 1}));
    return addresses;
}
constexpr std::array<std::uint16_t, kPlaceRows> kPlaceAddresses = place_addresses();
static_assert(kPlaceAddresses[kWordsPerPage] == kAddressesPerPage + kStepSequence[0]);
constexpr std::uint16_t kAddressMask = kPages * kAddressesPerPage - 1;  // page 256 is page 0

// Where the next row of words starts: its place within its page, which is
// where its addresses start in kPlaceAddresses, and what its page adds to
// each of them (the page's first address in every lane; the mask drops what
// lies beyond page 255).
struct RowCursor {
    std::size_t place;
    Lanes16 page_address;

    explicit RowCursor(std::uint64_t first) : place(first % kWordsPerPage), page_address{} {
        page_address += static_cast<std::uint16_t>(address_of({0, address_of_word(first).page}));
    }

    // On to the next row, at most one page away.
    void advance() {
        place += kWordsAtOnce;
        if (place >= kWordsPerPage) {
            place -= kWordsPerPage;
            page_address += static_cast<std::uint16_t>(kAddressesPerPage);
        }
    }
};

// Lanes kFirst to kFirst + 3 of `lanes`, widened to 32 bits.
template <int kFirst>
void widen_lanes(Lanes32& wide, const Lanes16& lanes) {
    wide = __builtin_convertvector(
        __builtin_shufflevector(lanes, lanes, kFirst, kFirst + 1, kFirst + 2, kFirst + 3), Lanes32);
}

// Four records from lanes kFirst to kFirst + 3 of the addresses and the
// words' values, stored low byte first at `records`.
template <int kFirst>
void store_records(unsigned char* records, const Lanes16& addresses, const Lanes16& values) {
    Lanes32 address;
    Lanes32 value;
    widen_lanes<kFirst>(address, addresses);
    widen_lanes<kFirst>(value, values);
    Lanes32 built;
    build_record(built, address, value);
    if constexpr (std::endian::native == std::endian::big)
        built =
            (built << 24) | ((built << 8) & 0xFF0000u) | ((built >> 8) & 0xFF00u) | (built >> 24);
    std::memcpy(records, &built, sizeof built);
}

// The records of the eight words at `words`, in the row at `row`.
void address_eight(const unsigned char* words, const RowCursor& row, unsigned char* records) {
    Lanes16 in;
    std::memcpy(&in, words, sizeof in);
    // The words' values: a word file holds them high byte first.
    Lanes16 values;
    if constexpr (std::endian::native == std::endian::little)
        values = (in << 8) | (in >> 8);
    else
        values = in;
    Lanes16 addresses;
    std::memcpy(&addresses, &kPlaceAddresses[row.place], sizeof addresses);
    addresses = (addresses + row.page_address) & kAddressMask;
    store_records<0>(records, addresses, values);
    store_records<kWordsAtOnce / 2>(records + sizeof(Lanes32), addresses, values);
}

}  // namespace

std::size_t address_program_words(std::uint64_t offset, std::span<const unsigned char> words,
                                  std::span<unsigned char> records) {
    const std::size_t count = words.size() / kProgramWordSize;
    RowCursor row(offset / kProgramWordSize);
    std::size_t i = 0;
    for (; i + kWordsAtOnce <= count; i += kWordsAtOnce) {
        address_eight(words.subspan(i * kProgramWordSize).data(), row,
                      records.subspan(i * kProgramRecordSize).data());
        row.advance();
    }
    // The last words, fewer than eight, from a copy padded with zeros.
    const std::size_t rest = count - i;
    if (rest > 0) {
        unsigned char padded[kWordsAtOnce * kProgramWordSize] = {};
        unsigned char built[kWordsAtOnce * kProgramRecordSize];
        std::memcpy(padded, words.subspan(i * kProgramWordSize).data(), rest * kProgramWordSize);
        address_eight(padded, row, built);
        std::memcpy(records.subspan(i * kProgramRecordSize).data(), built,
                    rest * kProgramRecordSize);
    }
    return count * kProgramRecordSize;
}

}  // namespace dravelot

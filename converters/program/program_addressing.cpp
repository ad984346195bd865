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

// Eight 16-bit lanes, written with the compiler's vector extension, so that
// the same code becomes SSE2 on x86-64, NEON on arm64 and plain integer code
// where there is no vector unit.
typedef std::uint16_t Lanes16 __attribute__((vector_size(16)));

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

// The lanes of `lanes` with each one's bytes low byte first, as a record
// holds them.
void low_byte_first(Lanes16& lanes) {
    if constexpr (std::endian::native == std::endian::big)
        lanes = (lanes << 8) | (lanes >> 8);
}

// For lane `lane` of four records from the row's record `first` on, the
// lane that the shuffle below takes from its two vectors: the address of its
// record (lanes 0 to 7) or the word's value (8 to 15), by the record's
// halves.
constexpr int record_lane(int first, int lane) {
    const int record = first + lane / 2;
    return static_cast<std::size_t>(lane % 2) == kRecordAddressHalf
               ? record
               : static_cast<int>(kWordsAtOnce) + record;
}

// The records of the eight words at `words`, in the row at `row`.
void address_eight(const unsigned char* words, const RowCursor& row, unsigned char* records) {
    Lanes16 values;
    std::memcpy(&values, words, sizeof values);
    // The words' values: a word file holds them high byte first.
    if constexpr (std::endian::native == std::endian::little)
        values = (values << 8) | (values >> 8);
    Lanes16 addresses;
    std::memcpy(&addresses, &kPlaceAddresses[row.place], sizeof addresses);
    addresses = (addresses + row.page_address) & kAddressMask;
    low_byte_first(values);
    low_byte_first(addresses);
    const Lanes16 first =
        __builtin_shufflevector(addresses, values, record_lane(0, 0), record_lane(0, 1),
                                record_lane(0, 2), record_lane(0, 3), record_lane(0, 4),
                                record_lane(0, 5), record_lane(0, 6), record_lane(0, 7));
    const Lanes16 second =
        __builtin_shufflevector(addresses, values, record_lane(4, 0), record_lane(4, 1),
                                record_lane(4, 2), record_lane(4, 3), record_lane(4, 4),
                                record_lane(4, 5), record_lane(4, 6), record_lane(4, 7));
    std::memcpy(records, &first, sizeof first);
    std::memcpy(records + sizeof first, &second, sizeof second);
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

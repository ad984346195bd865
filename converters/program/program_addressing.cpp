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
// page's own and, past its end, the next page's (128 more). A row on page p
// adds p x 128, and the mask keeps the page modulo 256.
constexpr std::array<std::uint16_t, kPlaceRows> place_addresses() {
    std::array<std::uint16_t, kPlaceRows> addresses{};
    for (std::size_t place = 0; place < addresses.size(); ++place)
        addresses[place] =
            place < kWordsPerPage
                ? kStepSequence[place]
                : static_cast<std::uint16_t>(128 + kStepSequence[place - kWordsPerPage]);
    return addresses;
}
constexpr std::array<std::uint16_t, kPlaceRows> kPlaceAddresses = place_addresses();
static_assert(kPlaceAddresses[kWordsPerPage] == 128 + kStepSequence[0]);
constexpr std::uint16_t kAddressMask = 0x7FFF;  // page 256 is page 0 again

// Where the next row of words starts: its place within its page, which is
// where its addresses start in kPlaceAddresses, and what its page adds to
// each of them (page x 128 in every lane; the mask drops what lies beyond
// page 255).
struct RowCursor {
    std::size_t place;
    Lanes16 page_address;

    explicit RowCursor(std::uint64_t first) : place(first % kWordsPerPage), page_address{} {
        page_address += static_cast<std::uint16_t>(address_of_word(first).page * 128u);
    }

    // On to the next row, at most one page away.
    void advance() {
        place += kWordsAtOnce;
        if (place >= kWordsPerPage) {
            place -= kWordsPerPage;
            page_address += std::uint16_t{128};
        }
    }
};

// The records of the eight words at `words`, in the row at `row`: each
// word's two bytes swapped into low-byte-first order, and its address,
// stored low byte first, before it.
void address_eight(const unsigned char* words, const RowCursor& row, unsigned char* records) {
    Lanes16 in;
    std::memcpy(&in, words, sizeof in);
    const Lanes16 values = (in << 8) | (in >> 8);
    Lanes16 addresses;
    std::memcpy(&addresses, &kPlaceAddresses[row.place], sizeof addresses);
    addresses = (addresses + row.page_address) & kAddressMask;
    if constexpr (std::endian::native == std::endian::big)
        addresses = (addresses << 8) | (addresses >> 8);
    const Lanes16 first = __builtin_shufflevector(addresses, values, 0, 8, 1, 9, 2, 10, 3, 11);
    const Lanes16 second = __builtin_shufflevector(addresses, values, 4, 12, 5, 13, 6, 14, 7, 15);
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

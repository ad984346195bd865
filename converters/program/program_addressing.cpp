// SPDX-License-Identifier: MIT
#include "program_addressing.hpp"

#include <algorithm>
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

}  // namespace

std::size_t address_program_words(std::uint64_t offset, std::span<const unsigned char> words,
                                  std::span<unsigned char> records) {
    const std::uint64_t first = offset / kProgramWordSize;
    const std::size_t count = words.size() / kProgramWordSize;
    // Page by page: within a page only the step changes, and it is read from
    // the table in order, so no word waits for the one before it.
    for (std::size_t i = 0; i < count;) {
        const std::size_t place = (first + i) % kWordsPerPage;
        const std::size_t run = std::min(count - i, kWordsPerPage - place);
        const std::uint8_t page = address_of_word(first + i).page;
        for (std::size_t k = 0; k < run; ++k, ++i) {
            const AddressCounter at{kStepSequence[place + k], page};
            const auto word = words.subspan(i * kProgramWordSize).first<kProgramWordSize>();
            store_low_byte_first(program_record_value(at, word), &records[i * kProgramRecordSize]);
        }
    }
    return count * kProgramRecordSize;
}

}  // namespace dravelot

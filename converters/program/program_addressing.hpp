// Program word addressing: each 2-byte program word (high byte first) becomes
// a 4-byte program record holding its address and the word, both low byte
// first. Within a page of 128 addresses the low seven bits follow a 7-bit
// feedback shift register that visits 127 values; when it comes back to 0 the
// page moves on, so every page holds 127 words.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "converter_frame.hpp"

inline constexpr std::size_t kProgramWordSize = 2;
inline constexpr std::size_t kProgramRecordSize = 4;

using ProgramRecord = std::array<unsigned char, kProgramRecordSize>;

// The address of the next record: page x 128 + step. Every run starts at 0.
struct AddressCounter {
    std::uint8_t step = 0;  // 7 bits, never 127
    std::uint8_t page = 0;  // counts modulo 256
};

// The step counter's next value: shift left within 7 bits, and bit 0 becomes 1
// when the old bits 6 and 5 are equal (XNOR feedback, x^7 + x^6 + 1).
constexpr std::uint8_t next_step(std::uint8_t step)
{
    const unsigned bit6 = (step >> 6) & 1u;
    const unsigned bit5 = (step >> 5) & 1u;
    const unsigned feedback = bit6 == bit5 ? 1u : 0u;
    return static_cast<std::uint8_t>(((step << 1) & 0x7Fu) | feedback);
}

// The counter after one record: the step moves on, and when it comes back to 0
// the page moves on too.
constexpr AddressCounter advance_address(AddressCounter counter)
{
    counter.step = next_step(counter.step);
    if (counter.step == 0)
        counter.page = static_cast<std::uint8_t>((counter.page + 1) % 256);
    return counter;
}

// The record of one word at the counter's address: the address low byte first,
// then the word low byte first (the reverse of its input order).
constexpr ProgramRecord build_program_record(AddressCounter at,
                                             std::span<const unsigned char, kProgramWordSize> word)
{
    const unsigned address = at.page * 128u + at.step;
    return {static_cast<unsigned char>(address & 0xFFu), static_cast<unsigned char>(address >> 8),
            word[1], word[0]};
}

// The conversion routine of dravelot: one read of one word and one write of
// one record per word, until the input ends or a read or write fails.
ConversionEnd address_program_words(std::FILE* input, std::FILE* output);

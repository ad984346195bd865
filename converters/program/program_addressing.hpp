// SPDX-License-Identifier: MIT
// Program word addressing: each 2-byte program word (high byte first) becomes
// a 4-byte program record holding its address and the word, both low byte
// first. Within a page of 128 addresses the low seven bits follow a 7-bit
// feedback shift register that visits 127 values; when it comes back to 0 the
// page moves on, so every page holds 127 words.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace dravelot {

// The address of the next record: page x 128 + step. Every run starts at 0.
struct AddressCounter {
    std::uint8_t step = 0;  // 7 bits, never 127
    std::uint8_t page = 0;  // counts modulo 256
};

// The step counter's next value: shift left within 7 bits, and bit 0 becomes 1
// when the old bits 6 and 5 are equal (XNOR feedback, x^7 + x^6 + 1).
constexpr std::uint8_t next_step(std::uint8_t step) {
    const unsigned bit6 = (step >> 6) & 1u;
    const unsigned bit5 = (step >> 5) & 1u;
    const unsigned feedback = bit6 == bit5 ? 1u : 0u;
    return static_cast<std::uint8_t>(((step << 1) & 0x7Fu) | feedback);
}

// A program word in, a program record out.
inline constexpr std::size_t kProgramWordSize = 2;
inline constexpr std::size_t kProgramRecordSize = 4;

// The record of one word at the counter's address, as the 32-bit number whose
// bytes, low byte first, are the record: the address in the low half, the
// word's value in the high half. So the record holds the address low byte
// first, then the word low byte first (the reverse of its input order).
constexpr std::uint32_t
program_record_value(AddressCounter at, std::span<const unsigned char, kProgramWordSize> word) {
    const std::uint32_t address = at.page * 128u + at.step;
    const std::uint32_t value = static_cast<std::uint32_t>(word[0]) << 8 | word[1];
    return value << 16 | address;
}

// Every page holds 127 words, and after 256 pages the addresses start again.
inline constexpr std::size_t kWordsPerPage = 127;

// The steps of one page in order: the step counter's sequence from 0.
inline constexpr std::array<std::uint8_t, kWordsPerPage> kStepSequence = [] {
    std::array<std::uint8_t, kWordsPerPage> steps{};
    std::uint8_t step = 0;
    for (std::uint8_t& place : steps) {
        place = step;
        step = next_step(step);
    }
    return steps;
}();

// dravelot's chunk function: builds the records of the whole words in
// `words` into `records` and returns the number of record bytes. The first
// word is word number offset / 2 of the input, which gives its address. A
// trailing odd byte is dropped. `records` has room for 4 bytes per whole word.
// It builds eight records at once, in plain C++ that the compiler turns into
// the processor's vector instructions.
std::size_t address_program_words(std::uint64_t offset, std::span<const unsigned char> words,
                                  std::span<unsigned char> records);

// The counter at word number `n` (counting from 0), the same as advancing a
// fresh counter n times: page (n div 127) mod 256, and the step at place
// n mod 127 of the sequence. Unlike advancing, it does not depend on the
// previous word, so a run of words can be addressed independently of each other.
constexpr AddressCounter address_of_word(std::uint64_t n) {
    return {kStepSequence[n % kWordsPerPage], static_cast<std::uint8_t>((n / kWordsPerPage) % 256)};
}

// The length of the program record file that a program word file of
// `word_length` bytes gives: 4 bytes per whole word.
constexpr std::uint64_t record_length(std::uint64_t word_length) {
    return kProgramRecordSize * (word_length / kProgramWordSize);
}

}  // namespace dravelot

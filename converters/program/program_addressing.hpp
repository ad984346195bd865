// SPDX-License-Identifier: MIT
// Program word addressing: each 2-byte program word (high byte first) becomes
// a 4-byte program record holding its address and the word, both low byte
// first. Within a page of 128 addresses the low seven bits follow a 7-bit
// feedback shift register that visits 127 values; when it comes back to 0 the
// page moves on, so every page holds 127 words. The facts of both files are
// here, once, for dravelot, which writes records, and for the readers of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace dravelot {

// ---- addresses --------------------------------------------------------------

// An address is page x 128 + step: the step in its low seven bits, the page
// above them. After page 255 the addresses start again at page 0.
inline constexpr unsigned kAddressesPerPage = 128;
inline constexpr unsigned kStepMask = kAddressesPerPage - 1;
inline constexpr unsigned kPages = 256;
// The step never takes the value 127, so a page holds 127 words, and the
// addresses repeat after 256 pages of them.
inline constexpr std::size_t kWordsPerPage = kAddressesPerPage - 1;
inline constexpr std::uint64_t kRecordsPerCycle = std::uint64_t{kPages} * kWordsPerPage;
static_assert(kStepMask == 0x7F && kRecordsPerCycle == 32512);

constexpr unsigned address_page(unsigned address) {
    return address / kAddressesPerPage;
}
constexpr unsigned address_step(unsigned address) {
    return address & kStepMask;
}

// The address of the next record. Every run starts at 0.
struct AddressCounter {
    std::uint8_t step = 0;  // 7 bits, never 127
    std::uint8_t page = 0;  // counts modulo 256
};

constexpr unsigned address_of(AddressCounter at) {
    return at.page * kAddressesPerPage + at.step;
}

// The step counter's next value: shift left within 7 bits, and bit 0 becomes 1
// when the old bits 6 and 5 are equal (XNOR feedback, x^7 + x^6 + 1).
constexpr std::uint8_t next_step(std::uint8_t step) {
    const unsigned bit6 = (step >> 6) & 1u;
    const unsigned bit5 = (step >> 5) & 1u;
    const unsigned feedback = bit6 == bit5 ? 1u : 0u;
    return static_cast<std::uint8_t>(((step << 1) & kStepMask) | feedback);
}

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

// The counter at word number `n` (counting from 0), the same as advancing a
// fresh counter n times: page (n div 127) mod 256, and the step at place
// n mod 127 of the sequence. Unlike advancing, it does not depend on the
// previous word, so a run of words can be addressed independently of each other.
constexpr AddressCounter address_of_word(std::uint64_t n) {
    return {kStepSequence[n % kWordsPerPage],
            static_cast<std::uint8_t>((n / kWordsPerPage) % kPages)};
}

// ---- words and records ------------------------------------------------------

// A program word in, a program record out.
inline constexpr std::size_t kProgramWordSize = 2;
inline constexpr std::size_t kProgramRecordSize = 4;

using WordBytes = std::array<unsigned char, kProgramWordSize>;
using RecordBytes = std::array<unsigned char, kProgramRecordSize>;

// A word file holds each word's value high byte first.
constexpr unsigned word_value(std::span<const unsigned char, kProgramWordSize> word) {
    return static_cast<unsigned>(word[0]) << 8 | word[1];
}
constexpr WordBytes word_bytes(unsigned value) {
    return {static_cast<unsigned char>(value >> 8 & 0xFFu),
            static_cast<unsigned char>(value & 0xFFu)};
}

// A record is two 16-bit halves, each low byte first: the address in the
// first, the word's value in the second. So the record holds the address low
// byte first, then the word low byte first (the reverse of the word file's
// order). The kernel places the lanes of its vectors by these two numbers
// too.
inline constexpr std::size_t kRecordAddressHalf = 0;
inline constexpr std::size_t kRecordWordHalf = 1;

// The 16-bit number in half `half` of `record`.
constexpr unsigned record_half(std::span<const unsigned char, kProgramRecordSize> record,
                               std::size_t half) {
    return record[2 * half] | static_cast<unsigned>(record[2 * half + 1]) << 8;
}

// The record of the word of value `word` at `address`, and back.
constexpr RecordBytes encode_record(unsigned address, unsigned word) {
    RecordBytes record{};
    record[2 * kRecordAddressHalf] = static_cast<unsigned char>(address & 0xFFu);
    record[2 * kRecordAddressHalf + 1] = static_cast<unsigned char>(address >> 8 & 0xFFu);
    record[2 * kRecordWordHalf] = static_cast<unsigned char>(word & 0xFFu);
    record[2 * kRecordWordHalf + 1] = static_cast<unsigned char>(word >> 8 & 0xFFu);
    return record;
}
constexpr unsigned record_address(std::span<const unsigned char, kProgramRecordSize> record) {
    return record_half(record, kRecordAddressHalf);
}
constexpr unsigned record_word(std::span<const unsigned char, kProgramRecordSize> record) {
    return record_half(record, kRecordWordHalf);
}
static_assert(encode_record(0x7FC0, 0x1234) == RecordBytes{0xC0, 0x7F, 0x34, 0x12});

// ---- dravelot's conversion --------------------------------------------------

// dravelot's chunk function: builds the records of the whole words in
// `words` into `records` and returns the number of record bytes. The first
// word is word number offset / 2 of the input, which gives its address. A
// trailing odd byte is dropped. `records` has room for 4 bytes per whole word.
// It builds eight records at once, in plain C++ that the compiler turns into
// the processor's vector instructions.
std::size_t address_program_words(std::uint64_t offset, std::span<const unsigned char> words,
                                  std::span<unsigned char> records);

// The length of the program record file that a program word file of
// `word_length` bytes gives: 4 bytes per whole word.
constexpr std::uint64_t record_length(std::uint64_t word_length) {
    return kProgramRecordSize * (word_length / kProgramWordSize);
}

}  // namespace dravelot

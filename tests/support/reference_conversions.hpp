// SPDX-License-Identifier: MIT
// The two conversions written out plainly, byte by byte, independently of the
// converters' own code and constants: what every test holds lumbrisoke's and
// dravelot's output against, from their kernels to the built tools.
#pragma once

#include <cstdint>

#include "harness.hpp"

namespace harness {

// The packed pattern file of the raw pattern file `raw`: one byte per whole
// 11-byte record, records 0 to 48 of each 56-record block only; dot byte 3 is
// bit 7, dot byte 10 bit 0, and a dot is set when its byte is not 0.
Bytes reference_packed(const Bytes& raw);

// The address of word number n: page (n div 127) mod 256, and as step the
// value at place n mod 127 of the 7-bit XNOR shift register (taps 7 and 6)
// from 0; page x 128 + step.
unsigned reference_address(std::uint64_t n);

// The program record file of the program word file `words`, whose first word
// is word number `first`: per whole 2-byte word its address, then the word,
// both low byte first.
Bytes reference_records(const Bytes& words, std::uint64_t first = 0);

}  // namespace harness

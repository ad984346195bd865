// SPDX-License-Identifier: MIT
#include "reference_conversions.hpp"

namespace harness {

namespace {

// The shift register's next step: shifted left within 7 bits, bit 0 the
// inverse of the old bits 6 and 5 exclusive-ored.
unsigned next_step(unsigned step) {
    return ((step << 1) & 0x7Fu) | (1u ^ (((step >> 6) ^ (step >> 5)) & 1u));
}

}  // namespace

Bytes reference_packed(const Bytes& raw) {
    Bytes packed;
    for (std::size_t r = 0; (r + 1) * 11 <= raw.size(); ++r) {
        if (r % 56 >= 49)
            continue;
        unsigned value = 0;
        for (int dot = 0; dot < 8; ++dot)
            if (raw[r * 11 + 3 + dot] != 0)
                value |= 0x80u >> dot;
        packed.push_back(static_cast<char>(value));
    }
    return packed;
}

unsigned reference_address(std::uint64_t n) {
    unsigned step = 0;
    for (std::uint64_t i = 0; i < n % 127; ++i)
        step = next_step(step);
    return static_cast<unsigned>((n / 127) % 256) * 128 + step;
}

Bytes reference_records(const Bytes& words, std::uint64_t first) {
    Bytes records;
    unsigned step = reference_address(first) % 128;
    std::uint64_t page = (first / 127) % 256;
    for (std::size_t n = 0; (n + 1) * 2 <= words.size(); ++n) {
        const auto address = static_cast<unsigned>(page * 128 + step);
        records.push_back(static_cast<char>(address & 0xFF));
        records.push_back(static_cast<char>(address >> 8));
        records.push_back(words[n * 2 + 1]);
        records.push_back(words[n * 2]);
        // The next word's step; where it comes back to 0, the next page.
        step = next_step(step);
        if (step == 0)
            page = (page + 1) % 256;
    }
    return records;
}

}  // namespace harness

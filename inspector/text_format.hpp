// SPDX-License-Identifier: MIT
// The small pieces of text that the views are made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace cvinspect {

// Upper-case hex pairs separated by blanks: "01 02 04 08".
std::string hex_bytes(std::span<const unsigned char> bytes);
// Four upper-case hex digits: "01FF".
std::string hex4(unsigned value);
// Printable ASCII as it is (with \ and " escaped), any other byte as \xHH.
std::string escaped(std::span<const unsigned char> bytes);
// Decimal, right-aligned in at least `width` places.
std::string decimal(std::uint64_t value, std::size_t width = 0);
// "1 block", "2 blocks": a count and what it counts, in the plural but for 1.
inline std::string counted(std::uint64_t count, std::string_view thing) {
    return std::to_string(count) + " " + std::string(thing) + (count == 1 ? "" : "s");
}
// A picture's size: "24 x 147".
inline std::string dimensions(std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}
// A row of eight dots: '#' for a set bit, '.' for a clear one, bit 7 first.
std::string dot_row(unsigned char packed);

}  // namespace cvinspect

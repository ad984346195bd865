// SPDX-License-Identifier: MIT
#include "text_format.hpp"

namespace cvinspect {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void append_hex(std::string& text, unsigned char byte) {
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 0x0F];
}

}  // namespace

std::string hex_bytes(std::span<const unsigned char> bytes) {
    std::string text;
    // Three characters a byte, one more than needed in all, since the first pair has no blank
    // before it.
    text.reserve(bytes.size() * 3);
    for (unsigned char byte : bytes) {
        if (!text.empty())
            text += ' ';
        append_hex(text, byte);
    }
    return text;
}

std::string hex4(unsigned value) {
    std::string text;
    // The shift binds tighter than the mask, so this is bits 8 to 15. Higher bits are dropped:
    // 0x101FF gives "01FF".
    append_hex(text, static_cast<unsigned char>(value >> 8 & 0xFF));
    append_hex(text, static_cast<unsigned char>(value & 0xFF));
    return text;
}

std::string escaped(std::span<const unsigned char> bytes) {
    std::string text;
    for (unsigned char byte : bytes) {
        if (byte == '\\' || byte == '"') {
            text += '\\';
            text += static_cast<char>(byte);
        } else if (byte >= 0x20 && byte < 0x7F) {
            text += static_cast<char>(byte);
        } else {
            text += "\\x";
            append_hex(text, byte);
        }
    }
    return text;
}

std::string decimal(std::uint64_t value, std::size_t width) {
    // A 64-bit value has at most 20 digits. They are filled in from the end, as the remainder
    // yields the lowest first.
    char digits[24];
    std::size_t at = sizeof digits;
    // The test comes last so that 0 still gives "0".
    do {
        digits[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    std::string text(digits + at, digits + sizeof digits);
    // A longer number is not cut: 123 in width 2 stays "123".
    if (text.size() < width)
        text.insert(0, width - text.size(), ' ');
    return text;
}

std::string dot_row(unsigned char packed) {
    std::string row(8, '.');
    // The mask moves down from bit 7: 0xA0 gives "#.#.....".
    for (std::size_t bit = 0; bit < 8; ++bit)
        if ((packed & (0x80u >> bit)) != 0)
            row[bit] = '#';
    return row;
}

}  // namespace cvinspect

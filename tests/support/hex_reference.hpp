// SPDX-License-Identifier: MIT
// The hex byte lists as the C library reads them: each item by its own
// sscanf(text, "%02X%n"), and the list rules written out around it. The unit
// test and the fuzz target hold quarnel's reading against this where the C
// library is glibc. Header only, so that the fuzz targets, which are built
// without the rest of the test support, can use it too.
#pragma once

#include <cstdio>

#include "command_line.hpp"

namespace harness {

// One item as sscanf(text, "%02X%n") reads it, in scan_hex_item's terms; the
// value and the count of characters are 0 unless an item matched.
inline quarnel::HexItem sscanf_hex_item(const char* text) {
    unsigned value = 0;
    int consumed = 0;
    const int result = std::sscanf(text, "%02X%n", &value, &consumed);
    return {result, result == 1 ? value : 0, result == 1 ? consumed : 0};
}

// The list rules step by step over sscanf_hex_item: blanks skipped before
// each item, the end of the text or `max` bytes ending the list, an item that
// does not match or takes fewer than two characters making it malformed.
// Returns what parse_hex_bytes returns. `each_item(at, item)` sees every item
// read, with the text it was read from.
template <typename EachItem>
int sscanf_hex_bytes(const char* text, int max, unsigned char* out, EachItem each_item) {
    int count = 0;
    for (;;) {
        while (*text == ' ')
            ++text;
        if (*text == '\0')
            return count;
        const quarnel::HexItem item = sscanf_hex_item(text);
        each_item(text, item);
        if (item.result != 1 || item.consumed < 2)
            return -1;
        out[count++] = static_cast<unsigned char>(item.value & 0xFFu);
        text += item.consumed;
        if (count == max)
            return count;
    }
}

inline int sscanf_hex_bytes(const char* text, int max, unsigned char* out) {
    return sscanf_hex_bytes(text, max, out, [](const char*, const quarnel::HexItem&) {});
}

}  // namespace harness

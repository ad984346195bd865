// SPDX-License-Identifier: MIT
// Fuzz target: parse_hex_bytes and scan_hex_item against the C library's own
// conversion. The reference is the hex byte list loop written out over
// sscanf(text + pos, "%02X%n", ...); for every text both must give the same
// count and the same bytes. Any disagreement aborts, which libFuzzer reports
// as a crash and keeps the input.
//
// Input: the first byte selects the maximum (16 for a bent pattern, 8 for a
// key map); the rest is the text, cut at its first NUL as a C string would be.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "command_line.hpp"

namespace {

[[noreturn]] void mismatch(const char* what, const std::string& text, int max) {
    std::fprintf(stderr, "mismatch in %s for max %d, text bytes:", what, max);
    for (const char* p = text.c_str(); *p != '\0'; ++p)
        std::fprintf(stderr, " %02X", static_cast<unsigned char>(*p));
    std::fputc('\n', stderr);
    std::abort();
}

// One item as the library reads it, in scan_hex_item's terms.
quarnel::HexItem sscanf_item(const char* text) {
    unsigned value = 0;
    int consumed = 0;
    int result = std::sscanf(text, "%02X%n", &value, &consumed);
    return {result, value, consumed};
}

bool same_item(const quarnel::HexItem& ours, const quarnel::HexItem& library) {
    if (ours.result != library.result)
        return false;
    return ours.result != 1 || (ours.value == library.value && ours.consumed == library.consumed);
}

// The list rules step by step over the library's conversion; every item is
// also read by scan_hex_item and must come out the same.
int reference_parse(const std::string& text, int max, unsigned char* out) {
    const char* s = text.c_str();
    int count = 0;
    std::size_t pos = 0;
    for (;;) {
        while (s[pos] == ' ')
            ++pos;
        if (s[pos] == '\0')
            return count;
        quarnel::HexItem item = sscanf_item(s + pos);
        if (!same_item(quarnel::scan_hex_item(s + pos), item))
            mismatch("scan_hex_item", text, max);
        if (item.result != 1 || item.consumed < 2)
            return -1;
        out[count] = static_cast<unsigned char>(item.value & 0xFFu);
        pos += static_cast<std::size_t>(item.consumed);
        ++count;
        if (count == max)
            return count;
    }
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const int max = (data[0] & 1u) != 0 ? 8 : 16;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    unsigned char ours[16];
    unsigned char library[16];
    const int count = quarnel::parse_hex_bytes(text.c_str(), max, ours);
    if (count != reference_parse(text, max, library))
        mismatch("the count", text, max);
    if (count < -1 || count > max)
        mismatch("the count's range", text, max);
    for (int i = 0; i < count; ++i)
        if (ours[i] != library[i])
            mismatch("the bytes", text, max);
    return 0;
}

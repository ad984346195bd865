// Fuzz target: parse_hex_bytes and scan_hex_item against the C library's own
// conversion. The reference is the hex byte list loop of the shared test
// support, written out over sscanf("%02X%n"); for every text both must give
// the same count and the same bytes, and each item the same reading. Any
// disagreement aborts, which libFuzzer reports as a crash and keeps the input.
//
// Input: the first byte selects the maximum (16 for a bent pattern, 8 for a
// key map); the rest is the text, cut at its first NUL as a C string would be.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "command_line.hpp"
#include "hex_reference.hpp"

namespace {

[[noreturn]] void mismatch(const char* what, const std::string& text, int max) {
    std::fprintf(stderr, "mismatch in %s for max %d, text bytes:", what, max);
    for (const char* p = text.c_str(); *p != '\0'; ++p)
        std::fprintf(stderr, " %02X", static_cast<unsigned char>(*p));
    std::fputc('\n', stderr);
    std::abort();
}

bool same_item(const quarnel::HexItem& ours, const quarnel::HexItem& library) {
    if (ours.result != library.result)
        return false;
    return ours.result != 1 || (ours.value == library.value && ours.consumed == library.consumed);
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
    // Every item the reference reads is also read by scan_hex_item and must
    // come out the same.
    const int library_count = harness::sscanf_hex_bytes(
        text.c_str(), max, library, [&](const char* at, const quarnel::HexItem& item) {
            if (!same_item(quarnel::scan_hex_item(at), item))
                mismatch("scan_hex_item", text, max);
        });
    if (count != library_count)
        mismatch("the count", text, max);
    if (count < -1 || count > max)
        mismatch("the count's range", text, max);
    for (int i = 0; i < count; ++i)
        if (ours[i] != library[i])
            mismatch("the bytes", text, max);
    return 0;
}

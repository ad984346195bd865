// SPDX-License-Identifier: MIT
#include "command_line.hpp"

#include <cstdio>
#include <cstring>

#include "header_images.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace quarnel {

namespace {

bool takes_value(unsigned char c) {
    return c == 'b' || c == 'A' || c == 'B';
}

// isspace in the C locale, independent of any locale that may be set.
bool is_white_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

ScanEvent scan_next(int argc, const char* const* argv, ScanState& state) {
    if (state.cluster == nullptr || *state.cluster == '\0') {
        state.cluster = nullptr;
        if (state.index >= argc)
            return {ScanKind::end, 0, nullptr, state.index};
        const char* arg = argv[state.index];
        if (std::strcmp(arg, "--") == 0) {
            ++state.index;
            return {ScanKind::end, 0, nullptr, state.index};
        }
        if (arg[0] != '-' || arg[1] == '\0')
            return {ScanKind::end, 0, nullptr, state.index};
        state.cluster = arg + 1;
    }

    unsigned char letter = static_cast<unsigned char>(*state.cluster++);
    // The argument is used up once its last letter is taken.
    if (*state.cluster == '\0')
        ++state.index;
    if (!takes_value(letter))
        return {ScanKind::unknown_option, letter, nullptr, state.index};

    const char* value;
    if (*state.cluster != '\0') {
        value = state.cluster;
        ++state.index;
    } else if (state.index >= argc) {
        state.cluster = nullptr;
        return {ScanKind::missing_argument, letter, nullptr, state.index};
    } else {
        value = argv[state.index++];
    }
    state.cluster = nullptr;
    return {ScanKind::option, letter, value, state.index};
}

HexItem scan_hex_item(const char* text) {
    const char* p = text;
    while (is_white_space(*p))
        ++p;
    if (*p == '\0')
        return {-1, 0, 0};

    int width = 2;
    bool negative = false;
    bool number = false;  // a digit (or the "0" of a prefix) was taken
    unsigned value = 0;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
        --width;
    }
    if (width > 0 && *p == '0') {
        number = true;
        ++p;
        --width;
        if (width > 0 && (*p == 'x' || *p == 'X')) {
            ++p;
            --width;
        }
    }
    for (int digit; width > 0 && (digit = hex_digit_value(*p)) >= 0; ++p, --width) {
        number = true;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    if (!number)
        return {0, 0, 0};
    if (negative)
        value = 0u - value;
    return {1, value, static_cast<int>(p - text)};
}

int parse_hex_bytes(const char* text, int max, unsigned char* out) {
    int count = 0;
    const char* p = text;
    for (;;) {
        while (*p == ' ')
            ++p;
        if (*p == '\0')
            return count;
        HexItem item = scan_hex_item(p);
        if (item.result != 1 || item.consumed < 2)
            return -1;
        out[count++] = static_cast<unsigned char>(item.value & 0xFFu);
        p += item.consumed;
        if (count == max)
            return count;
    }
}

namespace {

int usage() {
    std::fputs(kUsageText, stderr);
    return -1;
}

// Converts one option value into `storage`; `value` is left empty when the
// option was not given. Returns 0, or -1 after the parameter error.
template <std::size_t N>
int convert_value(const char* text, unsigned char (&storage)[N], ByteList& value) {
    value = {};
    if (text == nullptr)
        return 0;
    int count = parse_hex_bytes(text, static_cast<int>(N), storage);
    if (count <= 0) {
        std::fprintf(stderr, "parameter error!(%s)\n", text);
        return -1;
    }
    value = ByteList(storage, static_cast<std::size_t>(count));
    return 0;
}

}  // namespace

int quarnel_main(int argc, char** argv) {
#ifdef _WIN32
    // Messages leave as stored: no "\n" to "\r\n" translation on the way out.
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    if (argc < 1)
        return usage();  // started without even a program name

    HeaderOptions options;
    ScanState state;
    ScanEvent event;
    while ((event = scan_next(argc, argv, state)).kind == ScanKind::option) {
        switch (event.letter) {
        case 'b':
            options.bent_pattern = event.value;
            break;
        case 'A':
            options.keymap_a = event.value;
            break;
        case 'B':
            options.keymap_b = event.value;
            break;
        }
    }
    if (event.kind == ScanKind::unknown_option) {
        std::fprintf(stderr, "%s: unknown option -- %c\n", argv[0], event.letter);
        return usage();
    }
    if (event.kind == ScanKind::missing_argument) {
        std::fprintf(stderr, "%s: option requires an argument -- %c\n", argv[0], event.letter);
        return usage();
    }
    if (argc - event.index != 1)
        return usage();
    options.title = argv[event.index];

    unsigned char bent_bytes[kBentPatternWidth];
    unsigned char keymap_a_bytes[kKeymapWidth];
    unsigned char keymap_b_bytes[kKeymapWidth];
    ByteList bent_pattern;
    ByteList keymap_a;
    ByteList keymap_b;
    if (convert_value(options.bent_pattern, bent_bytes, bent_pattern) == -1 ||
        convert_value(options.keymap_a, keymap_a_bytes, keymap_a) == -1 ||
        convert_value(options.keymap_b, keymap_b_bytes, keymap_b) == -1)
        return -1;

    return build_and_write_headers(bent_pattern, keymap_a, keymap_b, options.title);
}

}  // namespace quarnel

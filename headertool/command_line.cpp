// SPDX-License-Identifier: MIT
#include "command_line.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "header_images.hpp"

namespace quarnel {

namespace {

bool takes_value(unsigned char c) {
    return std::any_of(kOptionLetters.begin(), kOptionLetters.end(),
                       [c](char letter) { return static_cast<unsigned char>(letter) == c; });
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

// Lays the list `text` over the `width` bytes at `field`; an option that was
// not given leaves the field alone. Returns false when the text holds no
// item or a malformed one.
bool overlay_list(const char* text, unsigned char* field, std::size_t width) {
    return text == nullptr || parse_hex_bytes(text, static_cast<int>(width), field) > 0;
}

}  // namespace

const char* fill_headers(const HeaderOptions& options, HeaderImages& images) {
    if (!overlay_list(options.bent_pattern, &images.pattern[kBentPatternOffset], kBentPatternWidth))
        return options.bent_pattern;
    if (!overlay_list(options.keymap_a, &images.program[kKeymapAOffset], kKeymapWidth))
        return options.keymap_a;
    if (!overlay_list(options.keymap_b, &images.program[kKeymapBOffset], kKeymapWidth))
        return options.keymap_b;
    const std::string_view title = options.title != nullptr ? options.title : "";
    if (title.size() > kTitleWidth)
        return options.title;
    std::copy(title.begin(), title.end(), images.program.begin() + kTitleOffset);
    return nullptr;
}

namespace {

int usage() {
    std::fputs(kUsageText, stderr);
    return -1;
}

// The one report of a value that is not accepted; returns the exit status.
int parameter_error(const char* text) {
    std::fprintf(stderr, "parameter error!(%s)\n", text);
    return -1;
}

// Scans the whole command line into `options`: the option values, the last
// of each letter counting, and exactly one title after them. Returns 0, or -1
// after the scanner's diagnostic and the usage text.
int read_command_line(int argc, const char* const* argv, HeaderOptions& options) {
    if (argc < 1)
        return usage();  // started without even a program name

    ScanState state;
    ScanEvent event;
    while ((event = scan_next(argc, argv, state)).kind == ScanKind::option) {
        switch (event.letter) {
        case kBentPatternOption:
            options.bent_pattern = event.value;
            break;
        case kKeymapAOption:
            options.keymap_a = event.value;
            break;
        case kKeymapBOption:
            options.keymap_b = event.value;
            break;
        default:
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
    return 0;
}

}  // namespace

int quarnel_main(int argc, char** argv) {
    HeaderOptions options;
    if (read_command_line(argc, argv, options) == -1)
        return -1;
    HeaderImages images;
    if (const char* rejected = fill_headers(options, images); rejected != nullptr)
        return parameter_error(rejected);
    return write_headers(images);
}

}  // namespace quarnel

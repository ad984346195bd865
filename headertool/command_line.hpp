// SPDX-License-Identifier: MIT
// The command line of quarnel: its option scanner, the hex byte lists of the
// option values, the checks of all four values, and the entry function.
#pragma once

#include <array>

#include "header_images.hpp"

namespace quarnel {

inline constexpr char kUsageText[] =
    "usage: quarnel [-b <bent pattern>] [-A KeyMapA] [-B KeyMapB] Title\n";

// ---- Option scanner ----------------------------------------------------
//
// The option letters, each of which takes a value: the bent pattern, KeyMapA
// and KeyMapB. Every other letter is an unknown option.
inline constexpr char kBentPatternOption = 'b';
inline constexpr char kKeymapAOption = 'A';
inline constexpr char kKeymapBOption = 'B';
inline constexpr auto kOptionLetters =
    std::to_array({kBentPatternOption, kKeymapAOption, kKeymapBOption});

// Scans the options of kOptionLetters, each with a value, the way POSIX
// getopt does with an option string of "+:" and then each letter followed by
// ":": left to right without reordering, stopping at the first argument that
// does not begin with "-" or is exactly "-", consuming an argument that is
// exactly "--", and reading clusters such as "-bFF" letter by letter. It
// prints nothing, so that the diagnostics are the caller's and read the same
// on every platform.

enum class ScanKind {
    option,            // `letter` with its `value`
    end,               // no more options; `index` is the first remaining argument
    unknown_option,    // `letter` is not an option of ours
    missing_argument,  // `letter` needs a value and was the last argument
};

struct ScanEvent {
    ScanKind kind;
    unsigned char letter;  // the option byte as it came
    const char* value;     // for `option`; points into the argument vector
    int index;             // the scanner's argument index after this event
};

// Where the scan stands: the next argument to look at, and the rest of a
// cluster of option letters still being read (null or empty between arguments).
struct ScanState {
    int index = 1;
    const char* cluster = nullptr;
};

ScanEvent scan_next(int argc, const char* const* argv, ScanState& state);

// ---- Option values -------------------------------------------------------

// The scanned command line. The texts point into the argument vector; a null
// text is an option that was not given. The last occurrence of an option wins.
struct HeaderOptions {
    const char* bent_pattern = nullptr;
    const char* keymap_a = nullptr;
    const char* keymap_b = nullptr;
    const char* title = nullptr;
};

// One item of a hex byte list, read as the formatted-input conversion
// "%02X%n" reads it: white space of any kind skipped and counted but not
// toward the width of two; an optional sign counting toward the width; a
// "0x" prefix using up the width; then hexadecimal digits.
struct HexItem {
    int result;      // 1 matched, 0 no number, -1 nothing but white space left
    unsigned value;  // when matched: the number, negated in unsigned arithmetic after "-"
    int consumed;    // when matched: characters taken, white space included
};

HexItem scan_hex_item(const char* text);

// Converts a hex byte list into at most `max` bytes stored in `out`. Blanks
// (0x20) before an item are skipped; reading stops at the end of the text or
// once `max` bytes are stored. Returns the count stored (1..max), 0 when the
// text holds no item, or -1 when an item is malformed (no number, or fewer
// than two characters consumed).
int parse_hex_bytes(const char* text, int max, unsigned char* out);

// ---- Checked values --------------------------------------------------------

// Checks the scanned values in the order bent pattern, KeyMapA, KeyMapB,
// then the title's length, and lays each over its field of `images`; a field
// keeps its defaults past the end of its value, and wholly where the option
// was not given. Returns null when all are accepted, otherwise the text of
// the first that is not (a list that holds no item or a malformed one, or a
// title longer than kTitleWidth bytes), for the parameter error; `images` is
// then not to be written. Prints nothing.
const char* fill_headers(const HeaderOptions& options, HeaderImages& images);

// ---- Entry ---------------------------------------------------------------

// The whole run of quarnel; returns the exit status, 0 or -1.
int quarnel_main(int argc, char** argv);

}  // namespace quarnel

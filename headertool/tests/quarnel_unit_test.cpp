// SPDX-License-Identifier: MIT
// Unit tests of quarnel's option scanner, hex byte lists and the checks of
// the four values. Where the C library is glibc, the scanner and the lists
// are also checked against the library's own getopt and sscanf("%02X%n"),
// whose behaviour they reproduce.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <unistd.h>
#endif

#include "command_line.hpp"
#include "getopt_reference.hpp"
#include "hex_reference.hpp"

using namespace quarnel;

namespace {

// ---- Option scanner ------------------------------------------------------

// The events of a whole scan, one word each: "b=12" for an option and its
// value, "?x" for an unknown option, ":b" for a missing value, "end@3" for
// the end with the index of the first remaining argument.
std::vector<std::string> scan_all(const std::vector<std::string>& args) {
    // The pointers borrow the strings of args, which outlive the scan.
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    // The vector ends in a null pointer like the one main gets; argc does not count it.
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());

    std::vector<std::string> events;
    ScanState state;
    // The bound turns a scanner that never advances into a failed test instead of a hang. The
    // longest scan in the table takes six calls, for "--help".
    for (int guard = 0; guard < 64; ++guard) {
        ScanEvent e = scan_next(argc, argv.data(), state);
        std::string letter(1, static_cast<char>(e.letter));
        switch (e.kind) {
        case ScanKind::option:
            events.push_back(letter + "=" + e.value);
            break;
        case ScanKind::unknown_option:
            events.push_back("?" + letter);
            break;
        case ScanKind::missing_argument:
            events.push_back(":" + letter);
            break;
        case ScanKind::end:
            // A "--" that ends the options is passed over, so "q -b 1 --" gives end@4, one past
            // the last argument.
            events.push_back("end@" + std::to_string(e.index));
            return events;
        }
    }
    ADD_FAILURE() << "the scan does not end";
    return events;
}

#if defined(__GLIBC__)
// The same events from glibc's getopt with the option string made from
// quarnel's option letters.
std::vector<std::string> getopt_all(const std::vector<std::string>& args) {
    // getopt wants pointers to non-const characters and may reorder them, so it works on a copy
    // and the case stays as it was.
    std::vector<std::string> storage = args;
    std::vector<char*> argv;
    for (std::string& a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> events;
    optind = 0;  // glibc: start a new scan from scratch
    // Keeps getopt from printing its own messages for the bad options that the table holds on
    // purpose.
    opterr = 0;
    for (int guard = 0; guard < 64; ++guard) {
        int c = getopt(static_cast<int>(args.size()), argv.data(), harness::kGetoptString);
        // optopt names the offending character only after '?' or ':'; after any other return opt
        // goes unused.
        std::string opt(1, static_cast<char>(optopt));
        if (c == -1) {
            events.push_back("end@" + std::to_string(optind));
            return events;
        }
        if (c == '?')
            events.push_back("?" + opt);
        else if (c == ':')
            events.push_back(":" + opt);
        else
            events.push_back(std::string(1, static_cast<char>(c)) + "=" + optarg);
    }
    // No failure is recorded here: each list in the table closes with an end@ word, so a list
    // without one fails the comparison.
    return events;
}
#endif

struct ScanCase {
    std::vector<std::string> args;  // argv[0] included
    std::vector<std::string> events;
};

// An unknown letter does not end its argument: "-xbFF" gives ?x, then b takes the rest, FF. A
// value is taken even if it looks like an option, as in "-A -b". "--help" is not "--", so it is
// read letter by letter, its second dash first.
const ScanCase kScanCases[] = {
    {{"q"}, {"end@1"}},
    {{"q", "T"}, {"end@1"}},
    {{"q", "-b", "12", "T"}, {"b=12", "end@3"}},
    {{"q", "-bFF", "T"}, {"b=FF", "end@2"}},
    {{"q", "-Ab", "T"}, {"A=b", "end@2"}},
    {{"q", "-A", "-b", "T"}, {"A=-b", "end@3"}},
    {{"q", "-b", "", "T"}, {"b=", "end@3"}},
    {{"q", "T", "-b", "12"}, {"end@1"}},
    {{"q", "-", "T"}, {"end@1"}},
    {{"q", "--", "-T"}, {"end@2"}},
    {{"q", "-b", "1", "--"}, {"b=1", "end@4"}},
    {{"q", "--", "--"}, {"end@2"}},
    {{"q", "--help"}, {"?-", "?h", "?e", "?l", "?p", "end@2"}},
    {{"q", "-xbFF", "T"}, {"?x", "b=FF", "end@2"}},
    {{"q", "-x", "-b"}, {"?x", ":b", "end@3"}},
    {{"q", "-:", "-+", "-\xe9"}, {"?:", "?+", "?\xe9", "end@4"}},
    {{"q", "-B"}, {":B", "end@2"}},
    {{"q", "-A", "1", "-A", "2", "x"}, {"A=1", "A=2", "end@5"}},
};

TEST(ScanNext, EventsOfEachCommandLine) {
    for (const ScanCase& c : kScanCases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Both scanners are held to the same table, so a failure tells whether quarnel or the
        // table departs from glibc.
        EXPECT_EQ(scan_all(c.args), c.events);
#if defined(__GLIBC__)
        EXPECT_EQ(getopt_all(c.args), c.events) << "glibc getopt disagrees with the table";
#endif
    }
}

TEST(ScanNext, EmptyArgumentVectorEndsAtOnce) {
    // With argc 0 there is not even a program name, so a scan that starts at index 1 without
    // looking at argc would read past the null. Only the kind of the event is fixed here, not its
    // index.
    const char* argv[] = {nullptr};
    ScanState state;
    EXPECT_EQ(scan_next(0, argv, state).kind, ScanKind::end);
}

// ---- Hex items -----------------------------------------------------------

struct ItemCase {
    const char* text;
    // As with sscanf: 1 for a match, 0 for text that does not fit, -1 when the text ends before
    // anything but white space was seen.
    int result;
    unsigned value;  // compared when matched
    int consumed;    // compared when matched
};

// At most two characters make an item, and a sign or a "0x" counts among them: "0x41" stops after
// "0x" with value 0. White space before the item is free but counted in consumed, so " \n 7f"
// gives 3 + 2 = 5. A minus negates modulo 2^32: "-F" is 2^32 - 15 = 0xFFFFFFF1.
const ItemCase kItemCases[] = {
    {"", -1, 0, 0},      {" \t\n\v\f\r", -1, 0, 0}, {"12", 1, 0x12, 2},
    {"aB", 1, 0xAB, 2},  {"123", 1, 0x12, 2},       {"1", 1, 0x1, 1},
    {"1 2", 1, 0x1, 1},  {"\t5", 1, 0x5, 2},        {" \n 7f", 1, 0x7F, 5},
    {"0x41", 1, 0x0, 2}, {"0X", 1, 0x0, 2},         {"0", 1, 0x0, 1},
    {"0g", 1, 0x0, 1},   {"-1", 1, 0xFFFFFFFFu, 2}, {"-F", 1, 0xFFFFFFF1u, 2},
    {"+F", 1, 0xF, 2},   {"-0x", 1, 0x0, 2},        {"+", 0, 0, 0},
    {"+ ", 0, 0, 0},     {"-x", 0, 0, 0},           {"x1", 0, 0, 0},
    {"g", 0, 0, 0},      {"\xe9", 0, 0, 0},         {"--1", 0, 0, 0},
};

void expect_same_item(const HexItem& got, const HexItem& want) {
    EXPECT_EQ(got.result, want.result);
    // Value and length mean something only after a match on both sides; differing results have
    // already failed above.
    if (got.result == 1 && want.result == 1) {
        EXPECT_EQ(got.value, want.value);
        EXPECT_EQ(got.consumed, want.consumed);
    }
}

TEST(ScanHexItem, TrickyTexts) {
    for (const ItemCase& c : kItemCases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        expect_same_item(scan_hex_item(c.text), {c.result, c.value, c.consumed});
#if defined(__GLIBC__)
        expect_same_item(harness::sscanf_hex_item(c.text), {c.result, c.value, c.consumed});
#endif
    }
}

// The characters from ':' to '@', between '9' and 'A' in ASCII, are no hex
// digits: an item ends before them and none starts with them.
TEST(ScanHexItem, TheCharactersBetweenNineAndAAreNoDigits) {
    // ':' is '9' + 1 and '@' is 'A' - 1, so a digit range that is one too wide at either end shows
    // up here.
    for (const char c : std::string(":;<=>?@")) {
        SCOPED_TRACE(testing::PrintToString(std::string(1, c)));
        expect_same_item(scan_hex_item((std::string("1") + c).c_str()), {1, 0x1, 1});
        expect_same_item(scan_hex_item((std::string(1, c) + "1").c_str()), {0, 0, 0});
        // A sign with no digit after it is a mismatch, not a match of zero.
        expect_same_item(scan_hex_item((std::string("-") + c).c_str()), {0, 0, 0});
    }
}

#if defined(__GLIBC__)
// Deterministic texts over the characters that matter to the conversion.
std::vector<std::string> generated_texts() {
    // The g must stay behind \xe9: a hex digit there would be read as part of the escape.
    static const char alphabet[] = "0123456789abcdefABCDEFxX+- \t\n\v\f\r\xe9gzG:@";
    // The fixed seed repeats the texts from run to run. The standard fixes the engine's numbers
    // but not those of the distributions, so another standard library may give other texts.
    std::mt19937 random(20240611u);
    // Both bounds are inclusive and sizeof counts the closing null, so the last character is at
    // sizeof - 2. A null is never picked, and no text ends early as a C string.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    std::uniform_int_distribution<int> length(0, 10);
    std::vector<std::string> texts;
    for (int i = 0; i < 4000; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n)
            text.push_back(alphabet[pick(random)]);
        texts.push_back(text);
    }
    return texts;
}

TEST(ScanHexItem, AgreesWithSscanfOnGeneratedTexts) {
    for (const std::string& text : generated_texts()) {
        // Every suffix: each position an item could start at.
        for (std::size_t start = 0; start <= text.size(); ++start) {
            // With start equal to the size this is the empty string, which must give -1 on both
            // sides.
            const char* at = text.c_str() + start;
            SCOPED_TRACE(testing::PrintToString(std::string(at)));
            expect_same_item(scan_hex_item(at), harness::sscanf_hex_item(at));
        }
        // Stops after the first text that fails, as thousands of further reports would bury it.
        if (testing::Test::HasFailure())
            return;
    }
}
#endif

// ---- Hex byte lists ------------------------------------------------------

struct ListCase {
    const char* text;
    int max;
    // The number of bytes stored, 0 for a text of nothing but spaces, or -1 for a malformed one.
    int count;
    std::vector<int> bytes;  // compared when count > 0
};

// An item that consumes a single character spoils the list: "123" leaves "3" after 0x12 and is
// refused, while "\t5" consumes two and passes. Spaces may trail, but a tab or a carriage return
// may not. Once max bytes are stored the rest goes unread, so "01 02 zz" passes with max 2. A
// negative item keeps its low byte, -F becoming 0xF1.
const ListCase kListCases[] = {
    {"", 16, 0, {}},
    {"   ", 16, 0, {}},
    {"12 34 ab", 16, 3, {0x12, 0x34, 0xAB}},
    {"1234AB", 16, 3, {0x12, 0x34, 0xAB}},
    {"  12  AB  ", 16, 2, {0x12, 0xAB}},
    {"12\t34\n56", 16, 3, {0x12, 0x34, 0x56}},
    {"\t5", 16, 1, {0x05}},
    {"0x41", 16, 2, {0x00, 0x41}},
    {"0x", 16, 1, {0x00}},
    {"+F -1 -F", 16, 3, {0x0F, 0xFF, 0xF1}},
    {"1", 16, -1, {}},
    {"123", 16, -1, {}},
    {"1 2", 16, -1, {}},
    {"12\t", 16, -1, {}},
    {"12\r", 16, -1, {}},
    {"+", 16, -1, {}},
    {"+ 1", 16, -1, {}},
    {"0", 16, -1, {}},
    {"zz", 16, -1, {}},
    {"01 02 03", 2, 2, {0x01, 0x02}},
    {"01 02 zz", 2, 2, {0x01, 0x02}},
    {"01 02\t", 2, 2, {0x01, 0x02}},
};

TEST(ParseHexBytes, Lists) {
    for (const ListCase& c : kListCases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)) + " max " + std::to_string(c.max));
        // No max in the table may exceed these 16 bytes.
        unsigned char out[16] = {};
        int count = parse_hex_bytes(c.text, c.max, out);
        // Must be an ASSERT, since count bounds the range read from out below.
        ASSERT_EQ(count, c.count);
        if (count > 0) {
            EXPECT_EQ(std::vector<int>(out, out + count), c.bytes);
        }
    }
}

#if defined(__GLIBC__)
TEST(ParseHexBytes, AgreesWithSscanfLoopOnGeneratedTexts) {
    for (const std::string& text : generated_texts()) {
        // Ten characters cannot hold sixteen items, so 16 tests reading to the end of the text,
        // and 1 and 3 test stopping early.
        for (int max : {1, 3, 16}) {
            SCOPED_TRACE(testing::PrintToString(text) + " max " + std::to_string(max));
            unsigned char got[16] = {};
            unsigned char want[16] = {};
            int count = parse_hex_bytes(text.c_str(), max, got);
            ASSERT_EQ(count, harness::sscanf_hex_bytes(text.c_str(), max, want));
            if (count > 0) {
                EXPECT_EQ(std::vector<int>(got, got + count), std::vector<int>(want, want + count));
            }
        }
    }
}
#endif

// ---- Checked values -------------------------------------------------------

struct ValuesCase {
    const char* name;
    // A null pointer is an option not given, which differs from an empty text: "" for the bent
    // pattern is refused. The title is never null, as expected_images makes a string of it.
    HeaderOptions options;
    int rejected;  // which text is refused: 0 bent pattern, 1 KeyMapA, 2 KeyMapB, 3 title, -1 none
    std::vector<int> bent_pattern, keymap_a, keymap_b;  // compared when nothing is refused
};

// These must stand before the table, which stores their c_str() pointers while the globals are set
// up in order. 216 is the longest title accepted and 217 the shortest refused.
const std::string kTitle216(216, 't');
const std::string kTitle217(217, 't');
const std::string kTitle300(300, 't');

// Lists longer than their field are cut, not refused: 17 bytes of bent pattern give 16, and 9 of a
// key map give 8. The rows with two or more bad texts fix the order of the checks: bent pattern,
// KeyMapA, KeyMapB, title.
const ValuesCase kValuesCases[] = {
    {"title alone", {nullptr, nullptr, nullptr, "T"}, -1, {}, {}, {}},
    {"empty title", {nullptr, nullptr, nullptr, ""}, -1, {}, {}, {}},
    {"all three", {"12 34", "01", "FF 20", "AB"}, -1, {0x12, 0x34}, {0x01}, {0xFF, 0x20}},
    {"each list at its field's width",
     {"00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10", "11 12 13 14 15 16 17 18 19",
      "21 22 23 24 25 26 27 28 29", "T"},
     -1,
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
      0x0F},
     {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18},
     {0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28}},
    {"longest title", {nullptr, nullptr, nullptr, kTitle216.c_str()}, -1, {}, {}, {}},
    {"title one byte too long", {nullptr, nullptr, nullptr, kTitle217.c_str()}, 3, {}, {}, {}},
    {"title after good lists", {"12", "34", "56", kTitle217.c_str()}, 3, {}, {}, {}},
    {"empty bent pattern", {"", nullptr, nullptr, "T"}, 0, {}, {}, {}},
    {"blank KeyMapA", {nullptr, "   ", nullptr, "T"}, 1, {}, {}, {}},
    {"malformed KeyMapB", {nullptr, nullptr, "1", "T"}, 2, {}, {}, {}},
    {"bent pattern before KeyMapA", {"s", "r", nullptr, "T"}, 0, {}, {}, {}},
    {"KeyMapA before KeyMapB", {"12", "r", "q", "T"}, 1, {}, {}, {}},
    {"KeyMapB before the title", {nullptr, nullptr, "q", kTitle300.c_str()}, 2, {}, {}, {}},
};

// The images that a case's accepted values give: the templates with each
// value laid over the start of its field.
HeaderImages expected_images(const ValuesCase& c) {
    HeaderImages images;
    // Writes only as many bytes as the value has, so the template shows through after a short
    // value and everywhere under an empty one.
    const auto lay = [](const std::vector<int>& value, unsigned char* field) {
        for (std::size_t i = 0; i < value.size(); ++i)
            field[i] = static_cast<unsigned char>(value[i]);
    };
    lay(c.bent_pattern, &images.pattern[kBentPatternOffset]);
    lay(c.keymap_a, &images.program[kKeymapAOffset]);
    lay(c.keymap_b, &images.program[kKeymapBOffset]);
    // The title is laid down without a closing null or padding; the template's bytes follow it
    // directly.
    const std::string title = c.options.title;
    std::copy(title.begin(), title.end(), images.program.begin() + kTitleOffset);
    return images;
}

TEST(FillHeaders, OrderAndOverlays) {
    for (const ValuesCase& c : kValuesCases) {
        SCOPED_TRACE(c.name);
        // In the order that the numbers in ValuesCase::rejected count.
        const char* const texts[] = {c.options.bent_pattern, c.options.keymap_a, c.options.keymap_b,
                                     c.options.title};
        HeaderImages images;
        const char* rejected = fill_headers(c.options, images);
        // The casts make the comparison one of addresses, so an equal text at another place would
        // fail. What a refusal leaves in images is not checked.
        if (c.rejected >= 0) {
            // The very text of the command line, for the parameter error.
            EXPECT_EQ(static_cast<const void*>(rejected),
                      static_cast<const void*>(texts[c.rejected]));
            continue;
        }
        // The message is built only on failure, so a null pointer is never printed.
        ASSERT_EQ(rejected, nullptr) << rejected;
        const HeaderImages want = expected_images(c);
        // Whole images are compared, so a byte written outside its field fails too.
        EXPECT_EQ(images.pattern, want.pattern);
        EXPECT_EQ(images.program, want.program);
    }
}

}  // namespace

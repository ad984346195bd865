// SPDX-License-Identifier: MIT
// The views and checks of each kind on bytes in memory, and the pieces they
// are made of.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "console.hpp"
#include "harness.hpp"
#include "header_images.hpp"
#include "program_addressing.hpp"
#include "program_records.hpp"
#include "scripted_stream.hpp"
#include "views.hpp"

namespace {

using harness::Bytes;

// The span borrows the storage of `bytes`, so it is valid only while that object lives. The tests
// also pass temporaries, which last until the end of the full expression and so outlive the call
// that reads them.
std::span<const unsigned char> span_of(const Bytes& bytes) {
    return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

// `sound` and `problem` are the true and false results of `inspect`; `refused` means that it threw
// a `Refusal` before giving either.
enum class Verdict { sound, problem, refused };
struct Outcome {
    Verdict verdict;
    std::string text;
};

// The view of `bytes` as a file of `kind`, read from a temporary file.
Outcome run(cvinspect::Kind kind, const Bytes& bytes, cvinspect::Mode mode,
            cvinspect::Range range = {}) {
    harness::CapturedStream in;
    harness::CapturedStream out;
    // An empty `bytes` passes too, since `fwrite` then returns 0. A short write fails the
    // expectation but lets the run go on.
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), in.get()), bytes.size());
    // C requires a flush or a repositioning between writing and reading one stream; this also puts
    // the reading back at the first byte.
    std::rewind(in.get());
    cvinspect::Input input = cvinspect::input_of(in.get());
    // Set before the `try`, so that the empty handler below leaves `refused` standing. An
    // exception of another type is not caught here and fails the test that called.
    Verdict verdict = Verdict::refused;
    try {
        // The name "f" given here is what the expected texts begin their lines with.
        verdict = cvinspect::inspect(kind, input, out.get(), {"f", mode, range}) ? Verdict::sound
                                                                                 : Verdict::problem;
    } catch (const cvinspect::Refusal&) {
    }
    // Whatever was written to `out` is kept with a refusal too, not just with a finished run.
    return {verdict, out.contents()};
}

// Takes no range, so the default one applies. For a file without problems the tests expect an
// empty text from this mode.
Outcome check(cvinspect::Kind kind, const Bytes& bytes) {
    return run(kind, bytes, cvinspect::Mode::check);
}

// The view is text for a sound file as well, and its problems are indented lines starting with
// "problem:" where `check` starts them with the file's name.
Outcome show(cvinspect::Kind kind, const Bytes& bytes, cvinspect::Range range = {}) {
    return run(kind, bytes, cvinspect::Mode::show, range);
}

// The lines of a text, without their newlines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        // With no newline left, `end` is `npos` and `end - at` is a huge count, which `substr`
        // cuts down to the rest of the text.
        result.push_back(text.substr(at, end - at));
        // Stepping past the newline means a final one adds no empty line: "a\nb\n" gives two
        // lines. An empty line in the middle is kept as an empty string.
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return result;
}

Bytes as_bytes(std::span<const unsigned char> image) {
    return {image.begin(), image.end()};
}

// The record file that dravelot makes of `words`.
Bytes records_of(const Bytes& words) {
    // The buffer must have its full size before the call below, which writes through a span and
    // cannot grow it.
    Bytes records(dravelot::record_length(words.size()), '\0');
    // The 0 numbers the first word, so the addresses start at that of word 0. A record is four
    // bytes: the address, low byte first, then the word, low byte first. The word bytes 12 34 thus
    // become 00 00 34 12.
    dravelot::address_program_words(
        0, span_of(words), {reinterpret_cast<unsigned char*>(records.data()), records.size()});
    return records;
}

TEST(TextFormat, DotRowsPutBit7Leftmost) {
    // 0x81 has bits 7 and 0 set, which light the two outer dots; 0x40 and 0x01 below tell the left
    // end from the right, which a symmetric value cannot.
    EXPECT_EQ(cvinspect::dot_row(0x81), "#......#");
    EXPECT_EQ(cvinspect::dot_row(0xFF), "########");
    EXPECT_EQ(cvinspect::dot_row(0x00), "........");
    EXPECT_EQ(cvinspect::dot_row(0x40), ".#......");
    EXPECT_EQ(cvinspect::dot_row(0x01), ".......#");
}

TEST(TextFormat, HexAndEscapes) {
    EXPECT_EQ(cvinspect::hex_bytes(span_of(harness::bytes({0x01, 0x02, 0x04, 0xAB}))),
              "01 02 04 AB");
    EXPECT_EQ(cvinspect::hex4(0x1234), "1234");
    EXPECT_EQ(cvinspect::hex4(0x7FC0), "7FC0");
    // The length 10 covers A, space, quote, b, quote, backslash, 82, 7F, 1F and ~. Quotes and
    // backslashes get a backslash; 7F is written in hex while ~, the code just below it, stays as
    // it is.
    EXPECT_EQ(cvinspect::escaped(span_of(Bytes("A \"b\"\\\x82\x7F\x1F~", 10))),
              "A \\\"b\\\"\\\\\\x82\\x7F\\x1F~");
    // The second argument is a least width, filled with spaces on the left.
    EXPECT_EQ(cvinspect::decimal(42, 5), "   42");
    // The largest 64-bit unsigned value, which a signed conversion on the way would turn into -1.
    EXPECT_EQ(cvinspect::decimal(18446744073709551615u), "18446744073709551615");
}

TEST(Kinds, NamesAndHeadersByTheirNameSizeAndMagic) {
    EXPECT_EQ(cvinspect::parse_kind("records"), cvinspect::Kind::records);
    // Kind names are matched with their case.
    EXPECT_EQ(cvinspect::parse_kind("Raw"), std::nullopt);
    EXPECT_EQ(cvinspect::kind_list(), "header, raw, packed, words, records");
    const auto pattern = quarnel::kPatternHeaderTemplate;
    const auto program = quarnel::kProgramHeaderTemplate;
    using cvinspect::HeaderKind;
    EXPECT_EQ(cvinspect::plainly_header(pattern, pattern.size()), HeaderKind::pattern);
    EXPECT_EQ(cvinspect::plainly_header(program, program.size()), HeaderKind::program);
    // The right magic at the wrong size, the right size without the magic.
    EXPECT_EQ(cvinspect::plainly_header(pattern, pattern.size() + 1), std::nullopt);
    // A program header's bytes with a pattern header's size: magic and size must belong to the
    // same kind.
    EXPECT_EQ(cvinspect::plainly_header(program, pattern.size()), std::nullopt);
    auto changed = program;
    // Offset 19 is the last byte of the 20-byte magic, so a comparison that stopped one byte early
    // would miss this change.
    changed[19] = '0';
    EXPECT_EQ(cvinspect::plainly_header(changed, changed.size()), std::nullopt);

    // Meant as a header: by either magic at any size, or by either name.
    const std::span<const unsigned char> nothing;
    // The 20 bytes of the magic are enough here without the rest of the header, while 19 of them
    // in the next line are not.
    EXPECT_EQ(cvinspect::meant_header("x", std::span(program).first(20)), HeaderKind::program);
    EXPECT_EQ(cvinspect::meant_header("x", std::span(pattern).first(19)), std::nullopt);
    // The full 256 bytes do not make up for a wrong magic when the name says nothing either.
    EXPECT_EQ(cvinspect::meant_header("x", changed), std::nullopt);
    // The directory before the file name is ignored, and no bytes are needed when the name
    // matches.
    EXPECT_EQ(cvinspect::meant_header("dir/ptn777hdr.bin", nothing), HeaderKind::pattern);
    EXPECT_EQ(cvinspect::meant_header("bin777hdr.bin", nothing), HeaderKind::program);
    // The name has to match to its end; one more suffix and it no longer counts.
    EXPECT_EQ(cvinspect::meant_header("bin777hdr.bin.old", nothing), std::nullopt);
}

TEST(Kinds, AFileGivenAsAnotherKindThatPlainlyIsOne) {
    using cvinspect::Kind;
    // 32 bytes are 16 words, and each word becomes one record of four bytes, 64 in all.
    const Bytes records = records_of(Bytes(32, '\x5A'));  // 16 records
    struct Case {
        Kind kind;
        Bytes start;
        std::optional<std::string> why;
    };
    // A row gives the kind asked for, the first bytes of the file and the expected advice, with
    // `nullopt` for none. The second row adds two bytes that make no whole record, which does not
    // stop the recognition. The same bytes taken as raw draw no advice. The last row drops the
    // first of 17 records, leaving 16 whose addresses begin at that of word 1 instead of word 0.
    const Case cases[] = {
        {Kind::words, records, "reads as a program record file: give --as records"},
        {Kind::packed, records + "xy", "reads as a program record file: give --as records"},
        {Kind::raw, records, std::nullopt},
        {Kind::words, records.substr(0, 60), std::nullopt},  // 15 records tell nothing
        // The records of words 1 to 16: every address one place off.
        {Kind::words, records_of(Bytes(34, '\0')).substr(4), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cvinspect::other_kind(c.kind, span_of(c.start)), c.why)
            << cvinspect::kind_name(c.kind).name << " " << c.start.size();
}

TEST(Header, TheToolsHeadersAreSound) {
    // Headers as the header tool fills them: the bent pattern and KeyMapB
    // given as FF 81, and a title with bytes that are not ASCII.
    quarnel::HeaderImages images;
    // Just two bytes are given. The other six of KeyMapB keep the template's values, as the view
    // below shows: FF 81 10 08 04 02 01 00.
    const unsigned char given[] = {0xFF, 0x81};
    // Six bytes: 82, A0, a space, a quote, Q and a quote. The space also ends the hex escape
    // before it.
    const std::string_view title = "\x82\xA0 \"Q\"";
    std::copy(std::begin(given), std::end(given),
              images.pattern.begin() + quarnel::kBentPatternOffset);
    std::copy(std::begin(given), std::end(given), images.program.begin() + quarnel::kKeymapBOffset);
    std::copy(title.begin(), title.end(), images.program.begin() + quarnel::kTitleOffset);
    const Bytes headers[] = {
        as_bytes(quarnel::kPatternHeaderTemplate),
        as_bytes(quarnel::kProgramHeaderTemplate),
        as_bytes(images.pattern),
        as_bytes(images.program),
    };
    for (const Bytes& header : headers) {
        // Sound headers make `check` print nothing, so the templates and the filled images alike
        // must give an empty text.
        const Outcome checked = check(cvinspect::Kind::header, header);
        EXPECT_EQ(checked.verdict, Verdict::sound);
        EXPECT_EQ(checked.text, "");
    }
    // The last header is the filled program image. KeyMapA was left alone and is marked as
    // default; KeyMapB and the title were changed.
    const Outcome shown = show(cvinspect::Kind::header, headers[3]);
    EXPECT_EQ(shown.verdict, Verdict::sound);
    EXPECT_NE(shown.text.find("   24  KeyMapA       00 00 00 00 00 00 00 00  (default)\n"),
              std::string::npos)
        << shown.text;
    EXPECT_NE(shown.text.find("   32  KeyMapB       FF 81 10 08 04 02 01 00  (given)\n"),
              std::string::npos)
        << shown.text;
    EXPECT_NE(shown.text.find("title: 6 bytes \"\\x82\\xA0 \\\"Q\\\"\"\n"), std::string::npos)
        << shown.text;
}

TEST(Header, AZeroRunInsideAFieldEndsWhereTheFieldGoesOn) {
    // A title "AB", zeros, and a last byte that is not: the run is one line,
    // then the line of that last byte.
    quarnel::HeaderImages images;
    images.program[quarnel::kTitleOffset] = 'A';
    images.program[quarnel::kTitleOffset + 1] = 'B';
    // The title starts at offset 40 and is 216 bytes wide, so this is offset 255, the last byte of
    // the file.
    images.program[quarnel::kTitleOffset + quarnel::kTitleWidth - 1] = 0x7F;
    const std::string text = show(cvinspect::Kind::header, as_bytes(images.program)).text;
    // The first row holds offsets 40 to 55. The next 192 bytes, 12 rows of 16, are all zero and
    // shrink to one line. That leaves the 8 bytes from 248, where 7F is. The title is counted up
    // to its first zero byte, so it has 2 bytes although 7F comes later.
    EXPECT_NE(text.find("   40  title         41 42 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
                        "   56                192 zero bytes, offsets 56 to 247\n"
                        "  248                00 00 00 00 00 00 00 7F  (given)\n"
                        "       title: 2 bytes \"AB\"\n"),
              std::string::npos)
        << text;
}

TEST(Header, EachProblemOnItsOwnLine) {
    Bytes pattern = as_bytes(quarnel::kPatternHeaderTemplate);
    // Offsets 20 and 31 are the first and last of the twelve bytes that have to be zero, so both
    // ends of that range are tested.
    pattern[20] = '\x01';
    pattern[31] = '\x5A';
    EXPECT_EQ(check(cvinspect::Kind::header, pattern).text,
              "f: offset 20: byte 01 where the header always holds 00\n"
              "f: offset 31: byte 5A where the header always holds 00\n");

    Bytes program = as_bytes(quarnel::kProgramHeaderTemplate);
    // With both ends of the magic changed, the size of 256 is what still makes this a program
    // header, and the magic is then compared byte by byte.
    program[0] = 'X';
    program[19] = '\x82';
    EXPECT_EQ(check(cvinspect::Kind::header, program).text,
              "f: offset 0: magic byte 58 \"X\", expected 5F \"_\"\n"
              "f: offset 19: magic byte 82 \"\\x82\", expected 31 \"1\"\n");

    // Here the magic is right and settles the kind, so the extra byte is reported as a wrong size.
    Bytes longer = as_bytes(quarnel::kPatternHeaderTemplate) + "\x01";
    EXPECT_EQ(check(cvinspect::Kind::header, longer).text,
              "f: size 49 bytes, expected 48 for a pattern header\n");

    // With neither a known size nor a magic there is no kind to compare with, and the message
    // names both.
    const Outcome nothing = check(cvinspect::Kind::header, "");
    EXPECT_EQ(nothing.verdict, Verdict::problem);
    EXPECT_EQ(nothing.text,
              "f: size 0 bytes and no header's magic: expected a pattern header (48 bytes, "
              "magic \"*CassetteVision*0000\") or a program header (256 bytes, magic "
              "\"_CassetteVision_0001\")\n");

    // A short file of the right magic: the size, and the fields it lacks in the view.
    const Bytes cut = as_bytes(quarnel::kProgramHeaderTemplate).substr(0, 30);
    // `check` reports the size alone and gives no line for the missing fields.
    EXPECT_EQ(check(cvinspect::Kind::header, cut).text,
              "f: size 30 bytes, expected 256 for a program header\n");
    // KeyMapA covers offsets 24 to 31. A file of 30 bytes holds six of its eight.
    EXPECT_NE(show(cvinspect::Kind::header, cut).text.find("(2 of 8 bytes missing)"),
              std::string::npos);
}

// A raw record with the given unused bytes and dots.
Bytes raw_record(std::initializer_list<int> unused, std::initializer_list<int> dots) {
    // Three unused bytes come first, then eight with one dot each: 11 bytes, the record size used
    // by the raw tests.
    return harness::bytes(unused) + harness::bytes(dots);
}

TEST(RawPatterns, RowsAsLumbrisokePacksThem) {
    // Dot bytes 01, 30 and FF each light a dot, so what matters is being nonzero. The first dot
    // byte goes to bit 7 and the last to bit 0: the first record packs to 81, and the second, with
    // dots 0 and 2 lit, to A0.
    const Bytes raw = raw_record({0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0xFF}) +
                      raw_record({0, 7, 0}, {0x30, 0, 0x30, 0, 0, 0, 0, 0});
    const Outcome shown = show(cvinspect::Kind::raw, raw);
    EXPECT_EQ(shown.verdict, Verdict::sound);
    // Nonzero unused bytes are shown beside their row and leave the verdict sound.
    EXPECT_EQ(shown.text, "f: raw pattern file\n"
                          "block 0 (offset 0)\n"
                          "          0  #......#  81\n"
                          "         11  #.#.....  A0  unused bytes 00 07 00\n"
                          "  end at offset 22: packs to 2 bytes\n");
    EXPECT_EQ(check(cvinspect::Kind::raw, raw).text, "");
}

TEST(RawPatterns, PassedOverRecordsAndAPartialOne) {
    // A block whose passed-over records hold data, then 4 bytes of a record.
    Bytes raw = harness::sample_bytes(616, 3) + "\x01\x02\x03\x04";
    // A raw block is 56 records of 11 bytes, 616 in all. The first 49 records, 539 bytes, are
    // packed, and the last 7 are passed over. The 4 bytes after the block are a problem, while
    // data in the passed-over records is none and appears in the view alone.
    const Outcome checked = check(cvinspect::Kind::raw, raw);
    EXPECT_EQ(checked.verdict, Verdict::problem);
    EXPECT_EQ(checked.text, "f: offset 616: 4 bytes at the end, not a whole record of 11 bytes\n");
    const Outcome shown = show(cvinspect::Kind::raw, raw);
    EXPECT_NE(shown.text.find("        539  passed over: offsets 539 to 615, 7 records\n"
                              "  note: the passed-over records at offsets 539 to 615 hold "
                              "data, which packing leaves out\n"),
              std::string::npos)
        << shown.text;
    EXPECT_NE(shown.text.find("  problem: offset 616: 4 bytes at the end"), std::string::npos);
    // Zero bytes in them are no note; a file ending inside them is sound.
    const Bytes quiet = Bytes(539, '\x01') + Bytes(600 - 539, '\0');
    // 583 is 539 plus 44, which is four whole records into the passed-over part. Nothing is cut in
    // the middle, so no problem is due, and "end" following at once shows that no note was
    // written.
    const Outcome ends_inside = show(cvinspect::Kind::raw, quiet.substr(0, 583));
    EXPECT_EQ(ends_inside.verdict, Verdict::sound);
    EXPECT_NE(ends_inside.text.find("passed over: offsets 539 to 582, 4 records\n  end"),
              std::string::npos)
        << ends_inside.text;
}

TEST(RawPatterns, EachBlockFromTheStartHasItsHeading) {
    // Three blocks of zeros, so the headings cannot depend on the data; their offsets are
    // multiples of 616.
    const std::string text = show(cvinspect::Kind::raw, Bytes(std::size_t{616} * 3, '\0')).text;
    for (const char* heading :
         {"block 0 (offset 0)\n", "block 1 (offset 616)\n", "block 2 (offset 1232)\n"})
        EXPECT_NE(text.find(heading), std::string::npos) << heading;
}

TEST(RawPatterns, APartShowsItsBlockAndRows) {
    const Bytes raw = harness::sample_bytes(std::size_t{3} * 616, 4);
    // The range counts records from the start of the file, passed-over ones included. Record 57 is
    // the second of block 1, at offset 57 * 11 = 627, and record 58 is at 638.
    const std::vector<std::string> shown = lines(show(cvinspect::Kind::raw, raw, {57, 2}).text);
    // The title, the block heading and two rows. The `ASSERT` stops the test here on a shorter
    // view, before the indexing below. There is no end line, as the range stops before the end of
    // the file.
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[1], "block 1 (offset 616)");
    // The first 13 characters are the offset column and the two spaces after it; the dots come
    // from the sample data and are left out.
    EXPECT_EQ(shown[2].substr(0, 13), "        627  ");
    EXPECT_EQ(shown[3].substr(0, 13), "        638  ");
}

TEST(PackedPatterns, RowsInBlocksOf49AndEveryLengthSound) {
    // One full block of 49 rows and one row more, with marks on the first row of each block.
    Bytes packed(50, '\0');
    packed[0] = '\x81';
    packed[49] = '\xFF';
    const Outcome shown = show(cvinspect::Kind::packed, packed);
    EXPECT_EQ(shown.verdict, Verdict::sound);
    EXPECT_EQ(lines(shown.text)[2], "          0  #......#  81");
    EXPECT_NE(shown.text.find("block 1 (offset 49)\n         49  ########  FF\n"
                              "  end at offset 50: 1 whole block and 1 row\n"),
              std::string::npos)
        << shown.text;
    // No length can be wrong, as each byte is a row by itself; the lengths cover the empty file
    // and both sides of a block's end.
    for (std::size_t length : {0, 1, 48, 49, 50})
        EXPECT_EQ(check(cvinspect::Kind::packed, Bytes(length, '\x55')).text, "");
}

TEST(Words, TableAndTrailingByte) {
    // Word files hold the high byte first: 12 34 is shown as 1234.
    const Outcome shown = show(cvinspect::Kind::words, harness::bytes({0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(shown.text, "f: program word file\n"
                          "      number  address  page  step  word\n"
                          "           0     0000     0     0  1234\n"
                          "           1     0001     0     1  5678\n");
    // The odd byte is at offset 2, after the single whole word.
    EXPECT_EQ(check(cvinspect::Kind::words, harness::bytes({1, 2, 3})).text,
              "f: length 3 is not a multiple of 2: 1 byte at offset 2 after the last whole word\n");
}

TEST(Words, PagesPastTheFirstInDecimal) {
    // Word 1524 is place 0 of page 12, word 32385 place 0 of page 255.
    const Bytes words(std::size_t{2} * 32386, '\0');
    // A page has 127 words, so 1524 is 12 * 127. Its address is 12 * 128 = 1536, hex 0600:
    // addresses advance by 128 a page, words by 127.
    EXPECT_EQ(show(cvinspect::Kind::words, words, {1524, 2}).text,
              "f: program word file\n"
              "      number  address  page  step  word\n"
              "        1524     0600    12     0  0000\n"
              "        1525     0601    12     1  0000\n");
    // 32385 is 255 * 127 and the last word of this file; its address is 255 * 128, hex 7F80.
    const std::string last = show(cvinspect::Kind::words, words, {32385, 1}).text;
    EXPECT_NE(last.find("       32385     7F80   255     0  0000\n"), std::string::npos) << last;
}

TEST(Records, DravelotsRecordsAreSound) {
    // No words, one, exactly a page, one past it, and one more than the 256 * 127 words after
    // which the addresses start over.
    for (std::size_t words : {0, 1, 127, 128, 256 * 127 + 1}) {
        const Bytes records = records_of(harness::sample_bytes(words * 2, 5));
        EXPECT_EQ(check(cvinspect::Kind::records, records).text, "") << words;
    }
    const Outcome shown =
        show(cvinspect::Kind::records, records_of(harness::bytes({0x12, 0x34, 0, 0})));
    EXPECT_EQ(shown.text, "f: program record file\n"
                          "      record  address  page  step  word\n"
                          "           0     0000     0     0  1234\n"
                          "           1     0001     0     1  0000\n");
}

TEST(Records, WrongAddressesTheFirstTenAndTheirCount) {
    Bytes records = records_of(harness::sample_bytes(std::size_t{2} * 300, 6));
    // Record 127 belongs at 0080 (page 1 step 0); records 200 to 211 each one page higher.
    records[std::size_t{127} * 4] = '\x81';
    for (std::size_t r = 200; r < 212; ++r)
        // cppcheck-suppress containerOutOfBounds ; it takes records_of's result for empty
        ++records[r * 4 + 1];
    const Outcome checked = check(cvinspect::Kind::records, records);
    EXPECT_EQ(checked.verdict, Verdict::problem);
    const std::string& text = checked.text;
    // Ten lines for single records and one for the count.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1),
              "f: record 127 (offset 508): address 0081, expected 0080\n");
    // Thirteen records are wrong: 127 and the twelve from 200 to 211. The tenth of them is 208,
    // the last one named; 209 must not appear.
    EXPECT_NE(text.find("f: record 208 (offset 832): address 01"), std::string::npos);
    EXPECT_EQ(text.find("f: record 209"), std::string::npos);
    // The count takes in all thirteen, not just the ten that were named.
    EXPECT_NE(text.find("\nf: 13 records have a wrong address\n"), std::string::npos) << text;

    const std::vector<std::string> shown =
        lines(show(cvinspect::Kind::records, records, {126, 2}).text);
    // The title, the column heading, two rows and the problem line.
    ASSERT_EQ(shown.size(), 5u);
    // Word 126 is the last of page 0, yet its step is 64: within a page the steps do not simply
    // count up with the word number.
    EXPECT_EQ(shown[2].substr(0, 33), "         126     0040     0    64");
    // Address, page and step are those found in the record, not those it should have.
    EXPECT_EQ(shown[3].substr(0, 33), "         127     0081     1     1");
    // The first 33 characters end with the step, and the next 6 are the word from the sample data,
    // so the remark starts at 39.
    EXPECT_EQ(shown[3].substr(39), "  wrong address: expected 0080 (page 1 step 0)");
    // The view counts wrong addresses within its range, so records 200 to 211 do not add to this.
    EXPECT_EQ(shown[4], "  problem: 1 record has a wrong address");
}

TEST(Records, OnlyTheAddressBytesCount) {
    const Bytes records = records_of(harness::sample_bytes(std::size_t{2} * 40, 9));
    // Every word byte changed: still the right addresses, from any first record.
    Bytes words_changed = records;
    // Offsets 2 and 3 of each record are its word; the address bytes at 0 and 1 stay as they were.
    for (std::size_t at = 2; at < words_changed.size(); at += 4) {
        words_changed[at] = static_cast<char>(~words_changed[at]);
        words_changed[at + 1] = static_cast<char>(~words_changed[at + 1]);
    }
    EXPECT_TRUE(dravelot::addresses_right(0, span_of(words_changed)));
    // One address byte of an odd record, or of the last record after the
    // eight-byte steps, is found.
    for (std::size_t at : {4 * 7 + 1, 4 * 39}) {
        // A fresh copy each time, so that one changed byte at a time is tested.
        Bytes wrong = records;
        wrong[at] ^= 0x10;
        EXPECT_FALSE(dravelot::addresses_right(0, span_of(wrong))) << at;
        // The cut keeps all 160 bytes of the 40 records. Dividing the byte offset by 4 gives the
        // record: 29 gives 7 and 156 gives 39.
        EXPECT_EQ(dravelot::first_wrong_address(0, span_of(wrong.substr(0, 4 * 39 + 4)))->record,
                  at / 4);
    }
    // Records 32511 and 32512 end one cycle of addresses and start the next.
    const Bytes across = records_of(harness::sample_bytes(std::size_t{2} * 32514, 10))
                             .substr(std::size_t{4} * 32510);
    // `across` holds records 32510 to 32513, and the addresses start over at 256 * 127 = 32512.
    // The first argument is the number of the first record in the span; one too high, as in the
    // next line, puts every expected address one place off.
    EXPECT_TRUE(dravelot::addresses_right(32510, span_of(across)));
    EXPECT_FALSE(dravelot::addresses_right(32511, span_of(across)));
}

TEST(Records, LengthNotAMultipleOfFour) {
    // Two whole records make 8 bytes, and three bytes more give 11, with the incomplete record
    // starting at offset 8.
    const Bytes records = records_of(harness::bytes({1, 2, 3, 4})) + "\x01\x02\x03";
    EXPECT_EQ(check(cvinspect::Kind::records, records).text,
              "f: length 11 is not a multiple of 4: 3 bytes at offset 8 after the last whole "
              "record\n");
}

TEST(Records, CursorFollowsTheAddressOfEveryWord) {
    // The starts are word 0, the last word of page 0, the first of page 1, the last word of an
    // address cycle, and a place three words into the sixth cycle.
    for (std::uint64_t start : {0ull, 126ull, 127ull, 256ull * 127 - 1, 5ull * 256 * 127 + 3}) {
        dravelot::AddressCursor cursor(start);
        // The cursor moves in step with `n`, so its running address is compared with the one
        // computed afresh from the word number. 300 words cross at least two page ends from any
        // start.
        for (std::uint64_t n = start; n < start + 300; ++n, cursor.advance()) {
            const dravelot::AddressCounter at = dravelot::address_of_word(n);
            // An address is the page times 128 plus the step.
            ASSERT_EQ(cursor.address(), at.page * 128u + at.step) << n;
        }
    }
}

TEST(Records, WordsOfRecordsUndoDravelot) {
    // Lengths in bytes: nothing, one word, one page of 127 words, one full cycle of 32512 words,
    // and one word past it.
    for (std::size_t length : {0, 2, 254, 65024, 65026}) {
        const Bytes words = harness::sample_bytes(length, 7);
        const Bytes records = records_of(words);
        EXPECT_EQ(dravelot::first_wrong_address(0, span_of(records)), std::nullopt);
        Bytes back(length, '\0');
        // The result is the number of bytes written, which has to be the length of the words and
        // not that of the records.
        EXPECT_EQ(dravelot::words_of_records(
                      span_of(records), {reinterpret_cast<unsigned char*>(back.data()), length}),
                  length);
        EXPECT_SAME_BYTES(back, words);
    }
    const Bytes records = records_of(harness::sample_bytes(40, 8));
    // Records that start at word 0 are checked as if they started at word 1, so the very first one
    // is wrong.
    const auto wrong = dravelot::first_wrong_address(1, span_of(records));
    ASSERT_TRUE(wrong.has_value());
    // `record` is numbered from the first argument: the first record of the span is reported as 1,
    // not 0.
    EXPECT_EQ(wrong->record, 1u);
    EXPECT_EQ(wrong->found, 0u);
    EXPECT_EQ(wrong->expected, 1u);
}

}  // namespace

namespace {

TEST(Header, TheMagicAloneAndAWrongMagicShown) {
    // Exactly the magic: the size told, each field the file ends before on
    // its own line.
    const Bytes magic = as_bytes(quarnel::kProgramHeaderTemplate).substr(0, 20);
    // A program header cut right after its 20 magic bytes. They are complete, so they are still
    // quoted in the view, and the title counts as empty.
    const Outcome alone = show(cvinspect::Kind::header, magic);
    EXPECT_EQ(alone.verdict, Verdict::problem);
    EXPECT_EQ(alone.text, "f: program header (20 bytes)\n"
                          "  problem: size 20 bytes, expected 256 for a program header\n"
                          "    0  magic         5F 43 61 73 73 65 74 74 65 56 69 73 69 6F 6E 5F\n"
                          "   16                30 30 30 31  \"_CassetteVision_0001\"\n"
                          "   20  zero            (4 of 4 bytes missing)\n"
                          "   24  KeyMapA         (8 of 8 bytes missing)\n"
                          "   32  KeyMapB         (8 of 8 bytes missing)\n"
                          "   40  title           (216 of 216 bytes missing)\n"
                          "       title: 0 bytes \"\"\n");
    // One byte of the magic wrong: no quoted magic, the byte marked.
    Bytes wrong = as_bytes(quarnel::kPatternHeaderTemplate);
    // Offset 3 changes from s to x. The size of 48 still makes it a pattern header.
    wrong[3] = 'x';
    const Outcome shown = show(cvinspect::Kind::header, wrong);
    EXPECT_EQ(shown.verdict, Verdict::problem);
    // The problem follows the rows of the field it belongs to, while a wrong size is told right
    // after the title. The fields after the magic are shown as usual.
    EXPECT_EQ(shown.text,
              "f: pattern header (48 bytes)\n"
              "    0  magic         2A 43 61 78 73 65 74 74 65 56 69 73 69 6F 6E 2A\n"
              "   16                30 30 30 30\n"
              "  problem: offset 3: magic byte 78 \"x\", expected 73 \"s\"\n"
              "   20  zero          00 00 00 00 00 00 00 00 00 00 00 00\n"
              "   32  bent pattern  FF 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  (default)\n");
}

// The end of a raw file: one passed-over record, one byte of a record, and
// a last read that is long, its partial record and its problem kept.
TEST(RawPatterns, TheEndOfTheFileInEachForm) {
    struct Case {
        std::size_t length;
        std::string problem;  // check's line, without "f: "
        std::string end;      // the end of the view
    };
    // 550 bytes are 50 records, of which 49 pack and one is passed over. 262136 bytes are 23830
    // records and 6 bytes; the records make 425 whole blocks and 30 more, so 425 * 49 + 30 = 20855
    // packed bytes.
    const Case cases[] = {
        {550, "",
         "passed over: offsets 539 to 549, 1 record\n  end at offset 550: packs to 49 bytes\n"},
        {12, "offset 11: 1 byte at the end, not a whole record of 11 bytes",
         "  problem: offset 11: 1 byte at the end, not a whole record of 11 bytes\n"
         "  end at offset 12: packs to 1 byte\n"},
        {262136, "offset 262130: 6 bytes at the end, not a whole record of 11 bytes",
         "  problem: offset 262130: 6 bytes at the end, not a whole record of 11 bytes\n"
         "  end at offset 262136: packs to 20855 bytes\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const Bytes raw(c.length, '\0');
        const Outcome checked = check(cvinspect::Kind::raw, raw);
        EXPECT_EQ(checked.text, c.problem.empty() ? "" : "f: " + c.problem + "\n");
        const std::string shown = show(cvinspect::Kind::raw, raw).text;
        // Without this the subtraction below would wrap around for a view shorter than the
        // expected end.
        ASSERT_GE(shown.size(), c.end.size());
        EXPECT_EQ(shown.substr(shown.size() - c.end.size()), c.end);
    }
}

// Data in any one of a block's seven passed-over records gets the note.
TEST(RawPatterns, DataInAnyPassedOverRecordIsNoted) {
    for (std::size_t record = 49; record < 56; ++record) {
        Bytes raw(616, '\0');
        // The remainder also moves the byte within the record: positions 5 to 10 for records 49 to
        // 54, then 0 for record 55. Both the unused bytes and the dots are thus covered.
        raw[record * 11 + record % 11] = '\x01';
        const Outcome shown = show(cvinspect::Kind::raw, raw);
        EXPECT_EQ(shown.verdict, Verdict::sound);
        EXPECT_NE(shown.text.find("  note: the passed-over records at offsets 539 to 615 hold "
                                  "data, which packing leaves out\n"),
                  std::string::npos)
            << "record " << record;
    }
}

TEST(PackedPatterns, RangesInsideBlocksAndBeforeTheEnd) {
    Bytes packed;
    // Each row's value is its own number, so a view starting at the wrong row shows in the dots as
    // well as in the offset.
    for (int n = 0; n < 100; ++n)
        packed += static_cast<char>(n);  // row n holds n
    struct Case {
        cvinspect::Range range;
        std::string rows;  // the view after its heading
    };
    // A range is a first row and a count; with no count it runs to the end of the file, and just
    // then the end line appears. Row 60 lies in block 1, whose heading gives the block's own
    // offset, 49, and not that of the row.
    const Case cases[] = {
        // Inside a block: the block's heading first; the range ends first.
        {{60, 2},
         "block 1 (offset 49)\n"
         "         60  ..####..  3C\n"
         "         61  ..####.#  3D\n"},
        {{1, 1}, "block 0 (offset 0)\n          1  .......#  01\n"},
        {{98},
         "block 2 (offset 98)\n"
         "         98  .##...#.  62\n"
         "         99  .##...##  63\n"
         "  end at offset 100: 2 whole blocks and 2 rows\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range.from);
        EXPECT_EQ(show(cvinspect::Kind::packed, packed, c.range).text,
                  "f: packed pattern file\n" + c.rows);
    }
}

// A file of one item shows that item.
TEST(Kinds, FilesOfOneItem) {
    using cvinspect::Kind;
    const std::string word_row = "           0     0000     0     0  1234\n";
    const std::string dot_row = "          0  .......#  01\n";
    // The four files hold the same two items: a row with its last dot lit, and word 0 with the
    // value 1234. The record has its word's bytes the other way round from the word file.
    const std::pair<Kind, Bytes> cases[] = {
        {Kind::raw, raw_record({0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 1})},
        {Kind::packed, "\x01"},
        {Kind::words, harness::bytes({0x12, 0x34})},
        {Kind::records, harness::bytes({0, 0, 0x34, 0x12})},
    };
    for (const auto& [kind, bytes] : cases) {
        SCOPED_TRACE(cvinspect::kind_name(kind).name);
        const Outcome shown = show(kind, bytes);
        EXPECT_EQ(shown.verdict, Verdict::sound);
        // The pattern kinds share one row text and the word kinds the other, as both kinds of each
        // pair write their rows alike.
        const std::string& row = kind == Kind::raw || kind == Kind::packed ? dot_row : word_row;
        EXPECT_NE(shown.text.find(row), std::string::npos) << shown.text;
    }
}

// A count of more items than one chunk reads holds the rest of the range.
TEST(Records, ACountPastOneChunk) {
    // 256 KiB of four-byte records, which is 65536.
    const std::size_t per_chunk = std::size_t{256} * 1024 / 4;
    const Bytes records = records_of(Bytes(2 * (per_chunk + 10), '\0'));
    // One record more than a chunk is asked for, and the file has ten past the chunk, so the count
    // and not the end of the file stops the view.
    const std::vector<std::string> shown =
        lines(show(cvinspect::Kind::records, records, {0, per_chunk + 1}).text);
    // Two heading lines and 65537 rows, numbered from 0, so the last row is 65536.
    ASSERT_EQ(shown.size(), 2 + per_chunk + 1);
    EXPECT_EQ(shown.back().substr(0, 12), "       65536");
}

// Bit 0 of an address's low byte, in each record of the eight-byte steps, in
// the last record of an odd count, and in a file of one record; in a file
// of enough records to be compared eight bytes at a time.
TEST(Records, AWrongLowestAddressBitInAnyRecord) {
    const Bytes records = records_of(Bytes(std::size_t{2} * 65, '\0'));
    // Each pair is the number of records kept and the record to change. Records 0 to 7 cover the
    // places within the eight-byte steps, and 64 is the odd one left at the end.
    const std::pair<std::size_t, std::size_t> cases[] = {
        {65, 0}, {65, 1}, {65, 2}, {65, 3}, {65, 4}, {65, 5}, {65, 6}, {65, 7}, {65, 64}, {1, 0},
    };
    for (const auto& [count, r] : cases) {
        Bytes wrong = records.substr(0, 4 * count);
        wrong[4 * r] ^= 0x01;
        // `r` comes from a structured binding, and the capture makes an ordinary copy of it. The
        // casts keep a byte of 80 or more from turning negative before the two are joined, low
        // byte first.
        const auto address = [r = r](const Bytes& file) {
            return cvinspect::hex4(static_cast<unsigned char>(file[4 * r]) |
                                   static_cast<unsigned char>(file[4 * r + 1]) << 8);
        };
        // A single wrong address gives its own line and no count line after it.
        EXPECT_EQ(check(cvinspect::Kind::records, wrong).text,
                  "f: record " + std::to_string(r) + " (offset " + std::to_string(4 * r) +
                      "): address " + address(wrong) + ", expected " + address(records) + "\n")
            << count << " records, record " << r;
        EXPECT_EQ(dravelot::count_wrong_addresses(0, span_of(wrong)), 1u);
    }
}

// A first item past what a 64-bit offset holds is past the end, never wrapped.
TEST(Records, FromPastEveryOffset) {
    // Two to the 63rd, times 2 bytes a word or 4 a record, is 0 in 64 bits. An offset that wrapped
    // would show the file from its first item.
    const std::uint64_t from = std::uint64_t{1} << 63;
    const std::pair<cvinspect::Kind, std::string> cases[] = {
        {cvinspect::Kind::words,
         "f: program word file\n      number  address  page  step  word\n"
         "  nothing from word 9223372036854775808 on: the file holds 3 words\n"},
        {cvinspect::Kind::records,
         "f: program record file\n      record  address  page  step  word\n"
         "  nothing from record 9223372036854775808 on: the file holds 3 records\n"},
    };
    for (const auto& [kind, text] : cases) {
        // Six bytes of words make three words, and so three records.
        const Bytes file =
            kind == cvinspect::Kind::words ? Bytes(6, '\0') : records_of(Bytes(6, '\0'));
        EXPECT_EQ(show(kind, file, {from}).text, text);
    }
}

}  // namespace

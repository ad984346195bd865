// SPDX-License-Identifier: MIT
// The picture layout, import's reading and the PNG codec, called directly:
// where each row and dot lands, the layout record, how a pixel becomes a dot,
// which scale and which rows a picture gives in each form an image editor
// saves, render's way out of a picture too large, PNG files of every colour
// type, bit depth, filter and interlacing (written by the test support's own
// writer) read back the same, every broken or hostile file refused with its
// own reason, and memory running short in the codec.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "harness.hpp"
#include "import.hpp"
#include "pattern_packing.hpp"
#include "pictures.hpp"
#include "png.hpp"
#include "png_writer.hpp"
#include "render.hpp"
#include "scripted_stream.hpp"

namespace {

// The raw pattern file of packed rows, as import writes it.
std::vector<unsigned char> raw_of(const std::vector<unsigned char>& packed) {
    // raw_length takes the number of packed rows, one byte to a row, and the buffer gets its full
    // size before unpack_patterns writes into it. The sizes are checked in the RawBlocks tests: 48
    // rows give 528 bytes, 49 give 616, 50 give 627.
    std::vector<unsigned char> raw(static_cast<std::size_t>(lumbrisoke::raw_length(packed.size())));
    lumbrisoke::unpack_patterns(packed, raw);
    return raw;
}

using cvinspect::ImportOptions;

// What reading a file or a picture gives: the picture or patterns, or the
// reason of the Refusal, which carries no path at this level.
template <typename Work>
auto refused_or(Work&& work) -> std::variant<decltype(work()), std::string> {
    // Only a Refusal becomes a value here. Another exception, such as one from a failed
    // allocation, passes through and fails the test that made the call, so it cannot be mistaken
    // for a refusal with a reason.
    try {
        return work();
    } catch (const cvinspect::Refusal& refusal) {
        // An EXPECT and not an ASSERT, because a fatal assertion returns without a value and this
        // function has a return type. The reason is still handed back when the path is wrong, so
        // the caller's own comparison runs as well.
        EXPECT_EQ(refusal.path, "");
        return refusal.reason;
    }
}
// Gives the decoder's outcome as a value, so that a test can compare pictures and refusals alike.
// The lambda holds the span by reference, which is sound because refused_or calls it before this
// function returns.
std::variant<cvinspect::Picture, std::string> try_decode_png(std::span<const unsigned char> file) {
    return refused_or([&] { return cvinspect::decode_png(file); });
}
// The same for a stream. The stream stays the caller's: the tests that use this close it
// themselves, after looking at its position where that matters.
std::variant<cvinspect::Picture, std::string> try_read_png(std::FILE* in) {
    return refused_or([&] { return cvinspect::read_png(in); });
}
std::variant<cvinspect::ImportedPatterns, std::string>
try_read_picture(const cvinspect::Picture& picture, const ImportOptions& options) {
    // Both the picture and the options are held by reference for the length of this one call. A
    // result of ImportedPatterns means the picture was read; a string is the whole text of the
    // refusal, which the tests compare word for word.
    return refused_or([&] { return cvinspect::read_picture(picture, options); });
}
using cvinspect::LayoutRecord;
using cvinspect::Picture;
using cvinspect::PictureLayout;
using harness::Bytes;
using Packed = std::vector<unsigned char>;

// The C++ standard fixes the numbers mt19937 gives for a seed, while what its distributions give
// differs between libraries. Taking the low eight bits directly therefore yields the same rows
// everywhere, and the tests that name an exact count of dots, a file size or a CRC depend on that.
Packed random_packed(std::size_t length, unsigned seed) {
    std::mt19937 random(seed);
    Packed packed(length);
    for (auto& byte : packed)
        byte = static_cast<unsigned char>(random() & 0xFFu);
    return packed;
}

// The grey and alpha of one pixel.
std::pair<int, int> pixel(const Picture& picture, std::uint32_t x, std::uint32_t y) {
    // The pixels lie row after row, two bytes each, grey and then alpha. At width 32, pixel (16,
    // 98) starts at (98 x 32 + 16) x 2 = 6304. y is widened before the product, and at() throws on
    // a pixel outside the picture instead of reading past the buffer.
    const std::size_t at = (std::size_t{y} * picture.width + x) * cvinspect::kChannels;
    return {picture.pixels.at(at), picture.pixels.at(at + 1)};
}

// The way back from raw_of. The buffer is first given room for whole blocks, the raw length
// rounded up, since a last block that is cut short still needs a place to be packed into.
Packed pack_with_lumbrisoke(const std::vector<unsigned char>& raw) {
    Packed packed(
        lumbrisoke::kPackedRecordsPerBlock *
        ((raw.size() + lumbrisoke::kPatternBlockSize - 1) / lumbrisoke::kPatternBlockSize));
    // pack_patterns returns how many rows it wrote, and the buffer shrinks to that. Without this a
    // partial last block would leave surplus zero rows at the end, and the comparisons with the
    // rows packed at first would fail.
    packed.resize(lumbrisoke::pack_patterns(0, raw, packed));
    return packed;
}

// ---- the layout ------------------------------------------------------------

TEST(PictureLayout, SizeFollowsBlocksColumnsAndScale) {
    // The width is 8 x scale for each column in use, and the columns in use are the blocks until a
    // band is full. The height is 49 x scale for each band plus 12 x scale for the key. So 5
    // blocks in 2 columns at scale 3 give 2 x 24 = 48 across and 3 x 147 + 36 = 477 down.
    struct Case {
        std::uint64_t rows;
        PictureLayout layout;
        std::uint64_t width, height;
    };
    const Case cases[] = {
        // Each with the key's 12 dot rows below the bands.
        {0, {1, 32, false}, 8, 61},    // nothing still gives one column
        {1, {1, 32, false}, 8, 61},    //
        {49, {1, 32, false}, 8, 61},   // one whole block
        {50, {1, 32, false}, 16, 61},  // a second column starts
        {std::uint64_t{32} * 49, {1, 32, false}, 256, 61},
        {std::uint64_t{32} * 49 + 1, {1, 32, false}, 256, 110},  // a second band starts
        {std::uint64_t{5} * 49, {3, 2, false}, 48, 477},         // 3 bands of 2 columns at scale 3
    };
    for (const Case& c : cases) {
        // The size comes from the row count and layout alone, with nothing drawn. That lets render
        // refuse a sheet before it has memory for the pixels, and lets these cases reach row
        // counts without building any rows.
        const auto size = cvinspect::picture_size(c.rows, c.layout);
        EXPECT_EQ(size.width, c.width) << c.rows << " rows";
        EXPECT_EQ(size.height, c.height) << c.rows << " rows";
    }
}

TEST(PictureLayout, RowIsEightDotsBitSevenLeftmostDarkOnLight) {
    // Three rows that differ in kind: dots at both ends, no dots, and all dots. The remaining 46
    // rows of the block have no data, which separates a clear row, opaque in the ground's colour,
    // from a row that does not exist.
    const Packed packed = {0x81, 0x00, 0xFF};
    for (const bool invert : {false, true}) {
        const Picture picture = cvinspect::draw_patterns(packed, {1, 32, invert});
        // The size is asserted before the loops, because their coordinates assume one column of 8
        // dots and 49 + 12 rows. With another size pixel() would look at the wrong place or throw,
        // and hide what went wrong.
        ASSERT_EQ(picture.width, 8u);
        ASSERT_EQ(picture.height, 61u);
        const int set = invert ? 0xFF : 0x00;
        const int clear = invert ? 0x00 : 0xFF;
        // '#' stands for a set bit. The same drawing serves both values of invert, since inverting
        // swaps the two greys and leaves the position of the dots and the opaque alpha as they
        // are.
        const std::string rows[] = {"#......#", "........", "########"};
        for (std::uint32_t y = 0; y < 3; ++y)
            for (std::uint32_t x = 0; x < 8; ++x)
                EXPECT_EQ(pixel(picture, x, y),
                          std::make_pair(rows[y][x] == '#' ? set : clear, 0xFF))
                    << "x " << x << " y " << y << " invert " << invert;
        // The rows past the end of the data are fully transparent.
        for (std::uint32_t y = 3; y < 49; ++y)
            EXPECT_EQ(pixel(picture, 0, y).second, 0) << "y " << y;
    }
}

TEST(PictureLayout, BlocksAreColumnsLeftToRightThenBands) {
    // Row 49 (the second block's first) and row 98 (the third's) with two
    // columns to the band: beside the first column, then below it.
    Packed packed(99, 0x00);
    // Bit 7 is the left dot and bit 0 the right one, so the two marks also tell the ends of a row
    // apart. 0x80 in row 49 lands at x = 16 and 17, the start of the second column; 0x01 in row 98
    // lands at x = 7 x 2 = 14 and 15.
    packed[49] = 0x80;
    packed[98] = 0x01;
    const Picture picture = cvinspect::draw_patterns(packed, {2, 2, false});
    // Three blocks in two columns make two bands, so the sheet is 2 x 8 x 2 = 32 wide and 2 x 49 x
    // 2 + 12 x 2 = 220 high. The second band starts at y = 98 and the key at y = 196; the checks
    // below are placed by these.
    ASSERT_EQ(picture.width, 32u);
    ASSERT_EQ(picture.height, 220u);
    EXPECT_EQ(pixel(picture, 16, 0).first, 0x00);  // second column, left dot, scaled 2 x 2
    EXPECT_EQ(pixel(picture, 17, 1).first, 0x00);
    // The next dot to the right of the marked one, which shows that the mark is two pixels wide
    // and no more.
    EXPECT_EQ(pixel(picture, 18, 0).first, 0xFF);
    EXPECT_EQ(pixel(picture, 15, 0).first, 0xFF);                   // the first column's right dot
    EXPECT_EQ(pixel(picture, 14, 98), std::make_pair(0x00, 0xFF));  // second band's first row
    EXPECT_EQ(pixel(picture, 15, 99), std::make_pair(0x00, 0xFF));
    EXPECT_EQ(pixel(picture, 0, 100).second, 0);   // past the end: transparent
    EXPECT_EQ(pixel(picture, 16, 98).second, 0);   // the band's missing column
    EXPECT_EQ(pixel(picture, 16, 196).second, 0);  // beside the key
}

TEST(PictureLayout, TheKeyIsItsRowsBelowTheBandsInTheSheetsDots) {
    // 99 records, 2 columns, not inverted: version 1, 99 in 24 bits, 2 in 16
    // bits, 0, then the CRC-32 of the rows before it.
    const LayoutRecord layout{99, 2, 2, false};
    // The record's fields are records, scale, columns and inverted, in that order. The key carries
    // all but the scale, which a reader has to take from the size of the key's own dots; this is
    // why an enlarged sheet still reads.
    const auto rows = cvinspect::key_rows(layout);
    // The first byte, 0xAA, is the same in every key tested here. Numbers have their high byte
    // first: 99 records take bytes 2 to 4 as 0, 0, 99, and 2 columns take bytes 5 and 6 as 0, 2.
    const std::array<unsigned char, 8> fields = {0xAA, 1, 0, 0, 99, 0, 2, 0};
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_TRUE(std::equal(fields.begin(), fields.end(), rows.begin()));
    const std::uint32_t crc = cvinspect::crc32(fields);
    // The unsigned char rows are promoted to int before they are shifted, so the left side is an
    // int that may be negative. The CRC is cast to int as well, so that both sides compare as the
    // same 32 bits.
    EXPECT_EQ(rows[8] << 24 | rows[9] << 16 | rows[10] << 8 | rows[11], static_cast<int>(crc));
    EXPECT_EQ(cvinspect::key_rows({99, 2, 2, true})[7], 1);
    // The manual's example: 101 records in bands of 32 columns.
    EXPECT_EQ(cvinspect::key_rows({101, 1, 32, false}),
              (std::array<unsigned char, 12>{0xAA, 0x01, 0x00, 0x00, 0x65, 0x00, 0x20, 0x00, 0x61,
                                             0xA4, 0x0C, 0x0A}));
    // Values whose bytes all differ show a swapped or dropped byte. 0x123456 records must put 0x12
    // in byte 2, the highest of the three, and 0x0FED columns must put 0xED in byte 6, the lower
    // of the two.
    EXPECT_EQ(cvinspect::key_rows({0x123456, 1, 0x0FED, false})[2], 0x12);
    EXPECT_EQ(cvinspect::key_rows({0x123456, 1, 0x0FED, false})[6], 0xED);
    for (const bool invert : {false, true}) {
        Packed packed(99, 0x00);
        const Picture picture = cvinspect::draw_patterns(packed, {2, 2, invert});
        const auto key = cvinspect::key_rows({99, 2, 2, invert});
        const int set = invert ? 0xFF : 0x00;
        const int clear = invert ? 0x00 : 0xFF;
        for (std::uint32_t y = 196; y < 220; ++y)
            for (std::uint32_t x = 0; x < 32; ++x) {
                // Two pixels to a dot, so halving the distance from the key's top at y = 196 gives
                // the key row and halving x gives the bit. For y = 198 and x = 14 that is key[1] =
                // 0x01 against 0x80 >> 7 = 0x01, a set dot. The test of x comes first and keeps
                // the shift below 8.
                const bool dot = x < 16 && (key[(y - 196) / 2] & (0x80 >> (x / 2))) != 0;
                // Beside the key the pixels are transparent, but they still hold the ground's
                // grey. A program that throws the alpha away therefore shows ground there, and no
                // dots.
                EXPECT_EQ(pixel(picture, x, y), x < 16 ? std::make_pair(dot ? set : clear, 0xFF)
                                                       : std::make_pair(clear, 0))
                    << "x " << x << " y " << y;
            }
    }
}

TEST(PictureLayout, SizeLimit) {
    // A value returned means a problem, so EXPECT_FALSE says that the size is allowed. Both 2048 x
    // 2048 and 32768 x 128 come to exactly 4194304 pixels: the limit itself is still allowed, as
    // is a side of exactly 32768.
    EXPECT_FALSE(cvinspect::size_limit_problem({2048, 2048}));
    EXPECT_FALSE(cvinspect::size_limit_problem({32768, 128}));
    EXPECT_FALSE(cvinspect::size_limit_problem({8, 32768}));
    // One row more makes 2048 x 2049 = 4196352 pixels, past the limit on the area. The next two
    // have few pixels and fail by one on the side alone, so the two limits are shown to work apart
    // from each other.
    EXPECT_TRUE(cvinspect::size_limit_problem({2048, 2049}));
    EXPECT_TRUE(cvinspect::size_limit_problem({32769, 1}));
    EXPECT_TRUE(cvinspect::size_limit_problem({1, 32769}));
    // Sides whose product overflows 32 bits are still refused.
    EXPECT_TRUE(cvinspect::size_limit_problem({200000, 200000}));
}

TEST(RawBlocks, RecordsHoldDotsAsZeroOrOneAndBlocksEndInSevenZeroRecords) {
    // One packed row becomes a record of 11 bytes: three zero bytes, then one byte for each dot
    // from bit 7 to bit 0. 0x81 so gives ones at bytes 3 and 10.
    const std::vector<unsigned char> raw = raw_of(Packed{0x81});
    EXPECT_EQ(raw, (std::vector<unsigned char>{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}));
    struct Case {
        std::size_t rows, raw_length;
    };
    // The seven zero records come only after a block that is whole. 48 rows are 48 x 11 = 528
    // bytes, the 49th brings 8 records at once, to 56 x 11 = 616, and the 50th adds a plain 11 to
    // make 627.
    for (const Case c : {Case{0, 0}, Case{48, 528}, Case{49, 616}, Case{50, 627}, Case{98, 1232}})
        EXPECT_EQ(raw_of(Packed(c.rows, 0xFF)).size(), c.raw_length) << c.rows;
    const std::vector<unsigned char> whole = raw_of(Packed(49, 0xFF));
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // The rows take the first 49 x 11 = 539 bytes, and within a record the dots start at byte
        // 3. Anything else, the three leading bytes and the last 77 bytes of the block, must be
        // zero even though every dot is set.
        const bool dot = i < std::size_t{49} * 11 && i % 11 >= 3;
        ASSERT_EQ(whole[i], dot ? 1 : 0) << "byte " << i;
    }
}

TEST(RawBlocks, PackToTheBytesTheyCameFrom) {
    // Lengths on both sides of the block's end. At 49 and 98 the raw form ends in zero records
    // that must not come back as rows; at 1, 50 and 167 the last block is partial and has none.
    // Using the length as the seed gives each length its own rows.
    for (const std::size_t length : {1, 49, 50, 98, 3 * 49 + 20}) {
        const Packed packed = random_packed(length, static_cast<unsigned>(length));
        EXPECT_EQ(pack_with_lumbrisoke(raw_of(packed)), packed) << length;
    }
}

// ---- the layout record -----------------------------------------------------

// What a tEXt chunk's data says of the layout, "(none)" for no record.
std::variant<LayoutRecord, std::string> layout_of(const std::string& data, bool whole = true) {
    // There are three outcomes to tell apart: a record, no record in this text, and a text refused
    // as a bad record. The function under test returns an optional and throws for the third; this
    // folds them into one value that EXPECT_EQ can compare.
    const auto found = refused_or([&] {
        return cvinspect::layout_of_text(
            {reinterpret_cast<const unsigned char*>(data.data()), data.size()}, whole);
    });
    // The refusal has to be looked for first, since std::get for the optional would throw if the
    // string is what the variant holds.
    if (const auto* reason = std::get_if<std::string>(&found))
        return *reason;
    const auto& record = std::get<std::optional<LayoutRecord>>(found);
    return record ? *record : std::variant<LayoutRecord, std::string>("(none)");
}

// The length is given because the keyword ends in a zero byte, at which a string built from the
// literal alone would stop. It counts 7 letters, the zero byte and the 17 characters up to and
// including the space.
const std::string kComment("Comment\0cvinspect-layout ", 25);

TEST(LayoutRecord, TextReadsBackAsTheRecord) {
    const LayoutRecord record{98, 3, 32, false};
    EXPECT_EQ(cvinspect::layout_chunk_data(record),
              kComment + "records=98 scale=3 columns=32 inverted=no");
    // The second and third records stand at the ends of what is accepted. 524288 records is
    // 4194304 / 8, the pixel limit shared out in rows of eight dots, and 64 and 4096 are the
    // greatest scale and column count; one more of any of them is refused in the next test.
    for (const LayoutRecord& r :
         {record, LayoutRecord{0, 1, 1, true}, LayoutRecord{524288, 64, 4096, true}}) {
        const auto parsed = layout_of(cvinspect::layout_chunk_data(r));
        ASSERT_TRUE(std::holds_alternative<LayoutRecord>(parsed)) << std::get<std::string>(parsed);
        EXPECT_EQ(std::get<LayoutRecord>(parsed), r);
    }
    // The chunk of version 1.1.0 is read too; comments of others are not ours.
    EXPECT_EQ(
        layout_of(std::string("cvinspect-layout\0records=98 scale=3 columns=32 inverted=no", 58)),
        (std::variant<LayoutRecord, std::string>(record)));
    // Close to a record, yet none: another program's comment, the name without the space that
    // follows it, the right text under the keyword Title, and a text with no zero byte at all.
    // These must give no record instead of a refusal, or a picture with an ordinary comment could
    // not be imported.
    for (const std::string& other :
         {std::string("Comment\0Created with GIMP", 25),
          std::string("Comment\0cvinspect-layout", 24),
          std::string("Title\0cvinspect-layout records=98 scale=3 columns=32 inverted=no", 64),
          std::string("comment")})
        EXPECT_EQ(layout_of(other), (std::variant<LayoutRecord, std::string>("(none)"))) << other;
}

TEST(LayoutRecord, AnythingElseIsRefusedQuoted) {
    // Each reason ends with the whole form of a valid record, the same for every fault. The first
    // text below is empty: once the name and its space are there, the text counts as a record and
    // has to be valid, unlike the name alone in the test before.
    const std::string expected = "; expected 'records=N scale=N columns=N inverted=yes|no'";
    for (const std::string text : {
             "",
             "records=98 scale=3 columns=32",                 // a field missing
             "records=98 scale=3 columns=32 inverted=no ",    // a space after
             "records=98  scale=3 columns=32 inverted=no",    // two spaces
             "scale=3 records=98 columns=32 inverted=no",     // another order
             "records=098 scale=3 columns=32 inverted=no",    // a leading zero
             "records=-1 scale=3 columns=32 inverted=no",     // a sign
             "records=+1 scale=3 columns=32 inverted=no",     //
             "records=9x8 scale=3 columns=32 inverted=no",    // a letter inside
             "records=98 scale=0 columns=32 inverted=no",     // below the range
             "records=98 scale=65 columns=32 inverted=no",    // past it
             "records=98 scale=3 columns=4097 inverted=no",   //
             "records=98 scale=3 columns=0 inverted=no",      //
             "records=524289 scale=1 columns=1 inverted=no",  // more than a picture holds
             "records=98 scale=3 columns=32 inverted=true",   //
             "records=99999999999999999999 scale=3 columns=32 inverted=no",  // wraps 64 bits
             "records=18446744073709551714 scale=3 columns=32 inverted=no",  // 2^64 + 98
         }) {
        // The texts are strict on purpose of the reader: fields in one order, single spaces, no
        // sign and no leading zero. One record then has one spelling, and the numbers that
        // overflow 64 bits must not wrap round to an acceptable value such as 98.
        const auto parsed = layout_of(kComment + text);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << text;
        std::string reason = "the picture's layout record '";
        reason += text;
        reason += "' is not valid";
        reason += expected;
        EXPECT_EQ(std::get<std::string>(parsed), reason);
    }
    // What cannot be printed is quoted as '?'; a chunk longer than a record
    // can be, cut short.
    EXPECT_EQ(std::get<std::string>(layout_of(kComment + std::string("a\0b\n", 4))),
              "the picture's layout record 'a?b?' is not valid" + expected);
    // The text here would be a valid record, but false says that it was cut short. It has to be
    // refused all the same, since what followed is unknown, and the three dots in the quotation
    // show that there was more.
    EXPECT_EQ(std::get<std::string>(
                  layout_of(kComment + "records=98 scale=3 columns=32 inverted=no", false)),
              "the picture's layout record 'records=98 scale=3 columns=32 inverted=no...' is not "
              "valid" +
                  expected);
}

TEST(LayoutRecord, DrawingRecordsTheLayout) {
    // A PictureLayout gives scale, columns and invert, while a LayoutRecord puts the row count
    // before them; the two brace lists are easy to confuse. Five columns are asked for, but 60
    // rows fill just two, so the picture is 2 x 24 = 48 wide and 61 x 3 = 183 high.
    const Picture picture = cvinspect::draw_patterns(random_packed(60, 2), {3, 5, true});
    EXPECT_EQ(picture.layout, (LayoutRecord{60, 3, 5, true}));
    EXPECT_EQ(cvinspect::describe_render(picture, true),
              "wrote 48 x 183 pixels at scale 3 (given), 5 columns to the band: 2 blocks, 60 "
              "records; the picture carries its key and its layout record");
    // The flag picks the word after the scale, given or default. This case and the next also hold
    // the wording of counts: none takes the plural, as in '0 blocks', and one takes the singular
    // for the column, the block and the record.
    EXPECT_EQ(cvinspect::describe_render(cvinspect::draw_patterns({}, {1, 32, false}), false),
              "wrote 8 x 61 pixels at scale 1 (default), 32 columns to the band: 0 blocks, 0 "
              "records; the picture carries its key and its layout record");
    EXPECT_EQ(cvinspect::describe_render(cvinspect::draw_patterns(Packed{1}, {1, 1, false}), false),
              "wrote 8 x 61 pixels at scale 1 (default), 1 column to the band: 1 block, 1 "
              "record; the picture carries its key and its layout record");
}

// ---- the colour rule -------------------------------------------------------

TEST(ColourRule, PixelOverTheGroundIsSetWhenDarkerThanHalf) {
    // Two expected answers for one pixel, because the ground differs. Without invert the pixel is
    // laid over white and is set when dark; with invert it is laid over black and is set when
    // light. A half transparent pixel can be clear in both.
    struct Case {
        unsigned grey, alpha;
        bool set, set_inverted;
    };
    const Case cases[] = {
        {127, 255, true, false},  // opaque: dark below 127.5
        {128, 255, false, true},  //
        {0, 255, true, false},
        {255, 255, false, true},
        {0, 128, true, false},     // black half over white: 127.0 of 255
        {0, 127, false, false},    // 128.0 over white; 0 over black, dark: clear when inverted
        {255, 128, false, true},   // white half over black: 128.0
        {255, 127, false, false},  // 127.0 over black is dark, so not set when inverted
        {0, 0, false, false},      // fully transparent: clear either way
        {255, 0, false, false},
        {100, 200, false, false},  // 100 x 200 + 255 x 55 over white, 20000 over black: light, dark
    };
    for (const Case& c : cases) {
        // The limit is half of 255 x 255, or 32512.5. Black at alpha 128 over white gives 255 x
        // 127 = 32385 and is dark; at alpha 127 it gives 255 x 128 = 32640 and is light. Grey 100
        // at alpha 200 over white gives 20000 + 14025 = 34025, light.
        EXPECT_EQ(cvinspect::pixel_is_set(c.grey, c.alpha, false), c.set)
            << "grey " << c.grey << " alpha " << c.alpha;
        EXPECT_EQ(cvinspect::pixel_is_set(c.grey, c.alpha, true), c.set_inverted)
            << "grey " << c.grey << " alpha " << c.alpha << " inverted";
    }
}

// ---- render's way out of a picture too large -------------------------------

TEST(RenderFit, TooLargeGivesTheSizeAndAChangeThatFits) {
    // The reason holds the size asked for and a change that fits. For 65 blocks, scale 12 with 33
    // columns makes two bands: 33 x 96 = 3168 across and (98 + 12) x 12 = 1320 down, 4181760
    // pixels, just inside the limit.
    struct Case {
        std::uint64_t records;
        PictureLayout layout;
        std::string reason;  // empty: it fits
    };
    // Of 2500 blocks at scale 2, 630 columns make 4 bands: 10080 x 416 = 4193280 pixels. 631
    // columns would be 10096 x 416 = 4199936, too many. The greatest count, 523957 records, is
    // 10693 whole blocks, which 17 columns hold in 629 bands as 136 x 30833 = 4193288 pixels.
    const Case cases[] = {
        {std::uint64_t{49} * 8192, {1, 32, false}, ""},
        {std::uint64_t{49} * 8192, {1, 4096, false}, ""},  // 32768 x 98: the side at its limit
        // 65 blocks at scale 64: too many pixels however they stand; at 12 they fit.
        {std::uint64_t{49} * 65,
         {64, 65, false},
         "3185 records at scale 64 with 65 columns to the band make a picture of 33280 x 3904 "
         "pixels, larger than the limit of 4194304 pixels and 32768 to a side: give --scale 12 "
         "--columns 33"},
        // Too many pixels at any column count: a smaller scale.
        {std::uint64_t{49} * 8192,
         {2, 32, false},
         "401408 records at scale 2 with 32 columns to the band make a picture of 512 x 25112 "
         "pixels, larger than the limit of 4194304 pixels and 32768 to a side: give --scale 1"},
        // Too tall with one column to the band: more columns, the fewest that fit.
        {std::uint64_t{49} * 700,
         {1, 1, false},
         "34300 records at scale 1 with 1 column to the band make a picture of 8 x 34312 "
         "pixels, larger than the limit of 4194304 pixels and 32768 to a side: give --columns "
         "2"},
        // Too wide: fewer columns (the issue of the advice of more).
        {std::uint64_t{49} * 8192,
         {2, 4096, false},
         "401408 records at scale 2 with 4096 columns to the band make a picture of 65536 x "
         "220 pixels, larger than the limit of 4194304 pixels and 32768 to a side: give --scale "
         "1"},
        // Too many pixels at scale 8 whatever the columns; at 7 the columns asked fit.
        {std::uint64_t{49} * 200,
         {8, 4096, false},
         "9800 records at scale 8 with 4096 columns to the band make a picture of 12800 x 488 "
         "pixels, larger than the limit of 4194304 pixels and 32768 to a side: give --scale 7 "
         "--columns 67"},
        // Too wide: fewer columns, where more were advised once.
        {std::uint64_t{49} * 2500,
         {2, 4096, false},
         "122500 records at scale 2 with 4096 columns to the band make a picture of 40000 x 122 "
         "pixels, larger than the limit of 4194304 pixels and 32768 to a side: give --columns "
         "630"},
        // The most that any picture within the limit holds, and one more.
        {cvinspect::most_drawable_records(),
         {1, 32, false},
         "523957 records at scale 1 with 32 columns to the band make a picture of 256 x 16427 "
         "pixels, larger than the limit of 4194304 pixels and 32768 to a side: give --columns "
         "17"},
        {cvinspect::most_drawable_records() + 1,
         {1, 32, false},
         "more than 523957 records: no picture within the limit of 4194304 pixels and 32768 to "
         "a side holds so many records"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cvinspect::too_large_to_draw(c.records, c.layout).value_or(""), c.reason)
            << c.records << " records";
}

TEST(RenderFit, TheChangeGivenFits) {
    // A fixed seed, so a failure comes back on the next run. The three numbers of a round are
    // drawn in separate statements, which fixes the order in which they are taken from the
    // generator.
    std::mt19937 numbers(5);
    constexpr std::uint64_t kMostRecords =
        std::uint64_t{49} * 12000;  // more than any picture holds
    // 200 rounds over counts of up to 12000 blocks. As a picture holds 10693 at most, the rounds
    // can meet sheets that fit, sheets with a change that fits, and counts that no change can
    // help.
    for (int i = 0; i < 200; ++i) {
        const std::uint64_t records = numbers() % kMostRecords;
        const auto scale = 1 + static_cast<std::uint32_t>(numbers() % 64);
        const auto columns = 1 + static_cast<std::uint32_t>(numbers() % 4096);
        const PictureLayout layout{scale, columns, false};
        const auto fit = cvinspect::render_fit(records, layout);
        // No value means that render has nothing to object to, and the round ends. When there is
        // one, the size it carries must truly be over the limit.
        if (!fit)
            continue;
        EXPECT_TRUE(cvinspect::size_limit_problem(fit->size)) << records;
        // Neither a scale nor a column count: no change is offered, which is the case of more
        // records than any picture holds. There is then nothing to apply and check.
        if (!fit->scale && !fit->columns)
            continue;
        // What the advice leaves out stays as asked, just as a user would repeat the command with
        // the options named and the others unchanged.
        const PictureLayout changed{fit->scale.value_or(layout.scale),
                                    fit->columns.value_or(layout.columns), false};
        EXPECT_FALSE(cvinspect::size_limit_problem(cvinspect::picture_size(records, changed)))
            << records << " records at scale " << changed.scale << ", " << changed.columns;
        // The advice may lower the scale but not raise it; a larger scale would make a larger
        // picture of the same rows.
        EXPECT_LE(changed.scale, layout.scale);
        // At the scale asked, the column count given is the nearest to the
        // one asked that fits (of two as near, the smaller), one included.
        if (fit->scale)
            continue;
        // A plain search through all 4096 column counts, against which the advice is checked. It
        // goes upward and replaces the best so far only for a smaller distance, so that of two
        // counts equally near the lower one stays.
        std::optional<std::uint32_t> nearest;
        // The numbers are unsigned, and the smaller is subtracted from the larger either way
        // round. A plain c - columns would wrap to a huge distance for each count below the one
        // asked.
        const auto distance = [&](std::uint32_t c) {
            return c > columns ? c - columns : columns - c;
        };
        for (std::uint32_t c = 1; c <= 4096; ++c)
            if (!cvinspect::size_limit_problem(
                    cvinspect::picture_size(records, {scale, c, false})) &&
                (!nearest || distance(c) < distance(*nearest)))
                nearest = c;
        EXPECT_EQ(fit->columns, nearest) << records << " records at scale " << scale;
    }
    // One column the nearest count that fits: 41 blocks at scale 16, 2 asked.
    const auto one = cvinspect::render_fit(std::uint64_t{49} * 41, {16, 2, false});
    // Two columns need 21 bands: 256 x 16656 = 4263936 pixels, too many. One column is 128 x 32336
    // = 4139008 pixels with its side still under 32768. The lowest count possible must be offered
    // like any other.
    ASSERT_TRUE(one);
    EXPECT_EQ(one->columns, 1u);
}

// ---- import's reading ------------------------------------------------------

// The rows read from a picture, or the refusal.
std::variant<Packed, std::string> read_back(const Picture& picture,
                                            const ImportOptions& options = {}) {
    // Keeps the rows or the reason and drops what else an import reports, such as the scale and
    // where it came from. The tests that care for those call try_read_picture themselves.
    auto result = try_read_picture(picture, options);
    if (auto* refusal = std::get_if<std::string>(&result))
        return *refusal;
    return std::get<cvinspect::ImportedPatterns>(result).packed;
}

// Takes a copy, so the picture passed in keeps its record. Only the text record goes; the key is
// part of the pixels and stays, which makes this the form of a sheet whose editor dropped its text
// chunks.
Picture without_record(Picture picture) {
    picture.layout.reset();
    return picture;
}

// A sheet as 1.3.0 and earlier drew it: the same dots, no key below them.
Picture without_key(Picture picture) {
    // The key's height depends on the scale, which is taken from the record, and value() throws
    // when there is none. So where both are to go, without_key has to be applied first and
    // without_record around it, as the tests below do.
    picture.height -= cvinspect::kKeyRows * picture.layout.value().scale;
    // The key is the lowest part of the sheet and the pixels are stored from the top down, so
    // cutting the end of the buffer removes exactly the key's rows and moves nothing else.
    picture.pixels.resize(std::size_t{picture.width} * picture.height * cvinspect::kChannels);
    return picture;
}

// `packed` and then clear rows up to `length`.
Packed padded(Packed packed, std::size_t length) {
    // What an import gives when the row count is not known: whole blocks, the missing rows clear.
    // `length` has to be at least the size of the rows, as resize would otherwise cut them.
    packed.resize(length, 0);
    return packed;
}

using Result = std::variant<Packed, std::string>;

// Every pixel of the picture that no record and no key covers given `grey`
// and `alpha`, as editors leave the end of a sheet.
Picture end_painted(Picture picture, std::uint64_t records, int grey, int alpha) {
    // The layout comes from the picture's record, so this must run before the record is dropped.
    // The count is passed apart from it and decides which rows are data.
    const LayoutRecord layout = picture.layout.value();
    const std::uint64_t columns = picture.width / (8 * std::uint64_t{layout.scale});
    const std::uint64_t key_top = picture.height - 12 * static_cast<std::uint64_t>(layout.scale);
    for (std::uint64_t y = 0; y < picture.height; ++y)
        for (std::uint64_t x = 0; x < picture.width; ++x) {
            const std::uint64_t column = x / (8 * std::uint64_t{layout.scale});
            const std::uint64_t band = y / (49 * std::uint64_t{layout.scale});
            const std::uint64_t row = y / layout.scale % 49;
            // Turns a pixel back into its record number. With two columns at scale 4, x = 40 is
            // column 1 and y = 44 is row 11, so the record is 49 + 11 = 60: past the end of a
            // sheet of 60 and painted. The row above it, record 59, is data and kept.
            const bool data = y < key_top && (band * columns + column) * 49 + row < records;
            const bool key = y >= key_top && column == 0;
            if (!data && !key) {
                picture.pixels[(y * picture.width + x) * 2] = static_cast<unsigned char>(grey);
                picture.pixels[(y * picture.width + x) * 2 + 1] = static_cast<unsigned char>(alpha);
            }
        }
    return picture;
}

// The picture enlarged (factor > 0) or reduced (factor < 0) nearest
// neighbour, by a whole factor.
Picture resized(const Picture& picture, int factor) {
    // The copy brings the layout record along unchanged, so a resized sheet still names its old
    // scale, as it does when an editor scales the pixels and keeps the text chunk.
    Picture out = picture;
    const std::uint32_t up = factor > 0 ? static_cast<std::uint32_t>(factor) : 1;
    const std::uint32_t down = factor < 0 ? static_cast<std::uint32_t>(-factor) : 1;
    // One of the two factors is 1. The division drops a remainder, so a reduction keeps its dots
    // whole only where the scale can be divided by the factor; the tests reduce scale 2 by 2.
    out.width = picture.width * up / down;
    out.height = picture.height * up / down;
    out.pixels.assign(std::size_t{out.width} * out.height * 2, 0);
    // Each new pixel copies the old one at its own position x down / up, without mixing. Enlarged
    // by 3, pixels 3 to 5 all copy pixel 1; reduced by 2, pixel 1 copies pixel 2, the first pixel
    // of the next dot.
    for (std::size_t y = 0; y < out.height; ++y)
        for (std::size_t x = 0; x < out.width; ++x)
            for (std::size_t c = 0; c < 2; ++c)
                out.pixels[(y * out.width + x) * 2 + c] =
                    picture.pixels[((y * down / up) * picture.width + x * down / up) * 2 + c];
    return out;
}

TEST(SheetKey, ReadsBackExactlyWithNoOptionsWhateverTheEndAndTheRecord) {
    struct Case {
        std::size_t records;
        PictureLayout layout;
    };
    // Counts around the block's end, from no records to 152, with scales 1 to 4 and both colours.
    // In a sheet of whole blocks no row is missing, while 60 and 101 leave part of a column to be
    // painted over by the loop below.
    const Case cases[] = {
        {0, {1, 32, false}}, {1, {1, 32, true}}, {48, {2, 32, false}},        {49, {3, 1, true}},
        {50, {1, 1, false}}, {60, {4, 2, true}}, {3 * 49 + 5, {2, 2, false}}, {101, {1, 32, true}},
    };
    for (const Case& c : cases) {
        const Packed packed = random_packed(c.records, static_cast<unsigned>(c.records));
        const Picture drawn = cvinspect::draw_patterns(packed, c.layout);
        const std::string name = std::to_string(c.records) + " records at scale " +
                                 std::to_string(c.layout.scale) +
                                 (c.layout.invert ? ", inverted" : "");
        // The end transparent as drawn, transparent black, opaque in either
        // colour, light grey; with the record or without it.
        for (const auto& [grey, alpha] : {std::pair(0xFF, 0), std::pair(0, 0), std::pair(0, 0xFF),
                                          std::pair(0xFF, 0xFF), std::pair(0xC0, 0xFF)})
            for (const bool record : {true, false}) {
                // The dots and the key stay as drawn and everything else is repainted. The row
                // count has to come from the key: an end painted in the dots' colour looks like
                // set rows, and one in the ground's colour like clear rows.
                Picture picture = end_painted(drawn, c.records, grey, alpha);
                if (!record)
                    picture.layout.reset();
                auto result = try_read_picture(picture, {});
                // The message after << is evaluated only if the assertion fails, when the variant
                // does hold the string. On a good read std::get<std::string> is not reached and
                // cannot throw. The same form is used further down.
                ASSERT_TRUE(std::holds_alternative<cvinspect::ImportedPatterns>(result))
                    << name << ": " << std::get<std::string>(result);
                const auto& read = std::get<cvinspect::ImportedPatterns>(result);
                EXPECT_EQ(read.packed, packed) << name << ", end " << grey << "/" << alpha;
                EXPECT_EQ(read.invert, c.layout.invert) << name;
                // The rows come out the same either way; what changes is the account of where the
                // layout came from. A record beside the key is reported as used together with it,
                // and not as the sole source.
                EXPECT_EQ(read.layout,
                          record ? cvinspect::LayoutUse::key_and_record : cvinspect::LayoutUse::key)
                    << name;
            }
    }
}

TEST(SheetKey, AWholeNumberEnlargementOrReductionReadsAtItsNewScale) {
    const Packed packed = random_packed(3 * 49 + 5, 11);
    for (const bool invert : {false, true}) {
        const Picture drawn = cvinspect::draw_patterns(packed, {2, 2, invert});
        for (const int factor : {2, 3, 5, -2}) {
            for (const bool record : {true, false}) {
                // The sheet was drawn at scale 2, so the factors give dots of 4, 6, 10 and 1
                // pixels. A kept record goes on saying 2, and that difference must not stop the
                // import.
                Picture picture = resized(drawn, factor);
                if (!record)
                    picture.layout.reset();
                auto result = try_read_picture(picture, {});
                ASSERT_TRUE(std::holds_alternative<cvinspect::ImportedPatterns>(result))
                    << factor << ": " << std::get<std::string>(result);
                const auto& read = std::get<cvinspect::ImportedPatterns>(result);
                EXPECT_EQ(read.packed, packed) << factor;
                // 2 x 3 = 6 for an enlargement by 3, and 1 for the reduction by half. The source
                // must be the key, since a record that is still there names a scale that is no
                // longer true.
                EXPECT_EQ(read.scale, factor > 0 ? 2u * static_cast<unsigned>(factor) : 1u);
                EXPECT_EQ(read.scale_source, cvinspect::ScaleSource::key);
            }
        }
        // A scale the key's dots are not given is refused, naming theirs.
        EXPECT_EQ(read_back(resized(drawn, 3), {2, false}),
                  Result("its key shows dots of 6 x 6 pixels: give --scale 6 or leave it out"));
        // An option that repeats what the key says is accepted, for the scale and for --invert.
        // Only one that contradicts the key is refused, as the scale 2 above and the --invert
        // below.
        EXPECT_TRUE(std::holds_alternative<Packed>(read_back(resized(drawn, 3), {6, invert})));
    }
    EXPECT_EQ(read_back(cvinspect::draw_patterns(packed, {2, 2, false}), {std::nullopt, true}),
              Result("its key says it was drawn without --invert: leave --invert out"));
}

TEST(SheetKey, ADamagedKeyIsRefusedNeverRead) {
    const Packed packed = random_packed(60, 12);
    for (const bool invert : {false, true})
        for (const bool record : {true, false}) {
            Picture drawn = cvinspect::draw_patterns(packed, {2, 2, invert});
            if (!record)
                drawn.layout.reset();
            // Every dot of the key turned, one at a time, or half of it.
            for (std::uint32_t row = 0; row < 12; ++row)
                for (std::uint32_t dot = 0; dot < 8; ++dot)
                    for (const std::uint32_t pixels : {4u, 1u}) {
                        // Each round starts from a fresh copy, so exactly one dot is damaged at a
                        // time: 12 rows of 8 dots, each with all four of its pixels turned and
                        // then with just the top left one.
                        Picture damaged = drawn;
                        for (std::uint32_t p = 0; p < pixels; ++p) {
                            // The single band is 49 x 2 = 98 pixels high, so the key starts there.
                            // Counting p from 0 to 3 walks the 2 x 2 pixels of the dot: p / 2
                            // steps down and p % 2 steps across.
                            const std::size_t y = 98 + 2 * std::size_t{row} + p / 2;
                            const std::size_t x = 2 * std::size_t{dot} + p % 2;
                            const std::size_t at = (y * drawn.width + x) * 2;
                            // Subtracting from 0xFF swaps black and white in either kind of sheet.
                            // The alpha is left at opaque, so the pixel takes the other colour
                            // outright and not something in between.
                            damaged.pixels[at] =
                                static_cast<unsigned char>(0xFF - damaged.pixels[at]);
                        }
                        const Result read = read_back(damaged);
                        // Damage must not go by as a sheet without a key, which would be read by
                        // its record or refused with advice that does not mention the damage. So
                        // the start of the reason is checked too, for the first row of the key as
                        // for the last.
                        ASSERT_TRUE(std::holds_alternative<std::string>(read))
                            << "row " << row << " dot " << dot;
                        const std::string& reason = std::get<std::string>(read);
                        EXPECT_NE(reason.find("its key, the rows of dots below its patterns at the "
                                              "left, is damaged: "),
                                  std::string::npos)
                            << "row " << row << " dot " << dot << " pixels " << pixels << ": "
                            << reason;
                    }
        }
    // The mend: the scale its message names reads it.
    Picture drawn = cvinspect::draw_patterns(packed, {2, 2, false});
    // These four pixels are the third dot of the key's second row: y = 98 + 2 and x = 2 x 2. The
    // row holds 0x01, so making the dot dark turns it into 0x21, a whole dot with a clean edge
    // that just the CRC can show to be wrong.
    drawn.pixels[(std::size_t{100} * drawn.width + 4) * 2] = 0x00;
    drawn.pixels[(std::size_t{100} * drawn.width + 5) * 2] = 0x00;
    drawn.pixels[(std::size_t{101} * drawn.width + 4) * 2] = 0x00;
    drawn.pixels[(std::size_t{101} * drawn.width + 5) * 2] = 0x00;
    EXPECT_EQ(read_back(drawn), Result("its key, the rows of dots below its patterns at the left, "
                                       "is damaged: give --scale 2 to read it by its layout record "
                                       "alone"));
    // With the record the scale is enough and all 60 rows come back exactly. The check without the
    // record, below, gets 98 rows for the same option, as the sheet then shows two whole blocks
    // and nothing says where the data ended.
    EXPECT_EQ(read_back(drawn, {2, false}), Result(packed));
    EXPECT_EQ(read_back(without_record(drawn)),
              Result("its key, the rows of dots below its patterns at the left, is damaged: give "
                     "--scale N for dots of N x N pixels (every dot is whole at scale 2), and "
                     "--invert too for light dots on a dark ground to read it without its key"));
    EXPECT_EQ(read_back(without_record(drawn), {2, false}), Result(padded(packed, 98)));
}

TEST(SheetKey, AKeyThatDisagreesWithTheRecordOrThePicturesSizeIsRefused) {
    Picture drawn = cvinspect::draw_patterns(random_packed(60, 13), {2, 2, false});
    Picture other = drawn;
    // The pixels still carry the key for 60 records and the record now says 61. Neither is
    // preferred: the import stops and names both, because taking either could add or lose a row
    // without a word.
    other.layout = LayoutRecord{61, 2, 2, false};
    EXPECT_EQ(read_back(other),
              Result("its key (60 records, 2 columns to the band, not inverted) and its layout "
                     "record (61 records, 2 columns to the band, not inverted) disagree; remove "
                     "the layout record to read it by its key"));
    other.layout = LayoutRecord{60, 2, 3, true};
    EXPECT_NE(std::get<std::string>(read_back(other))
                  .find("(60 records, 3 columns to the band, "
                        "inverted) disagree"),
              std::string::npos);
    // The record's scale may differ: the sheet was resized.
    other.layout = LayoutRecord{60, 5, 2, false};
    EXPECT_TRUE(std::holds_alternative<Packed>(read_back(other)));
    // A band more above the key, as though the sheet were extended.
    Picture taller = without_record(drawn);
    // 98 pixel rows are one band at scale 2, put on top as opaque white. The size is then a
    // possible one, two bands and a key, but the key's 60 records in 2 columns need one band and a
    // height of 98 + 24 = 122.
    taller.height += 98;
    taller.pixels.insert(taller.pixels.begin(), std::size_t{98} * taller.width * 2, 0xFF);
    EXPECT_EQ(read_back(taller),
              Result("the picture is 32 x 220 pixels, but its key (60 records, 2 columns to the "
                     "band, not inverted, at scale 2) gives 32 x 122; crop or extend it back to "
                     "32 x 122 pixels"));
}

TEST(ImportReading, WithTheRecordTheCountIsTheLeastTheDataHolds) {
    // A sheet of 1.3.0 or earlier, which has no key.
    const Packed packed = random_packed(60, 3);
    const Picture drawn = without_key(cvinspect::draw_patterns(packed, {1, 32, false}));
    // With no options, the stored record supplies the scale and the row count. Rows 60 to 97 are
    // transparent in the picture and are left out of the result.
    EXPECT_EQ(read_back(drawn), (std::variant<Packed, std::string>(packed)));
    // A set dot drawn past the end, at row 70: the data reaches it, the rows
    // between clear.
    Picture extended = drawn;
    const std::size_t at = (std::size_t{21} * 16 + 8) * cvinspect::kChannels;  // column 1, row 21
    // Both bytes have to be written. The pixel is past the data and so transparent; black with an
    // alpha of 0 would still count as clear and extend nothing.
    extended.pixels[at] = 0x00;
    extended.pixels[at + 1] = 0xFF;
    // The dot is in record 49 + 21 = 70, so the result grows to 71 rows and no further. Rows 60 to
    // 69 come back as zero and the last as 0x80, its left dot.
    Packed expected = padded(packed, 71);
    expected[70] = 0x80;
    EXPECT_EQ(read_back(extended), (std::variant<Packed, std::string>(expected)));
    // A clear opaque row past the end is not data.
    Picture clear_row = drawn;
    // Row 30 of the second column, record 79, made white and opaque over its whole width. Being
    // opaque is not enough to count: only a set dot past the recorded end makes the data longer.
    for (std::uint32_t x = 8; x < 16; ++x) {
        clear_row.pixels[(std::size_t{30} * 16 + x) * 2] = 0xFF;
        clear_row.pixels[(std::size_t{30} * 16 + x) * 2 + 1] = 0xFF;
    }
    EXPECT_EQ(read_back(clear_row), (std::variant<Packed, std::string>(packed)));
    // No records at all: the one transparent column.
    EXPECT_EQ(read_back(without_key(cvinspect::draw_patterns({}, {2, 32, false}))),
              (std::variant<Packed, std::string>(Packed{})));
}

TEST(ImportReading, WithoutKeyOrRecordNothingIsGuessed) {
    const Packed packed = random_packed(60, 4);
    for (const bool invert : {false, true}) {
        // The key is removed first, since that step reads the record, and the record after it.
        // What is left is a bare picture from which neither the scale, the count nor the colours
        // can be known for certain.
        const Picture drawn =
            without_record(without_key(cvinspect::draw_patterns(packed, {2, 32, invert})));
        // Refused, naming the scales of whole dots and --invert, inverted or not.
        EXPECT_EQ(read_back(drawn),
                  Result("the picture carries no key and no layout record: give --scale N for "
                         "dots of N x N pixels (every dot is whole at scale 1 or 2), and --invert "
                         "too for light dots on a dark ground"));
        // The mend: the scale, and --invert where the dots are light.
        EXPECT_EQ(read_back(drawn, {2, invert}), Result(padded(packed, 98)));
    }
    // A transparent row between data rows is clear too.
    Picture gap = without_record(without_key(cvinspect::draw_patterns(packed, {1, 32, false})));
    // Clearing only the alpha keeps the greys of row 5 in the buffer. The row must come back as
    // zero, which shows that a transparent pixel is judged by the ground it lies over and not by
    // the colour hidden in it.
    for (std::uint32_t x = 0; x < 8; ++x)
        gap.pixels[(std::size_t{5} * 16 + x) * 2 + 1] = 0;
    Packed expected = padded(packed, 98);
    expected[5] = 0;
    EXPECT_EQ(read_back(gap, {1, false}), Result(expected));
    // A dot partly set says to fill it whole.
    Picture part = without_record(without_key(cvinspect::draw_patterns(packed, {2, 32, false})));
    // At a width of 32, pixel 33 is (1, 1), the lower right pixel of the first dot. Its grey is
    // inverted, so the dot has three pixels of one kind and one of the other. The operator ~ works
    // on an int, hence the cast back to a byte.
    part.pixels[std::size_t{33} * 2] =
        static_cast<unsigned char>(~part.pixels[std::size_t{33} * 2]);
    const std::string reason = std::get<std::string>(read_back(part, {2, false}));
    // Whether the first pixel is the set or the clear one depends on the random rows, so the
    // reason is checked by its start and its end, and the words between them are left open.
    EXPECT_TRUE(reason.starts_with("at scale 2, the dot at band 0, column 0, row 0, dot 0 is "
                                   "partly set and partly clear: pixel (0, 0) is "))
        << reason;
    EXPECT_TRUE(reason.ends_with("; fill all 2 x 2 pixels of the dot with one colour")) << reason;
}

TEST(ImportReading, OptionsThatDisagreeWithTheRecordAreRefused) {
    const Picture drawn =
        without_key(cvinspect::draw_patterns(random_packed(60, 5), {3, 32, false}));
    // The record says 3, so an option of 2 has to be a mistake about this sheet. It is refused
    // instead of overriding the record, and the reason names the value that would be accepted.
    EXPECT_EQ(read_back(drawn, {2, false}),
              Result("drawn at scale 3: give --scale 3 or leave it out"));
    EXPECT_EQ(read_back(drawn, {std::nullopt, true}),
              Result("drawn without --invert: leave --invert out"));
    EXPECT_TRUE(std::holds_alternative<Packed>(read_back(drawn, {3, false})));
    // Drawn inverted, read inverted with or without --invert.
    const Picture inverted =
        without_key(cvinspect::draw_patterns(random_packed(60, 5), {3, 32, true}));
    // The same seed makes the same rows, so the expected rows can be drawn up anew here. With
    // --invert repeated the option must not invert a second time: the result is equal to the one
    // without it.
    EXPECT_EQ(read_back(inverted), Result(random_packed(60, 5)));
    EXPECT_EQ(read_back(inverted, {std::nullopt, true}), Result(random_packed(60, 5)));
}

TEST(ImportReading, ARecordsPictureResizedToFitNoScaleIsToldSo) {
    const Picture drawn =
        without_key(cvinspect::draw_patterns(random_packed(60, 14), {1, 32, false}));
    Picture narrowed = drawn;  // 12 x 49: four columns of pixels fewer than 16
    narrowed.width = 12;
    narrowed.pixels.clear();
    // Copies the left 12 pixels of each row, which is one column and a half. The record came over
    // with the copy of the picture, so it still describes a sheet 16 pixels wide, and no whole
    // scale turns 12 pixels into columns of 8 dots.
    for (std::uint32_t y = 0; y < drawn.height; ++y)
        for (std::uint32_t x = 0; x < 12; ++x)
            for (std::size_t c = 0; c < 2; ++c)
                narrowed.pixels.push_back(drawn.pixels[(std::size_t{y} * drawn.width + x) * 2 + c]);
    EXPECT_EQ(read_back(narrowed),
              Result("the picture is 12 x 49 pixels, but its layout record (60 records at scale 1, "
                     "32 columns to the band) gives 16 x 49: it has changed size since it was "
                     "drawn, and its size now fits no scale; crop or extend it to whole columns"));
}

TEST(ImportReading, HowTheScaleWasFound) {
    struct Case {
        const char* name;
        Picture picture;
        ImportOptions options;
        std::uint32_t scale;
        cvinspect::ScaleSource source;
        std::string line;
    };
    // One sheet in four states, by whether the key and the record are left. The count of set dots
    // is 236 in all of them, though the last reads 98 rows and the others 60: the rows added to
    // fill the block are clear.
    const Picture drawn = cvinspect::draw_patterns(random_packed(60, 6), {3, 32, false});
    const Case cases[] = {
        {"key",
         drawn,
         {},
         3,
         cvinspect::ScaleSource::key,
         "read 48 x 183 pixels at scale 3 (key): 2 blocks, 60 records, 236 dots set; the picture "
         "carried its key and a layout record that agrees"},
        {"key alone",
         without_record(drawn),
         {3, false},
         3,
         cvinspect::ScaleSource::key,
         "read 48 x 183 pixels at scale 3 (key): 2 blocks, 60 records, 236 dots set; the picture "
         "carried its key"},
        {"stored",
         without_key(drawn),
         {},
         3,
         cvinspect::ScaleSource::stored,
         "read 48 x 147 pixels at scale 3 (stored): 2 blocks, 60 records, 236 dots set; the "
         "picture carried its layout record"},
        {"given",
         without_record(without_key(drawn)),
         {3, false},
         3,
         cvinspect::ScaleSource::given,
         "read 48 x 147 pixels at scale 3 (given): 2 blocks, 98 records, 236 dots set; the "
         "picture carried no key and no layout record"},
    };
    for (const Case& c : cases) {
        auto result = try_read_picture(c.picture, c.options);
        ASSERT_TRUE(std::holds_alternative<cvinspect::ImportedPatterns>(result)) << c.name;
        const auto& read = std::get<cvinspect::ImportedPatterns>(result);
        EXPECT_EQ(read.scale, c.scale) << c.name;
        EXPECT_EQ(read.scale_source, c.source) << c.name;
        // The line a user sees names the scale's source in brackets and, at its end, what the
        // picture carried. The second case gives --scale 3 along with a key that says the same,
        // and the key remains the source.
        EXPECT_EQ(cvinspect::describe_import(read), c.line) << c.name;
    }
}

TEST(ImportReading, SizesThatFitNoScaleNameBothSidesAndTheScalesThatFit) {
    struct Case {
        std::uint32_t width, height, scale;
        std::string problem;  // empty: it fits
    };
    // A side fits when the width is a multiple of 8 x scale and the height a multiple of 49 x
    // scale, with or without 12 x scale for the key. 48 x 294 is one column at scale 6, 2 x 2 at
    // scale 3, 3 x 3 at scale 2 and 6 x 6 at scale 1, but at scale 4 it is one column and a half.
    const Case cases[] = {
        {8, 49, 1, ""},
        {48, 294, 6, ""},
        {12, 49, 1,
         "the picture is 12 x 49 pixels, which is no whole number of columns: at scale 1 a "
         "column of 49 rows is 8 x 49 pixels, and a key below the last band 12 pixels high; no "
         "scale "
         "fits"},
        {8, 50, 1,
         "the picture is 8 x 50 pixels, which is no whole number of columns: at scale 1 a "
         "column of 49 rows is 8 x 49 pixels, and a key below the last band 12 pixels high; no "
         "scale "
         "fits"},
        {16, 98, 3,
         "the picture is 16 x 98 pixels, which is no whole number of columns: at scale 3 a "
         "column of 49 rows is 24 x 147 pixels, and a key below the last band 36 pixels high; it "
         "fits at scale 1 or 2"},
        {48, 294, 4,
         "the picture is 48 x 294 pixels, which is no whole number of columns: at scale 4 a "
         "column of 49 rows is 32 x 196 pixels, and a key below the last band 48 pixels high; it "
         "fits at scale 1, 2, 3 or 6"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cvinspect::fit_problem(c.width, c.height, c.scale).value_or(""), c.problem)
            << c.width << " x " << c.height << " at scale " << c.scale;
}

// ---- the PNG codec ---------------------------------------------------------

std::vector<unsigned char> as_vector(const Bytes& bytes) {
    // The test support builds files from char and the codec takes unsigned char. Copying byte by
    // byte keeps the values, and bytes of 0x80 and above come out as they should.
    return {bytes.begin(), bytes.end()};
}

std::variant<Picture, std::string> decode(const Bytes& file) {
    return try_decode_png(as_vector(file));
}

// A success gives the fixed text '(decoded)'. A file that ought to be refused and is not then
// shows up as a plain mismatch of strings, and the same comparison can also state that a file must
// be accepted.
std::string problem_of(const Bytes& file) {
    const auto result = decode(file);
    const auto* problem = std::get_if<std::string>(&result);
    return problem != nullptr ? *problem : "(decoded)";
}

TEST(PngCodec, Crc32OfKnownText) {
    // The digits 1 to 9 are the usual check text for CRC-32, with a well-known result. The keys
    // and the PNG chunks in these tests lean on the same function, so a mistake in it shows here
    // by itself.
    const std::string text = "123456789";
    EXPECT_EQ(cvinspect::crc32({reinterpret_cast<const unsigned char*>(text.data()), text.size()}),
              0xCBF43926u);
}

TEST(PngCodec, EncodeThenDecodeGivesTheSamePixels) {
    // 152 rows in two columns make two bands with a partial last block, so the picture has dots,
    // ground and transparent pixels, and an opaque key beside a transparent part. All of them must
    // survive, alpha included.
    const Picture picture = cvinspect::draw_patterns(random_packed(3 * 49 + 5, 7), {2, 2, false});
    const std::vector<unsigned char> file = cvinspect::encode_png(picture);
    const auto decoded = try_decode_png(file);
    ASSERT_TRUE(std::holds_alternative<Picture>(decoded))
        << problem_of(Bytes(file.begin(), file.end()));
    EXPECT_EQ(std::get<Picture>(decoded).width, picture.width);
    EXPECT_EQ(std::get<Picture>(decoded).height, picture.height);
    EXPECT_EQ(std::get<Picture>(decoded).pixels, picture.pixels);
}

// The samples of `picture` (dots drawn dark on light or transparent) in
// another colour type and bit depth, as an editor would save it.
std::vector<std::uint16_t> resaved(const Picture& picture, const harness::PngLayout& png) {
    std::vector<std::uint16_t> samples;
    // The largest sample of the bit depth: 1 at 1 bit, 255 at 8 and 65535 at 16. Light becomes
    // this value and dark becomes 0, so the contrast is full at every depth.
    const unsigned top = (1u << png.bit_depth) - 1;
    for (std::size_t i = 0; i < picture.pixels.size(); i += 2) {
        const bool light = picture.pixels[i] >= 128;
        const bool transparent = picture.pixels[i + 1] == 0;
        const std::uint16_t grey = static_cast<std::uint16_t>(light ? top : 0);
        const std::uint16_t alpha = static_cast<std::uint16_t>(transparent ? 0 : top);
        switch (png.colour_type) {
        case 0:
            // Grey has no alpha channel. Where the file names a transparent grey, the transparent
            // pixels take that value; where it does not, they keep their own grey, which in these
            // dark on light sheets is the light ground.
            samples.push_back(transparent && png.transparent ? (*png.transparent)[0] : grey);
            break;
        case 2:
            // Colours on either side of half, as an editor's palette might give.
            samples.insert(samples.end(),
                           {light ? grey : std::uint16_t(top / 3),
                            light ? std::uint16_t(top * 3 / 4) : std::uint16_t(0), grey});
            break;
        case 3:  // at 1 bit, the transparent ground beside the key made opaque
            // The numbers are places in the palette set up by the test below: 0 dark, 1 light, 2
            // transparent. One bit can hold just 0 and 1, so there the ground takes the place of
            // the transparent entry.
            samples.push_back(transparent && png.bit_depth > 1 ? 2 : light ? 1 : 0);
            break;
        case 4:
            samples.insert(samples.end(), {grey, alpha});
            break;
        default:
            samples.insert(samples.end(), {grey, grey, grey, alpha});
            break;
        }
    }
    return samples;
}

TEST(PngCodec, EveryColourTypeDepthFilterAndInterlacingReadsBackTheSameDots) {
    struct Form {
        unsigned colour_type, bit_depth;
        bool alpha;  // holds the transparent end of a partial block
    };
    // 16 forms, each with 6 filter settings and with interlacing on and off, make 192 files. Grey
    // at 8 bits is there twice, plain and with a transparent colour.
    const Form forms[] = {
        {0, 1, false},  {0, 2, false}, {0, 4, false}, {0, 8, false}, {0, 16, false}, {2, 8, false},
        {2, 16, false}, {3, 1, false}, {3, 2, true},  {3, 4, true},  {3, 8, true},   {4, 8, true},
        {4, 16, true},  {6, 8, true},  {6, 16, true}, {0, 8, true},  // grey with a tRNS colour
    };
    unsigned seed = 100;
    for (const Form& form : forms)
        for (const unsigned filter : {0u, 1u, 2u, 3u, 4u, 5u})
            for (const bool interlaced : {false, true}) {
                // Whole blocks for every form, a partial last block where the
                // form can hold transparency; scale 1 and 3 in turn.
                const std::uint32_t scale = (seed % 2 == 0) ? 1 : 3;
                // A partial block needs pixels that are neither dot nor ground, so forms without
                // transparency get 98 rows, two full blocks. The others get 109, which leaves 38
                // rows of the third block empty.
                const std::size_t rows = form.alpha ? 2 * 49 + 11 : 2 * 49;
                const Packed packed = random_packed(rows, ++seed);
                const PictureLayout layout{scale, 32, false};
                const Picture picture = cvinspect::draw_patterns(packed, layout);
                harness::PngLayout png;
                png.width = picture.width;
                png.height = picture.height;
                png.colour_type = form.colour_type;
                png.bit_depth = form.bit_depth;
                png.filter = filter;
                png.interlaced = interlaced;
                // The colours are tinted and not pure black or white, so the decoder has to weigh
                // them into a grey before a dot can be told from the ground. The third entry is
                // black and would read as a dot if its alpha of 0 were lost.
                if (form.colour_type == 3)
                    png.palette = {{40, 20, 60, 255}, {250, 240, 200, 255}, {0, 0, 0, 0}};
                // 77 is neither the 0 of a dot nor the 255 of the ground. Had the transparent grey
                // been one of those, the dots or the ground themselves would turn transparent.
                if (form.colour_type == 0 && form.alpha)
                    png.transparent = std::array<std::uint16_t, 3>{77, 0, 0};
                const Bytes file = harness::write_png(png, resaved(picture, png));
                const auto decoded = decode(file);
                ASSERT_TRUE(std::holds_alternative<Picture>(decoded)) << problem_of(file);
                // The file is written without a text chunk and read without options, so the rows
                // depend on the key having come through the form in question. A single wrong dot
                // in it would end in a refusal.
                EXPECT_EQ(read_back(std::get<Picture>(decoded)),
                          (std::variant<Packed, std::string>(packed)))
                    << "colour type " << form.colour_type << ", depth " << form.bit_depth
                    << ", filter " << filter << ", interlaced " << interlaced << ", scale "
                    << scale;
            }
}

// One column of 49 white rows at scale 1, the smallest sheet without a key. The tests that follow
// cut or change this file at known places.
Bytes small_png() {
    harness::PngLayout png;
    png.width = 8;
    png.height = 49;
    png.idat_size = 100;
    return harness::write_png(png, std::vector<std::uint16_t>(std::size_t{8} * 49, 255));
}

TEST(PngCodec, BrokenFilesAreRefusedWithWhatWasExpected) {
    const Bytes good = small_png();
    // The undamaged file must decode first. Without that, each refusal below could have a cause
    // that has nothing to do with the damage done to it.
    ASSERT_EQ(problem_of(good), "(decoded)");
    const std::string not_png = "not a PNG picture (expected a file that starts with the PNG "
                                "signature, 89 50 4E 47 0D 0A 1A 0A)";
    EXPECT_EQ(problem_of(""), not_png);
    EXPECT_EQ(problem_of("BM..."), not_png);  // too short to be a BMP file
    // The signature has 8 bytes, so 7 of them are not yet a PNG file. At 20 bytes the signature is
    // whole and the cut falls inside the IHDR chunk, which ends at byte 33, so the answer changes
    // from another kind of file to one cut short.
    EXPECT_EQ(problem_of(good.substr(0, 7)), not_png);
    EXPECT_EQ(problem_of(good.substr(0, 20)),
              "the PNG data is cut short at byte 20; expected its IHDR chunk");
    // Cut anywhere after the header: never decoded, always said to be short.
    for (std::size_t length = cvinspect::kPngHeaderSize; length < good.size(); length += 37)
        EXPECT_EQ(problem_of(good.substr(0, length))
                      .rfind("the PNG data is cut short at byte " + std::to_string(length), 0),
                  0u)
            << length;
    // A changed byte of image data fails the chunk's CRC.
    Bytes flipped = good;
    // The first chunk after the header starts at byte 33 and its data at byte 41, so byte 60 is
    // inside the image data. One bit is turned, which a CRC-32 is certain to notice.
    flipped[60] = static_cast<char>(flipped[60] ^ 0x10);
    // rfind with a start of 0 can match only at the front of the text, so this checks how the
    // reason begins. The place it goes on to name is left open.
    EXPECT_EQ(problem_of(flipped).rfind("the PNG data is corrupt: the chunk at byte ", 0), 0u);
}

TEST(PngCodec, HeadersOutsideTheLimitOrPngAreRefusedBeforeDecoding) {
    // The chunks are well formed but the image data is empty. If the header were not judged first,
    // the answer would be about the missing image data and not about the size, depth or colour
    // type.
    const auto with_header = [](std::uint32_t w, std::uint32_t h, unsigned depth, unsigned type) {
        return harness::png_signature() +
               harness::png_chunk("IHDR", harness::png_ihdr_data(w, h, depth, type, false)) +
               harness::png_chunk("IDAT", "") + harness::png_chunk("IEND", "");
    };
    EXPECT_EQ(problem_of(with_header(200000, 200000, 8, 0)),
              "the picture of 200000 x 200000 pixels is larger than the limit of 4194304 "
              "pixels and 32768 to a side");
    EXPECT_EQ(problem_of(with_header(0, 49, 8, 0)),
              "the PNG header gives an empty picture (0 x 49 pixels); expected at least 1 x 1");
    EXPECT_EQ(problem_of(with_header(8, 0, 8, 0)),
              "the PNG header gives an empty picture (8 x 0 pixels); expected at least 1 x 1");
    // The longest side there may be is decoded.
    harness::PngLayout tall;
    // 8 x 32768 is 262144 pixels, far below the limit on pixels, with one side exactly at its
    // limit.
    tall.width = 8;
    tall.height = 32768;
    EXPECT_EQ(problem_of(harness::write_png(
                  tall, std::vector<std::uint16_t>(std::size_t{8} * 32768, 255))),
              "(decoded)");
    // PNG allows grey at 1, 2, 4, 8 and 16 bits and a palette at up to 8. So 3 is wrong for any
    // colour type, while 16 is a good depth that does not go with colour type 3; the pair has to
    // be checked together.
    EXPECT_EQ(problem_of(with_header(8, 49, 3, 0)),
              "the PNG header is not valid (colour type 0, bit depth 3)");
    EXPECT_EQ(problem_of(with_header(8, 49, 16, 3)),
              "the PNG header is not valid (colour type 3, bit depth 16)");
    // Image data that is no zlib stream, in chunks that are whole and sound.
    EXPECT_EQ(problem_of(harness::png_signature() +
                         harness::png_chunk("IHDR", harness::png_ihdr_data(8, 49, 8, 0, false)) +
                         harness::png_chunk("IDAT", "garbage") + harness::png_chunk("IEND", "")),
              "the PNG image data is not a valid zlib stream (its header 67 61 is not deflate "
              "with a window of at most 32 KiB, no preset dictionary and its check bits right)");
}

TEST(PngCodec, FileLargerThanItsPictureCanNeedIsRefusedUnread) {
    const Bytes good = small_png();
    // An IEND chunk is 12 bytes: 4 of length, 4 of type, no data and 4 of CRC. The large chunk
    // goes in before it, so the file is valid in its structure and has only its size against it.
    const std::size_t iend = good.size() - 12;
    const Bytes long_file =
        good.substr(0, iend) + harness::png_chunk("tEXt", Bytes(9 << 20, 'x')) + good.substr(iend);
    EXPECT_EQ(problem_of(long_file).rfind("the file is larger than a PNG picture of 8 x 49 pixels "
                                          "can be (at most ",
                                          0),
              0u);
    // read_png stops reading one piece past the limit.
    std::FILE* in = std::tmpfile();
    ASSERT_NE(in, nullptr);
    // The stream is used for writing and then for reading, and C asks for a repositioning between
    // the two. The rewind does that and also takes the reader to the start of the file.
    std::fwrite(long_file.data(), 1, long_file.size(), in);
    std::rewind(in);
    const auto result = try_read_png(in);
    EXPECT_TRUE(std::holds_alternative<std::string>(result));
    // The position tells how much was read. Had the whole 9 MiB been taken in before the refusal,
    // it would be equal to the length of the file.
    EXPECT_LT(std::ftell(in), static_cast<long>(long_file.size()));
    std::fclose(in);
}

TEST(PngCodec, ReadErrorGivesTheSystemsReason) {
    SKIP_WITHOUT_SCRIPTED_STREAMS();
    // Fails in the header and after it, where the rest of the file is read.
    for (const std::size_t length : {std::size_t{20}, std::size_t{60}}) {
        // The stream gives the first bytes of a good file and then an error instead of an end. 20
        // bytes end within the IHDR chunk and 60 after it, so both places that read are covered.
        std::FILE* in = harness::open_scripted_input(small_png().substr(0, length), true);
        ASSERT_NE(in, nullptr);
        const auto result = try_read_png(in);
        // Closed before the assertions, because an ASSERT that fails leaves the function at once
        // and would leave the stream open.
        std::fclose(in);
        const auto* problem = std::get_if<std::string>(&result);
        ASSERT_NE(problem, nullptr) << length;
        // The reason is the system's text alone. An error in reading must not be reported as a
        // file cut short, which would send the user looking at the picture instead of the disk.
        EXPECT_EQ(*problem, std::strerror(EIO)) << length;
    }
}

TEST(PngCodec, RendersPicturesAreTheSameBytesEveryTime) {
    // The example's 101 records at scale 4: the image data deflated by stb
    // at its level 8, the file of this size and CRC of its bytes.
    const std::vector<unsigned char> file =
        cvinspect::encode_png(cvinspect::draw_patterns(random_packed(101, 1), {4, 32, false}));
    // These two numbers hold the encoder's output down to the byte. A change in the palette, the
    // order of chunks, the filters or the compression shows here even if the file still decodes to
    // the same picture, and then both have to be worked out again.
    EXPECT_EQ(file.size(), 958u);
    EXPECT_EQ(cvinspect::crc32(file), 1999388214u);
}

TEST(PngCodec, EncodeWritesThreeStatesInTwoBitsAndTheRecordBeforeTheImageData) {
    for (const bool invert : {false, true}) {
        SCOPED_TRACE(invert ? "inverted" : "dark on light");
        // 60 rows fill two of the three columns allowed, so the picture is 2 x 16 = 32 wide and 61
        // x 2 = 122 high. The record in the file keeps the 3 that was asked for, not the 2 in use.
        const Picture picture = cvinspect::draw_patterns(random_packed(60, 8), {2, 3, invert});
        const std::vector<unsigned char> file = cvinspect::encode_png(picture);
        const Bytes bytes(file.begin(), file.end());
        // 2-bit palette: 0 the dot's colour, 1 the ground, 2 the ground made
        // fully transparent.
        const Bytes dot(3, invert ? '\xFF' : '\0');
        const Bytes ground(3, invert ? '\0' : '\xFF');
        Bytes expected = harness::png_signature();
        expected += harness::png_chunk("IHDR", harness::png_ihdr_data(32, 122, 2, 3, false));
        // The ground is there twice, as entries 1 and 2, and the tRNS chunk makes the second one
        // transparent. A program that ignores tRNS then shows the missing rows as ground. The copy
        // Bytes(dot) keeps append from changing dot itself.
        expected += harness::png_chunk("PLTE", Bytes(dot).append(ground).append(ground));
        expected += harness::png_chunk("tRNS", Bytes("\xFF\xFF\0", 3));
        expected += harness::png_chunk(
            "tEXt",
            std::string("Comment\0cvinspect-layout records=60 scale=2 columns=3 inverted=", 63)
                .append(invert ? "yes" : "no"));
        EXPECT_EQ(bytes.substr(0, expected.size()), expected);
        // A chunk starts with 4 bytes of length, so its type is found 4 bytes on from where the
        // expected chunks end. The compressed data itself is not compared here; decoding the file
        // checks it.
        EXPECT_EQ(bytes.substr(expected.size() + 4, 4), "IDAT");
        EXPECT_EQ(bytes.substr(bytes.size() - 12), harness::png_chunk("IEND", ""));
        const auto decoded = try_decode_png(file);
        ASSERT_TRUE(std::holds_alternative<Picture>(decoded)) << problem_of(bytes);
        EXPECT_EQ(std::get<Picture>(decoded).layout, picture.layout);
        EXPECT_EQ(std::get<Picture>(decoded).pixels, picture.pixels);
    }
    // Without the record, no text chunk.
    const Picture plain =
        without_record(cvinspect::draw_patterns(random_packed(60, 8), {2, 3, false}));
    const std::vector<unsigned char> bare = cvinspect::encode_png(plain);
    // A picture without a layout record gets no text chunk at all, not an empty one, and its
    // pixels are the same as before.
    EXPECT_EQ(Bytes(bare.begin(), bare.end()).find("tEXt"), Bytes::npos);
    EXPECT_EQ(std::get<Picture>(try_decode_png(bare)).pixels, plain.pixels);
}

// ---- pictures as image editors save them ------------------------------------

harness::RgbaPicture rgba_of(const Picture& picture) {
    // Gives red, green and blue the same grey and passes the alpha on as it is. The layout record
    // is not carried over, so a test has to say for itself whether the saved file has one.
    harness::RgbaPicture rgba;
    rgba.width = picture.width;
    rgba.height = picture.height;
    for (std::size_t i = 0; i < picture.pixels.size(); i += 2) {
        const auto grey = picture.pixels[i];
        rgba.pixels.push_back({grey, grey, grey, picture.pixels[i + 1]});
    }
    return rgba;
}

std::pair<std::string, Bytes> record_chunk(const LayoutRecord& record) {
    return {"tEXt", cvinspect::layout_chunk_data(record)};
}

// An RGBA picture saved with the layout record, or with it dropped.
Bytes saved(const harness::RgbaPicture& picture, std::optional<LayoutRecord> record) {
    // Writes the pixels as colour with alpha, without the palette that render uses. The record,
    // when given, is stored as it stands even if the picture has been resized or cropped since,
    // which is how the tests make a sheet and its record disagree.
    harness::PngLayout png;
    png.filter = 5;
    if (record)
        png.extra_chunks.push_back(record_chunk(*record));
    return harness::write_rgba_png(picture, png);
}

// Runs the file through the decoder and then the reading, like an import. A refusal by the decoder
// gets a prefix, so that it cannot pass for one of the reading's own reasons in the comparisons.
std::variant<Packed, std::string> imported(const Bytes& file, const ImportOptions& options = {}) {
    const auto decoded = decode(file);
    if (const auto* problem = std::get_if<std::string>(&decoded))
        return "(not decoded) " + *problem;
    return read_back(std::get<Picture>(decoded), options);
}

// The refusal of a picture without key or record, whose dots are whole at
// the scales given.
std::string scale_unknown(const std::string& whole) {
    // The scales named are those at which no dot is mixed, and there can be several. A sheet of
    // scale 1 enlarged 4 times is made of 4 x 4 squares, which are whole at 1, 2 and 4; enlarged 3
    // times, at 1 and 3. So the scale cannot be settled from the pixels.
    return "the picture carries no key and no layout record: give --scale N for dots of N x N "
           "pixels (every dot is whole at scale " +
           whole + "), and --invert too for light dots on a dark ground";
}
const std::string kFill = "; fill all 4 x 4 pixels of the dot with one colour";

// The left `width` pixels of a picture, as a crop keeps them.
harness::RgbaPicture cropped(const harness::RgbaPicture& picture, std::uint32_t width) {
    // `width` must not be more than the picture's own, or the index would run on into the next
    // row. Cropping to 8 pixels at scale 1 keeps the first column, the first 49 records.
    harness::RgbaPicture out{width, picture.height, {}};
    for (std::uint32_t y = 0; y < picture.height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            out.pixels.push_back(picture.pixels[std::size_t{y} * picture.width + x]);
    return out;
}

TEST(EditorForms, TheRecordIsReadFromEachKindOfTextChunk) {
    const LayoutRecord record{60, 1, 32, false};
    const Bytes text = "cvinspect-layout records=60 scale=1 columns=32 inverted=no";
    const harness::RgbaPicture rgba =
        rgba_of(without_key(cvinspect::draw_patterns(random_packed(60, 9), {1, 32, false})));
    // Saves the sheet with a single text chunk and gives back what the decoder found in it. No
    // record becomes a LayoutRecord with its default values, which is what the chunk of another
    // keyword is compared with further down.
    const auto layout_of_file = [&](std::pair<std::string, Bytes> chunk) {
        harness::PngLayout png;
        png.extra_chunks.push_back(std::move(chunk));
        const auto decoded = decode(harness::write_rgba_png(rgba, png));
        if (const auto* problem = std::get_if<std::string>(&decoded))
            return std::variant<LayoutRecord, std::string>(*problem);
        return std::variant<LayoutRecord, std::string>(
            std::get<Picture>(decoded).layout.value_or(LayoutRecord{}));
    };
    using Found = std::variant<LayoutRecord, std::string>;
    const Bytes comment("Comment\0", 8);
    EXPECT_EQ(layout_of_file({"tEXt", comment + text}), Found(record));
    // In a zTXt chunk the keyword is followed by one byte for the compression method, 0 for zlib,
    // and then by the stream.
    EXPECT_EQ(layout_of_file({"zTXt", comment + Bytes(1, '\0') + harness::zlib_stored(text)}),
              Found(record));
    // An iTXt chunk has more before its text: a flag of 1 for compressed, the method 0, a language
    // and a translated keyword, each of these two ended by a zero byte. That is 1 + 1 + 3 + 10 =
    // 15 bytes, and the translation must not stop the English keyword from being recognised.
    EXPECT_EQ(layout_of_file({"iTXt", comment + Bytes("\1\0en\0Kommentar\0", 15) +
                                          harness::zlib_stored(text)}),
              Found(record));
    // The same kind of chunk uncompressed: flag 0, method 0, and two zero bytes for an empty
    // language and an empty translation.
    EXPECT_EQ(layout_of_file({"iTXt", comment + Bytes("\0\0\0\0", 4) + text}), Found(record));
    // A record that is not valid is refused, however it is stored; a
    // compressed text that does not inflate, where it may be the record.
    EXPECT_EQ(std::get<std::string>(layout_of_file(
                  {"zTXt", comment + Bytes(1, '\0') + harness::zlib_stored(text + " x")})),
              "the picture's layout record 'records=60 scale=1 columns=32 inverted=no x' is not "
              "valid; expected 'records=N scale=N columns=N inverted=yes|no'");
    // 78 01 is a valid zlib header, so the stream fails later, in its deflate data. Since the
    // keyword is Comment the text might have been the record, and passing over it would hide that
    // the record was lost.
    const Found garbage = layout_of_file({"zTXt", comment + Bytes(1, '\0') + "\x78\x01garbage"});
    ASSERT_TRUE(std::holds_alternative<std::string>(garbage));
    EXPECT_TRUE(std::get<std::string>(garbage).ends_with(" holds no valid zlib stream"))
        << std::get<std::string>(garbage);
    // A text of another keyword is passed over, even one that would not inflate.
    EXPECT_EQ(layout_of_file({"zTXt", Bytes("Title\0\0", 7) + "\x78\x01garbage"}),
              Found(LayoutRecord{}));
    // A compressed text longer than a record can be is quoted cut short.
    const Found longer = layout_of_file(
        {"zTXt", comment + Bytes(1, '\0') + harness::zlib_stored(text + Bytes(300, ' '))});
    ASSERT_TRUE(std::holds_alternative<std::string>(longer));
    const std::string reason = std::get<std::string>(longer);
    EXPECT_TRUE(reason.starts_with("the picture's layout record 'records=60 ")) << reason;
    EXPECT_NE(reason.find("...' is not valid"), std::string::npos) << reason;
}

TEST(EditorForms, ASheetWithItsKeyImportsExactlyWithNoOptions) {
    using Result = std::variant<Packed, std::string>;
    const Packed packed = random_packed(60, 9);
    const LayoutRecord record{60, 2, 32, false};
    // The key is left on this sheet, unlike in the next test. Scale 2 gives the key dots of 2 x 2
    // pixels, and the editors' changes below act on the data and the key alike.
    const harness::RgbaPicture rgba = rgba_of(cvinspect::draw_patterns(packed, {2, 32, false}));
    const Packed inverted_packed = random_packed(100, 10);
    const harness::RgbaPicture inverted =
        rgba_of(cvinspect::draw_patterns(inverted_packed, {2, 1, true}));
    struct Case {
        const char* name;
        Bytes file;
        Result expected;
    };
    // The mark at (16, 42) is in column 1, row 21, which is record 70 and past the 60 that the key
    // counts. It is not read as data here. The next test makes the same mark on a sheet with a
    // record alone, and there it extends the data to 71 rows.
    const Case cases[] = {
        {"resaved, record dropped", saved(rgba, std::nullopt), packed},
        {"alpha dropped, record dropped", saved(harness::alpha_dropped(rgba), std::nullopt),
         packed},
        {"flattened onto white", saved(harness::flattened(rgba, 0xFF), std::nullopt), packed},
        {"flattened onto black", saved(harness::flattened(rgba, 0x00), std::nullopt), packed},
        {"on a transparent ground",
         saved(harness::cleared(harness::flattened(rgba, 0xFF)), std::nullopt), packed},
        {"a dot drawn past the end", saved(harness::marked(rgba, 16, 42, 2), record), packed},
        {"enlarged 3 times, record kept", saved(harness::enlarged(rgba, 3), record), packed},
        {"enlarged 4 times, record dropped", saved(harness::enlarged(rgba, 4), std::nullopt),
         packed},
        {"inverted, alpha dropped", saved(harness::alpha_dropped(inverted), std::nullopt),
         inverted_packed},
        {"inverted, flattened onto white", saved(harness::flattened(inverted, 0xFF), std::nullopt),
         inverted_packed},
        {"inverted, enlarged twice", saved(harness::enlarged(inverted, 2), std::nullopt),
         inverted_packed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(imported(c.file), c.expected) << c.name;
}

TEST(EditorForms, EachImportsExactlyOrIsRefusedWithTheMend) {
    // Sheets of 1.3.0 and earlier, which carry the layout record alone.
    using Result = std::variant<Packed, std::string>;
    // 60 rows in two columns, so a picture without its record reads as 98 rows, the last 38 clear.
    // The expected results below differ in just this way between a record kept and a record
    // dropped.
    const Packed packed = random_packed(60, 9);
    const LayoutRecord record{60, 1, 32, false};
    const Picture drawn = without_key(cvinspect::draw_patterns(packed, {1, 32, false}));
    const harness::RgbaPicture rgba = rgba_of(drawn);
    // Flattening puts the transparent end on an opaque colour. Onto black, the end of a dark on
    // light sheet looks like 38 rows of set dots, which the record's count has to keep out of the
    // data.
    const harness::RgbaPicture white = harness::flattened(rgba, 0xFF);
    const harness::RgbaPicture black = harness::flattened(rgba, 0x00);
    const LayoutRecord record4{60, 4, 32, false};
    const harness::RgbaPicture white4 = harness::flattened(
        rgba_of(without_key(cvinspect::draw_patterns(packed, {4, 32, false}))), 0xFF);
    // One set dot, on white, enlarged four times with smoothing.
    const harness::RgbaPicture smooth = harness::smoothed(
        harness::flattened(
            rgba_of(without_key(cvinspect::draw_patterns(Packed{0x80}, {1, 32, false}))), 0xFF),
        4);
    // The sheet of 8 x 49 becomes 32 x 196. Read at scale 1 that is 4 columns and 4 bands, 16
    // blocks of 49 rows, and the one smoothed dot lies in the first four rows of the first block.
    Packed smooth_pixels(std::size_t{4} * 4 * 49, 0);               // read a pixel to a dot
    smooth_pixels[0] = smooth_pixels[1] = smooth_pixels[2] = 0xF0;  // the dot's darker pixels
    smooth_pixels[3] = 0xE0;
    // A clear sheet at scale 4.
    const harness::RgbaPicture clear4 = harness::flattened(
        rgba_of(without_key(cvinspect::draw_patterns(Packed(60, 0), {4, 32, false}))), 0xFF);
    // A stray dark pixel in the clear row 1 at scale 3.
    harness::RgbaPicture stray =
        rgba_of(without_key(cvinspect::draw_patterns(Packed{0xFF, 0x00, 0x00}, {3, 32, false})));
    // At a width of 24 pixels this is pixel (4, 3). At scale 3 it belongs to row 1 and dot 1,
    // whose pixels are x from 3 to 5, and it is the middle one of the dot's top edge.
    stray.pixels[std::size_t{3} * stray.width + 4] = {0, 0, 0, 0xFF};
    const std::vector<unsigned char> rendered = cvinspect::encode_png(drawn);
    const Packed inverted_packed = random_packed(100, 10);
    const Picture inverted_drawn =
        without_key(cvinspect::draw_patterns(inverted_packed, {2, 1, true}));
    const std::vector<unsigned char> inverted = cvinspect::encode_png(inverted_drawn);
    // 100 rows with one column to the band make three bands, the last with 2 rows. The record has
    // to say that the sheet is inverted, for after its alpha is dropped or flattened that cannot
    // be told from the picture.
    const LayoutRecord inverted_record{100, 2, 1, true};
    const harness::RgbaPicture inverted_rgba = rgba_of(inverted_drawn);
    // Light dots on black, whole blocks, drawn at scale 2 without the record.
    const harness::RgbaPicture dark =
        rgba_of(without_key(cvinspect::draw_patterns(Packed(98, 0x01), {2, 2, true})));
    // A dot drawn past the end: record 70 (column 1, row 21), dot 0.
    Packed extended = padded(packed, 71);
    extended[70] = 0x80;
    // The left column alone, enlarged twice.
    const harness::RgbaPicture one_column = harness::enlarged(cropped(white, 8), 2);

    // An expected value is either rows or a reason. Where a refusal advises an option, a later
    // case gives that option to the same file and expects the rows, so the advice itself is put to
    // the test.
    struct Case {
        const char* name;
        Bytes file;
        ImportOptions options;
        Result expected;
    };
    // The cropped case is 16 x 98 after enlarging, while the record's two columns would be 16 x 49
    // at scale 1 and 32 x 98 at scale 2. No scale matches, so the record is of no use; with
    // --scale 2 the picture is read by itself and gives the 49 rows of its one column.
    const Case cases[] = {
        {"1.3.0's own picture", Bytes(rendered.begin(), rendered.end()), {}, packed},
        {"resaved, record kept", saved(rgba, record), {}, packed},
        {"resaved, record dropped", saved(rgba, std::nullopt), {}, scale_unknown("1")},
        {"resaved, record dropped, --scale 1",
         saved(rgba, std::nullopt),
         {1, false},
         padded(packed, 98)},
        {"alpha dropped, record kept", saved(harness::alpha_dropped(rgba), record), {}, packed},
        {"flattened onto white, record kept", saved(white, record), {}, packed},
        {"flattened onto black, record kept", saved(black, record), {}, packed},
        {"flattened onto white, record dropped, --scale 1",
         saved(white, std::nullopt),
         {1, false},
         padded(packed, 98)},
        {"a dot drawn past the end, record kept",
         saved(harness::marked(white, 8, 21, 1), record),
         {},
         extended},
        {"on a transparent ground, record kept",
         saved(harness::cleared(white), record),
         {},
         packed},
        {"on a transparent ground, record dropped, --scale 1",
         saved(harness::cleared(white), std::nullopt),
         {1, false},
         padded(packed, 98)},
        {"enlarged 4 times, record dropped",
         saved(harness::enlarged(white, 4), std::nullopt),
         {},
         scale_unknown("1, 2 or 4")},
        {"enlarged 4 times, record dropped, --scale 4",
         saved(harness::enlarged(white, 4), std::nullopt),
         {4, false},
         padded(packed, 98)},
        {"enlarged 3 times, record dropped",
         saved(harness::enlarged(white, 3), std::nullopt),
         {},
         scale_unknown("1 or 3")},
        {"enlarged 4 times, record kept",
         saved(harness::enlarged(white, 4), record),
         {},
         "the picture is 64 x 196 pixels, but its layout record (60 records at scale 1, 32 "
         "columns to the band) gives 16 x 49: it has changed size since it was drawn; give "
         "--scale 4 to read it in its record's layout at that scale"},
        {"enlarged 4 times, record kept, --scale 4",
         saved(harness::enlarged(white, 4), record),
         {4, false},
         packed},
        {"cropped to one column and enlarged, record kept",
         saved(one_column, record),
         {},
         "the picture is 16 x 98 pixels, but its layout record (60 records at scale 1, 32 "
         "columns to the band) gives 16 x 49: it has changed size since it was drawn; without "
         "its record, give --scale N for dots of N x N pixels (every dot is whole at scale 1 or "
         "2), and --invert too for light dots on a dark ground"},
        {"cropped to one column and enlarged, record kept, --scale 2",
         saved(one_column, record),
         {2, false},
         Packed(packed.begin(), packed.begin() + 49)},
        {"smoothed 4 times, record dropped", saved(smooth, std::nullopt), {}, scale_unknown("1")},
        {"smoothed 4 times, --scale 4",
         saved(smooth, std::nullopt),
         {4, false},
         "at scale 4, the dot at band 0, column 0, row 0, dot 0 is partly set and partly clear: "
         "pixel (0, 0) is set, pixel (3, 3) clear" +
             kFill},
        {"smoothed 4 times, --scale 1", saved(smooth, std::nullopt), {1, false}, smooth_pixels},
        {"a 3 x 3 mark off the grid at scale 4, record dropped",
         saved(harness::marked(clear4, 5, 9, 3), std::nullopt),
         {},
         scale_unknown("1")},
        {"a 1-pixel slip at scale 4, record kept",
         saved(harness::marked(white4, 1, 1, 4), record4),
         {},
         "at scale 4, the dot at band 0, column 0, row 0, dot 0 is partly set and partly clear: "
         "pixel (0, 0) is clear, pixel (1, 1) set" +
             kFill},
        {"one stray pixel, record kept",
         saved(stray, LayoutRecord{3, 3, 32, false}),
         {},
         "at scale 3, the dot at band 0, column 0, row 1, dot 1 is partly set and partly clear: "
         "pixel (3, 3) is clear, pixel (4, 3) set; fill all 3 x 3 pixels of the dot with one "
         "colour"},
        {"one stray pixel, --scale 3",
         saved(stray, std::nullopt),
         {3, false},
         "at scale 3, the dot at band 0, column 0, row 1, dot 1 is partly set and partly clear: "
         "pixel (3, 3) is clear, pixel (4, 3) set; fill all 3 x 3 pixels of the dot with one "
         "colour"},
        {"inverted in bands of one column, no options",
         Bytes(inverted.begin(), inverted.end()),
         {},
         inverted_packed},
        {"inverted, alpha dropped, record kept",
         saved(harness::alpha_dropped(inverted_rgba), inverted_record),
         {},
         inverted_packed},
        {"inverted, flattened onto white, record kept",
         saved(harness::flattened(inverted_rgba, 0xFF), inverted_record),
         {},
         inverted_packed},
        {"a dark ground, record dropped", saved(dark, std::nullopt), {}, scale_unknown("1 or 2")},
        {"a dark ground, record dropped, --scale 2 --invert",
         saved(dark, std::nullopt),
         {2, true},
         Packed(98, 0x01)},
        {"--scale against the record",
         saved(rgba, record),
         {2, false},
         "drawn at scale 1: give --scale 1 or leave it out"},
        {"--invert against the record",
         saved(rgba, record),
         {std::nullopt, true},
         "drawn without --invert: leave --invert out"},
    };
    // The name is printed with a failure, since the file itself is bytes that say nothing to a
    // reader.
    for (const Case& c : cases)
        EXPECT_EQ(imported(c.file, c.options), c.expected) << c.name;
}

TEST(EditorForms, HowTheRecordWasUsedIsTold) {
    const harness::RgbaPicture rgba =
        rgba_of(without_key(cvinspect::draw_patterns(random_packed(60, 9), {1, 32, true})));
    const LayoutRecord record{60, 1, 32, true};
    // std::get throws if the file does not decode or the reading refuses, and the test fails with
    // it. The lambda is thus for files that are expected to import.
    const auto line = [](const Bytes& file, const ImportOptions& options) {
        const auto read = try_read_picture(std::get<Picture>(decode(file)), options);
        return cvinspect::describe_import(std::get<cvinspect::ImportedPatterns>(read));
    };
    // In an inverted sheet the dots are light, so an end flattened onto white looks like rows of
    // set dots. They are not data because every one of them is set throughout; the line says so,
    // as the user would otherwise see light rows that were left out.
    EXPECT_EQ(
        line(saved(harness::flattened(rgba, 0xFF), record), {}),
        "read 16 x 49 pixels at scale 1 (stored): 2 blocks, 60 records, 265 dots set; the picture "
        "carried its layout record, and the rows past its records, all set as an editor "
        "fills them, are no data");
    // The record is for scale 1 and the picture is twice that size in both directions. The scale
    // comes from the option and the row count, 60 and not 98, still from the record.
    EXPECT_EQ(
        line(saved(harness::enlarged(rgba, 2), record), {2, false}),
        "read 32 x 98 pixels at scale 2 (given): 2 blocks, 60 records, 265 dots set; the picture "
        "carried its layout record");
    EXPECT_EQ(line(saved(harness::enlarged(cropped(rgba, 8), 2), record), {2, false}),
              "read 16 x 98 pixels at scale 2 (given): 1 block, 49 records, 213 dots set; the "
              "picture carried "
              "a layout record of another size, set aside");
}

// ---- broken and hostile files ------------------------------------------------

// An 8 x 49 picture in the form given, every pixel `sample`.
harness::PngLayout small_layout(unsigned colour_type = 0, unsigned depth = 8) {
    // The base that the tests of broken files change in one respect at a time. It is a valid
    // picture as it stands, so what is refused later is refused for that one change.
    harness::PngLayout png;
    png.width = 8;
    png.height = 49;
    png.colour_type = colour_type;
    png.bit_depth = depth;
    png.idat_size = std::size_t{1} << 22;
    // Two entries, black and white, so that a sample of 1, the default in small_with, is a valid
    // index at every depth.
    if (colour_type == 3)
        png.palette = {{0, 0, 0, 255}, {255, 255, 255, 255}};
    return png;
}

// Every channel of every pixel gets the same sample, and the count grows with the channels of the
// colour type. The type and depth have to be set in `png` before this is called.
Bytes small_with(const harness::PngLayout& png, std::uint16_t sample = 1) {
    return harness::write_png(png,
                              std::vector<std::uint16_t>(std::size_t{png.width} * png.height *
                                                             harness::png_channels(png.colour_type),
                                                         sample));
}

// The image data of the 8 x 49 grey picture: each row its filter byte 0 and
// eight white samples.
Bytes small_image_data() {
    // A row is 1 + 8 = 9 bytes, so the whole comes to 49 x 9 = 441, the number that the reasons
    // below give as the size the header declares.
    Bytes data;
    for (int row = 0; row < 49; ++row)
        data += Bytes(1, '\0') + Bytes(8, '\xFF');
    return data;
}

// Puts the given bytes where the compressed image data would be, inside chunks that are otherwise
// sound. A refusal then concerns the stream and not the chunk around it.
Bytes with_stream(const Bytes& stream) {
    harness::PngLayout png = small_layout();
    png.zlib_stream = stream;
    return small_with(png, 255);
}

// Writes just the chunks listed, in the order listed, each with its right length and CRC. This is
// for faults of order or absence; the list has to include IHDR and IEND if the file is to have
// them.
Bytes chunks(std::initializer_list<std::pair<std::string, Bytes>> list) {
    Bytes file = harness::png_signature();
    for (const auto& [type, data] : list)
        file += harness::png_chunk(type, data);
    return file;
}

TEST(PngCodec, EveryFaultIsRefusedWithItsOwnReason) {
    // The signature is 8 bytes and the IHDR chunk 12 + 13 = 25, so whatever follows it starts at
    // byte 33. That is the 33 in many of the reasons below.
    const Bytes ihdr_grey = harness::png_ihdr_data(8, 49, 8, 0, false);
    const Bytes ihdr_palette = harness::png_ihdr_data(8, 49, 8, 3, false);
    // Stored, not compressed: 2 bytes of zlib header, 5 of block header, the 441 bytes and 4 of
    // Adler-32, 452 in all. After 33 bytes and the 12 of its chunk, the next chunk starts at byte
    // 497, as two of the reasons say.
    const Bytes stream = harness::zlib_stored(small_image_data());
    const Bytes palette_stream = harness::zlib_stored([] {
        Bytes data;
        for (int row = 0; row < 49; ++row)
            data += Bytes(1, '\0') + Bytes(8, '\x01');
        return data;
    }());
    // Three bytes to a pixel, so 24 samples follow each filter byte. It serves the case of a
    // colour picture with a palette, which PNG allows as a suggestion and the codec has to accept.
    Bytes rgb_data;
    for (int row = 0; row < 49; ++row)
        rgb_data += Bytes(1, '\0') + Bytes(24, '\xFF');
    const Bytes rgb_stream = harness::zlib_stored(rgb_data);
    // The first palette has two entries, 6 bytes, and its chunk takes 18. The second one therefore
    // starts at byte 33 + 18 = 51.
    harness::PngLayout second_palette = small_layout(3);
    second_palette.extra_chunks = {{"PLTE", Bytes(3, '\0')}};
    harness::PngLayout no_palette = small_layout(3);
    no_palette.write_palette = false;
    harness::PngLayout wrong_adler = small_layout();
    wrong_adler.wrong_adler = true;
    harness::PngLayout second_header = small_layout();
    second_header.extra_chunks = {{"IHDR", ihdr_grey}};
    // PNG marks a chunk that a reader may not ignore by a capital first letter. An unknown one of
    // that kind has to stop the reading, while one such as 'prVt' in a later test is passed over.
    harness::PngLayout critical = small_layout();
    critical.extra_chunks = {{"ABCD", "x"}};
    harness::PngLayout no_type = small_layout();
    no_type.extra_chunks = {{"a1b2", ""}};
    // For a grey picture the transparent colour is one sample of two bytes, so a single byte is
    // the wrong length.
    harness::PngLayout short_key = small_layout();
    short_key.extra_chunks = {{"tRNS", Bytes(1, '\0')}};
    // The first tRNS chunk takes 12 + 2 = 14 bytes, which puts the second at byte 33 + 14 = 47.
    harness::PngLayout second_key = small_layout();
    second_key.transparent = std::array<std::uint16_t, 3>{7, 0, 0};
    second_key.extra_chunks = {{"tRNS", Bytes(2, '\0')}};
    harness::PngLayout two_records = small_layout();
    // The same record twice is one; two that differ, one of each chunk's kind, are refused.
    two_records.extra_chunks = {
        record_chunk({1, 1, 1, false}),
        record_chunk({1, 1, 1, false}),
        {"tEXt", Bytes("cvinspect-layout\0", 17) + "records=2 scale=1 columns=1 inverted=no"}};
    harness::PngLayout bad_record = small_layout();
    bad_record.extra_chunks = {{"tEXt", Bytes("cvinspect-layout\0records=x", 26)}};
    Bytes filtered = small_image_data();
    // Rows are 9 bytes, so row 3 starts at byte 27 with its filter type. PNG has the types 0 to 4,
    // and 5 is the first it does not have. The stream around it is made afterwards, with a right
    // checksum.
    filtered[std::size_t{3} * 9] = '\x05';  // row 3's filter type
    const std::string expected_signature =
        " (expected a file that starts with the PNG signature, 89 50 4E 47 0D 0A 1A 0A)";
    const std::string form = " bytes that its header declares (8 x 49 pixels, colour type 0, "
                             "bit depth 8)";
    // The two header bytes, read as one number, must be a multiple of 31. 78 01 is 30721 = 31 x
    // 991 and passes; 78 02 does not. 88 1C and 79 18 do pass this check, so these two cases can
    // be refused only for their window and their method.
    const std::string no_zlib = "the PNG image data is not a valid zlib stream (its header ";
    const std::string zlib_rules = " is not deflate with a window of at most 32 KiB, no preset "
                                   "dictionary and its check bits right)";
    // The grey IHDR with one of its method bytes (10, 11, 12) set to `value`.
    const auto method = [&](std::size_t at, char value) {
        Bytes data = ihdr_grey;
        data[at] = value;
        return data;
    };
    const std::string header_alone = "the PNG image data is not a valid zlib stream (zlib corrupt)";

    struct Case {
        const char* name;
        Bytes file;
        std::string reason;
    };
    // Two places worked out: in the split image data the first IDAT takes 12 + 10 bytes and the
    // tIME chunk 12 + 7, so the second IDAT is at 33 + 22 + 19 = 74. The limit of 66197 bytes for
    // image data is 441 x 3 / 2 = 661 and 65536 more.
    const Case cases[] = {
        {"JPEG", Bytes("\xFF\xD8\xFF\xE0\0\x10JFIF", 10),
         "a JPEG picture, not a PNG one" + expected_signature},
        {"GIF", "GIF89a\x08", "a GIF picture, not a PNG one" + expected_signature},
        {"BMP", Bytes("BM\x36\0\0\0\0\0\0\0\x36\0\0\0", 14),
         "a BMP picture, not a PNG one" + expected_signature},
        {"WebP", Bytes("RIFF\x24\0\0\0WEBPVP8 ", 16),
         "a WebP picture, not a PNG one" + expected_signature},
        {"a second IHDR", small_with(second_header), "the PNG data is not valid (multiple IHDR)"},
        {"a second PLTE", small_with(second_palette),
         "the PNG data has a second PLTE chunk at byte 51"},
        {"a suggested palette after the image data, which stb passes over",
         chunks({{"IHDR", harness::png_ihdr_data(8, 49, 8, 2, false)},
                 {"IDAT", rgb_stream},
                 {"PLTE", Bytes(6, '\0')},
                 {"IEND", ""}}),
         "(decoded)"},
        {"no PLTE", small_with(no_palette), "the PNG data is not valid (no PLTE)"},
        {"a PLTE of no whole entry",
         chunks({{"IHDR", ihdr_palette},
                 {"PLTE", Bytes(4, '\0')},
                 {"IDAT", palette_stream},
                 {"IEND", ""}}),
         "the PNG data is not valid (invalid PLTE)"},
        {"a tRNS after a PLTE of no whole entry",
         chunks({{"IHDR", ihdr_palette},
                 {"PLTE", Bytes(4, '\0')},
                 {"tRNS", Bytes(2, '\0')},
                 {"IDAT", palette_stream},
                 {"IEND", ""}}),
         "the PNG data is not valid (invalid PLTE)"},
        {"an empty PLTE",
         chunks({{"IHDR", ihdr_palette}, {"PLTE", ""}, {"IDAT", palette_stream}, {"IEND", ""}}),
         "the PNG data is not valid (no PLTE)"},
        {"a PLTE of 257 entries",
         chunks({{"IHDR", ihdr_palette},
                 {"PLTE", Bytes(std::size_t{257} * 3, '\0')},
                 {"IDAT", palette_stream},
                 {"IEND", ""}}),
         "the PNG data is not valid (invalid PLTE)"},
        {"a critical chunk PNG does not define", small_with(critical),
         "the PNG data has a critical chunk 'ABCD' at byte 33 that PNG does not define"},
        {"a chunk type of other bytes", small_with(no_type),
         "the PNG data is corrupt: the chunk at byte 33 has no chunk type of four letters"},
        {"a chunk longer than PNG allows",
         harness::png_signature() + harness::png_chunk("IHDR", ihdr_grey) +
             Bytes("\x80\0\0\0IDAT", 8),
         "the PNG data is corrupt: the chunk at byte 33 claims 2147483648 bytes, more than a "
         "chunk can hold"},
        {"IDAT chunks split by another",
         chunks({{"IHDR", ihdr_grey},
                 {"IDAT", stream.substr(0, 10)},
                 {"tIME", Bytes(7, '\0')},
                 {"IDAT", stream.substr(10)},
                 {"IEND", ""}}),
         "the PNG data's IDAT chunks are not one run: the IDAT chunk at byte 74 follows other "
         "chunks"},
        {"no IDAT", chunks({{"IHDR", ihdr_grey}, {"IEND", ""}}),
         "the PNG data has no image data: no IDAT chunk before IEND"},
        {"an empty IDAT", chunks({{"IHDR", ihdr_grey}, {"IDAT", ""}, {"IEND", ""}}),
         "the PNG image data is empty: its IDAT chunks hold no bytes"},
        {"empty IDAT chunks around the data",
         chunks({{"IHDR", ihdr_grey}, {"IDAT", ""}, {"IDAT", stream}, {"IDAT", ""}, {"IEND", ""}}),
         "(decoded)"},
        {"a wrong Adler-32", small_with(wrong_adler, 255),
         "the PNG image data is corrupt: it fails its Adler-32 check, or ends before it"},
        {"no Adler-32", with_stream(stream.substr(0, stream.size() - 4)),
         "the PNG image data is corrupt: it fails its Adler-32 check, or ends before it"},
        {"no room for an Adler-32", with_stream(Bytes("\x78\x01\x03\x00", 4)),
         "the PNG image data inflates to 0 bytes, fewer than the 441" + form},
        {"a stream of no zlib", with_stream("garbage"), no_zlib + "67 61" + zlib_rules},
        {"a zlib window of 64 KiB", with_stream(Bytes("\x88", 1) + stream.substr(1)),
         no_zlib + "88 01" + zlib_rules},
        {"a zlib method other than deflate", with_stream(Bytes("\x79\x5A", 2) + stream.substr(2)),
         no_zlib + "79 5A" + zlib_rules},
        {"zlib check bits wrong", with_stream(Bytes("\x78\x02", 2) + stream.substr(2)),
         no_zlib + "78 02" + zlib_rules},
        {"a zlib preset dictionary", with_stream(Bytes("\x78\x20", 2) + stream.substr(2)),
         no_zlib + "78 20" + zlib_rules},
        {"a deflate block of the reserved type", with_stream(Bytes("\x78\x01\x07\0\0\0\0", 7)),
         "the PNG image data is not a valid zlib stream (its deflate data is not valid)"},
        {"a stream that stops short",
         with_stream(harness::zlib_stored(small_image_data().substr(9))),
         "the PNG image data inflates to 432 bytes, fewer than the 441" + form},
        {"a bomb within the data's size", with_stream(harness::zlib_bomb(60000)),
         "the PNG image data inflates to more than the 441" + form},
        {"a bomb of 2 GB", with_stream(harness::zlib_bomb(std::uint64_t{2} << 30)),
         "the PNG image data is larger than a picture of 8 x 49 pixels, colour type 0, bit depth "
         "8 can need: more than 66197 bytes by the IDAT chunk at byte 33"},
        {"a filter type PNG does not have", with_stream(harness::zlib_stored(filtered)),
         "the PNG data is not valid (invalid filter)"},
        {"a tRNS of the wrong length", small_with(short_key),
         "the PNG data is not valid (bad tRNS len)"},
        {"a second tRNS", small_with(second_key),
         "the PNG data has a second tRNS chunk at byte 47"},
        {"tRNS before PLTE",
         chunks({{"IHDR", ihdr_palette},
                 {"tRNS", Bytes(1, '\0')},
                 {"PLTE", Bytes(6, '\0')},
                 {"IDAT", palette_stream},
                 {"IEND", ""}}),
         "the PNG data is not valid (tRNS before PLTE)"},
        {"tRNS after the image data",
         chunks({{"IHDR", ihdr_grey}, {"IDAT", stream}, {"tRNS", Bytes(2, '\0')}, {"IEND", ""}}),
         "the PNG data is not valid (tRNS after IDAT)"},
        {"two layout records", small_with(two_records),
         "the picture has two layout records that differ"},
        {"a PLTE in a grey picture",
         chunks({{"IHDR", ihdr_grey}, {"PLTE", Bytes(6, '\0')}, {"IDAT", stream}, {"IEND", ""}}),
         "the PNG data has a PLTE chunk at byte 33 in a grey picture, which PNG forbids"},
        {"a PLTE in a grey picture with alpha",
         chunks({{"IHDR", harness::png_ihdr_data(8, 49, 8, 4, false)},
                 {"PLTE", Bytes(6, '\0')},
                 {"IDAT", stream},
                 {"IEND", ""}}),
         "the PNG data has a PLTE chunk at byte 33 in a grey picture, which PNG forbids"},
        {"an IEND that carries data",
         chunks({{"IHDR", ihdr_grey}, {"IDAT", stream}, {"IEND", "x"}}),
         "the PNG data's IEND chunk at byte 497 carries 1 byte; expected none"},
        {"an animated picture",
         chunks({{"IHDR", ihdr_grey}, {"acTL", Bytes(8, '\0')}, {"IDAT", stream}, {"IEND", ""}}),
         "the picture is animated (its acTL chunk at byte 33): save one image of it as a PNG "
         "picture"},
        {"an animated picture's frame",
         chunks({{"IHDR", ihdr_grey}, {"IDAT", stream}, {"fcTL", Bytes(26, '\0')}, {"IEND", ""}}),
         "the picture is animated (its fcTL chunk at byte 497): save one image of it as a PNG "
         "picture"},
        {"a compression method PNG does not define", chunks({{"IHDR", method(10, 1)}}),
         "the PNG header is not valid (compression method 1, filter method 0, interlace method "
         "0; PNG defines 0, 0, and 0 or 1)"},
        {"a filter method PNG does not define", chunks({{"IHDR", method(11, 1)}}),
         "the PNG header is not valid (compression method 0, filter method 1, interlace method "
         "0; PNG defines 0, 0, and 0 or 1)"},
        {"an interlace method PNG does not define", chunks({{"IHDR", method(12, 2)}}),
         "the PNG header is not valid (compression method 0, filter method 0, interlace method "
         "2; PNG defines 0, 0, and 0 or 1)"},
        {"colour type 7", chunks({{"IHDR", harness::png_ihdr_data(8, 49, 8, 7, false)}}),
         "the PNG header is not valid (colour type 7, bit depth 8)"},
        {"an IHDR of 14 bytes", chunks({{"IHDR", ihdr_grey + "x"}}),
         "not a PNG picture (expected an IHDR chunk of 13 bytes first)"},
        {"another chunk of 13 bytes first", chunks({{"tEXt", ihdr_grey}}),
         "not a PNG picture (expected an IHDR chunk of 13 bytes first)"},
        {"a width of 2^24", chunks({{"IHDR", harness::png_ihdr_data(1u << 24, 1, 8, 0, false)}}),
         "the picture of 16777216 x 1 pixels is larger than the limit of 4194304 pixels and 32768 "
         "to a side"},
        {"a palette tRNS longer than the palette",
         chunks({{"IHDR", ihdr_palette},
                 {"PLTE", Bytes(6, '\0')},
                 {"tRNS", Bytes(3, '\0')},
                 {"IDAT", palette_stream},
                 {"IEND", ""}}),
         "the PNG data's tRNS chunk at byte 51 holds 3 bytes; expected at most one to each of the "
         "2 palette entries"},
        {"a tRNS after a PLTE of 257 entries",
         chunks({{"IHDR", ihdr_palette},
                 {"PLTE", Bytes(std::size_t{257} * 3, '\0')},
                 {"tRNS", Bytes(257, '\0')},
                 {"IDAT", palette_stream},
                 {"IEND", ""}}),
         "the PNG data is not valid (invalid PLTE)"},
        {"a second PLTE after another chunk",
         chunks({{"IHDR", ihdr_palette},
                 {"PLTE", Bytes(6, '\0')},
                 {"tEXt", Bytes("a\0b", 3)},
                 {"PLTE", Bytes(6, '\0')},
                 {"IDAT", palette_stream},
                 {"IEND", ""}}),
         "the PNG data has a second PLTE chunk at byte 66"},
        {"a zlib window of 64 KiB, its check bits right",
         with_stream(Bytes("\x88\x1C", 2) + stream.substr(2)), no_zlib + "88 1C" + zlib_rules},
        {"a zlib method other than deflate, its check bits right",
         with_stream(Bytes("\x79\x18", 2) + stream.substr(2)), no_zlib + "79 18" + zlib_rules},
        {"a zlib header alone", with_stream(Bytes("\x78\x01", 2)), header_alone},
        {"BMP's reserved bytes not all zero", Bytes("BM\x36\0\0\0\0\0\0\1\x36\0\0\0", 14),
         "not a PNG picture" + expected_signature},
        {"a JPEG of its magic alone", Bytes("\xFF\xD8\xFF", 3),
         "a JPEG picture, not a PNG one" + expected_signature},
        {"a GIF of its magic alone", "GIF89a", "a GIF picture, not a PNG one" + expected_signature},
        {"a layout record of other text", small_with(bad_record),
         "the picture's layout record 'records=x' is not valid; expected 'records=N scale=N "
         "columns=N inverted=yes|no'"},
    };
    // The cases that expect '(decoded)' stand among the faults as a counterweight: empty IDAT
    // chunks around the data and a suggested palette are unusual but valid, and a check made too
    // strict would refuse them.
    for (const Case& c : cases)
        EXPECT_EQ(problem_of(c.file), c.reason) << c.name;
}

// Pictures PNG allows that the checks around stb must not refuse: every
// size interlaced (each of Adam7's passes counted from its own first column
// and row), an RGB picture's colour key, a palette of 256 entries that uses
// every blue, and colours whose weights decide their grey.
TEST(PngCodec, ValidPicturesOfEveryShapeAreDecoded) {
    // All sizes from 1 x 1 to 17 x 17, 289 pictures. Adam7 works in squares of 8 x 8, so these
    // include sizes at which some of the seven passes have no pixel at all, and sizes that go one
    // past a square in either direction.
    for (std::uint32_t width = 1; width <= 17; ++width)
        for (std::uint32_t height = 1; height <= 17; ++height) {
            harness::PngLayout png;
            png.width = width;
            png.height = height;
            png.interlaced = true;
            std::vector<std::uint16_t> samples(std::size_t{width} * height);
            // 37 has no factor in common with 256, so 256 pixels in a row all have different
            // values. A pixel put in the wrong place by the interlacing then does not happen to
            // match.
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = static_cast<std::uint16_t>(i * 37 % 256);
            const auto decoded = try_decode_png(as_vector(harness::write_png(png, samples)));
            ASSERT_TRUE(std::holds_alternative<Picture>(decoded))
                << width << " x " << height << ": " << std::get<std::string>(decoded);
            // The grey is the first of the two bytes of a pixel, hence 2 x i. ASSERT stops at the
            // first wrong pixel, where one misplaced pass would otherwise print a long list.
            for (std::size_t i = 0; i < samples.size(); ++i)
                ASSERT_EQ(std::get<Picture>(decoded).pixels[2 * i], samples[i]) << i;
        }
    // An RGB colour key, its red and green not zero: those pixels transparent.
    harness::PngLayout keyed;
    keyed.width = 8;
    keyed.height = 1;
    keyed.colour_type = 2;
    keyed.transparent = std::array<std::uint16_t, 3>{0x12, 0x34, 0x56};
    std::vector<std::uint16_t> rgb;
    // The pixels at even places match the colour key in all three channels and the others miss it
    // by one in red. A comparison of part of the colour would make all eight transparent.
    for (int x = 0; x < 8; ++x)
        rgb.insert(rgb.end(), {std::uint16_t(x % 2 == 0 ? 0x12 : 0x13), 0x34, 0x56});
    const Picture key =
        std::get<Picture>(try_decode_png(as_vector(harness::write_png(keyed, rgb))));
    for (std::uint32_t x = 0; x < 8; ++x)
        EXPECT_EQ(pixel(key, x, 0).second, x % 2 == 0 ? 0 : 255) << x;
    // 256 entries of every blue, entry 0 black, the pixels black.
    harness::PngLayout full;
    full.width = 2;
    full.height = 1;
    full.colour_type = 3;
    // Entry 0 is black and the rest have a red of 200 with blue from 1 to 255, so no value of blue
    // is free. Both pixels use entry 0 and must come back as opaque black.
    for (int i = 0; i < 256; ++i)
        full.palette.push_back({std::uint8_t(i == 0 ? 0 : 200), 0, std::uint8_t(i), 255});
    const auto decoded = try_decode_png(as_vector(harness::write_png(full, {0, 0})));
    ASSERT_TRUE(std::holds_alternative<Picture>(decoded)) << std::get<std::string>(decoded);
    EXPECT_EQ(pixel(std::get<Picture>(decoded), 0, 0), std::make_pair(0, 255));
    // The grey's weights: pure green is 149, clear; (0, 199, 100) is 127,
    // set, and one more of blue's weight would make it 128.
    EXPECT_EQ(cvinspect::grey_of(0, 255, 0), 149);
    // The values agree with weights of 77, 150 and 29 out of 256. (0, 199, 100) gives 29850 + 2900
    // = 32750, or 127 after the division; with 30 for blue it would be 32850, or 128, and the dot
    // would change from set to clear.
    EXPECT_EQ(cvinspect::grey_of(0, 199, 100), 127);
    EXPECT_EQ(cvinspect::grey_of(255, 0, 0), 76);
    EXPECT_EQ(cvinspect::grey_of(0, 0, 255), 28);
    // The same three colours as pixels in a file, so that the decoder is held to the grey that
    // grey_of gives.
    harness::PngLayout colours;
    colours.width = 3;
    colours.height = 1;
    colours.colour_type = 2;
    const Picture picture = std::get<Picture>(try_decode_png(
        as_vector(harness::write_png(colours, {0, 255, 0, 0, 199, 100, 255, 0, 0}))));
    EXPECT_EQ(pixel(picture, 0, 0).first, 149);
    EXPECT_EQ(pixel(picture, 1, 0).first, 127);
    EXPECT_EQ(pixel(picture, 2, 0).first, 76);
}

// The sizes a file may have: the image data up to its cap, and other chunks
// (a colour profile, a thumbnail) up to 8 MiB beside it.
TEST(PngCodec, TheLimitsOfAFileAreWhereTheyAreSaid) {
    // The chunk has a small first letter and so may be ignored. It adds to the size of the file
    // without changing the picture, which leaves the size as the one thing being tested.
    const auto with_room = [](std::size_t other) {
        harness::PngLayout png = small_layout();
        png.extra_chunks = {{"zzZz", Bytes(other, 'x')}};
        return small_with(png, 255);
    };
    // 4096 bytes are left for the chunks of the picture itself. The case after it goes over by
    // 70000, more than the 66197 bytes that this picture's image data may take, so the excess does
    // not fit into room meant for image data either.
    EXPECT_EQ(problem_of(with_room((std::size_t{8} << 20) - 4096)), "(decoded)");
    EXPECT_NE(problem_of(with_room((std::size_t{8} << 20) + 70000))
                  .find("the file is larger than a PNG "
                        "picture of 8 x 49 pixels can be"),
              std::string::npos);
    // Image data of exactly its cap, 1.5 times the 441 bytes and 64 KiB, is
    // taken in (and then refused for its stream); one byte more is refused
    // as more than the picture can need.
    const std::size_t cap = 441 * 3 / 2 + 65536;
    // The padding of zero bytes comes after the complete stream. `size` has to be at least the
    // stream's 452 bytes, as the unsigned difference would wrap otherwise; both sizes used are far
    // above that.
    const Bytes data = harness::zlib_stored(small_image_data());
    const auto padded_to = [&](std::size_t size) {
        return with_stream(data + Bytes(size - data.size(), '\0'));
    };
    EXPECT_EQ(problem_of(padded_to(cap)).find("larger than a picture"), std::string::npos)
        << problem_of(padded_to(cap));
    EXPECT_NE(problem_of(padded_to(cap + 1)).find("larger than a picture"), std::string::npos);
}

TEST(PngCodec, EachRefusalIsItsOwnWhateverFailedBefore) {
    // A deflate block of the reserved type, which stb refuses without a
    // reason of its own, before and after faults that leave one set.
    const Bytes reserved = with_stream(Bytes("\x78\x01\x07\0\0\0\0\0", 8));
    const std::string own =
        "the PNG image data is not a valid zlib stream (its deflate data is not valid)";
    // In the block header 07 the lowest bit marks the last block and the next two, both set, are
    // type 3, which deflate reserves. The same file is tried three times, and its reason has to
    // stay the same after the two other faults.
    EXPECT_EQ(problem_of(reserved), own);
    // 05 marks a last block of type 2, with its own code tables, and the bytes that follow do not
    // make valid ones. This failure comes with a reason that must not turn up in the next refusal.
    EXPECT_EQ(problem_of(with_stream(Bytes("\x78\x01\x05\xFF\xFF\0\0\0", 8))),
              "the PNG image data is not a valid zlib stream (bad codelengths)");
    EXPECT_EQ(problem_of(reserved), own);
    Bytes filtered = small_image_data();
    filtered[0] = '\x07';
    EXPECT_EQ(problem_of(with_stream(harness::zlib_stored(filtered))),
              "the PNG data is not valid (invalid filter)");
    EXPECT_EQ(problem_of(reserved), own);
}

TEST(PngCodec, ATransparentColourOutsideTheBitDepthMakesNoPixelTransparent) {
    // 0x0100 at 8 bits, whose low byte is black; 2 at 1 bit, as PIL writes it.
    for (const auto& [depth, key] : {std::pair{8u, 0x0100u}, std::pair{1u, 2u}}) {
        harness::PngLayout png = small_layout(0, depth);
        // The key is written as a chunk by hand, high byte first, to get a value outside the bit
        // depth into the file. Cut down to the depth, both values become 0, the same as the
        // pixels, which would all turn transparent; compared whole, they match none.
        png.extra_chunks = {
            {"tRNS", Bytes{static_cast<char>(key >> 8), static_cast<char>(key & 0xFF)}}};
        const auto decoded = decode(small_with(png, 0));
        ASSERT_TRUE(std::holds_alternative<Picture>(decoded)) << depth;
        EXPECT_EQ(pixel(std::get<Picture>(decoded), 3, 3), (std::pair<int, int>{0, 255})) << depth;
    }
}

TEST(PngCodec, PaletteIndexesPastThePaletteAreRefusedWithThePixel) {
    struct Case {
        unsigned depth;
        std::size_t entries;
        std::uint16_t index;
    };
    // An index one past the end, one far past it, and cases at depths of 4 and 1, where several
    // pixels share a byte and the position has to be worked out from the bits.
    for (const Case c : {Case{8, 2, 2}, Case{8, 1, 255}, Case{4, 3, 15}, Case{1, 1, 1}}) {
        harness::PngLayout png = small_layout(3, c.depth);
        // The base palette has two entries, and this makes it shorter or longer as the case needs.
        // The other pixels use entry 0, which exists in every case, so the pixel at (5, 3) is the
        // first and sole one to be refused.
        png.palette.resize(c.entries, {9, 9, 9, 255});
        std::vector<std::uint16_t> samples(std::size_t{8} * 49, 0);
        samples[std::size_t{3} * 8 + 5] = c.index;  // pixel (5, 3)
        EXPECT_EQ(problem_of(harness::write_png(png, samples)),
                  "the PNG image data uses palette entry " + std::to_string(c.index) +
                      " at pixel (5, 3), but the PLTE chunk has only " + std::to_string(c.entries) +
                      " entries")
            << "depth " << c.depth;
    }
}

TEST(PngCodec, ChunksOfOtherKindsArePassedOver) {
    harness::PngLayout png = small_layout();
    // The first text has the right keyword and the wrong content, and the last a keyword that only
    // begins like the older one. Matching either by its start would turn the picture into one with
    // a broken layout record.
    png.extra_chunks = {{"tEXt", Bytes("Comment\0", 8) + Bytes(100000, 'x')},
                        {"prVt", Bytes(70000, '\x01')},
                        {"gAMA", Bytes(4, '\0')},
                        {"tEXt", Bytes("cvinspect-layoutX\0records=1", 27)}};
    const auto decoded = decode(small_with(png, 255));
    ASSERT_TRUE(std::holds_alternative<Picture>(decoded)) << problem_of(small_with(png, 255));
    EXPECT_FALSE(std::get<Picture>(decoded).layout);
}

TEST(PngCodec, ABombForTheLargestPictureStopsAtItsDeclaredSize) {
    // 2048 x 2048 grey: 4196352 bytes of image data, of which a bomb of 1 MB
    // (within the data's limit) would give a gigabyte.
    harness::PngLayout png;
    // Each of the 2048 rows has a filter byte, so the declared size is 2048 x 2049 = 4196352. The
    // bomb is within what the image data may take up in the file, so the size of the file does not
    // catch it and the inflating itself has to stop.
    png.width = 2048;
    png.height = 2048;
    png.zlib_stream = harness::zlib_bomb(std::uint64_t{1} << 30);
    png.idat_size = std::size_t{1} << 20;
    const Bytes file =
        harness::write_png(png, std::vector<std::uint16_t>(std::size_t{2048} * 2048, 0));
    EXPECT_EQ(problem_of(file),
              "the PNG image data inflates to more than the 4196352 bytes that its header "
              "declares (2048 x 2048 pixels, colour type 0, bit depth 8)");
}

// ---- round trips ------------------------------------------------------------

TEST(PictureRoundTrip, DrawEncodeDecodeReadGivesThePackedRowsBack) {
    // A fixed seed gives the same 60 sheets on every run. The number of a round is also the seed
    // of its rows, so a failing sheet can be made again by itself from the text printed with it.
    std::mt19937 numbers(11);
    for (int i = 0; i < 60; ++i) {
        // Fewer than 588 records, up to 12 blocks, with 1 to 7 columns, so that sheets with one
        // band and with several both occur, and so can one without any records.
        constexpr std::size_t kMostRecords = std::size_t{49} * 12;
        const std::size_t records = numbers() % kMostRecords;
        const auto scale = 1 + static_cast<std::uint32_t>(numbers() % 5);
        const auto columns = 1 + static_cast<std::uint32_t>(numbers() % 7);
        const bool invert = numbers() % 2 == 1;
        const PictureLayout layout{scale, columns, invert};
        const Packed packed = random_packed(records, static_cast<unsigned>(i));
        const std::vector<unsigned char> file =
            cvinspect::encode_png(cvinspect::draw_patterns(packed, layout));
        const auto decoded = try_decode_png(file);
        ASSERT_TRUE(std::holds_alternative<Picture>(decoded));
        // No options are given although the scale, the columns and the colours change from round
        // to round; the key drawn into each sheet has to supply them all.
        auto result = try_read_picture(std::get<Picture>(decoded), {});
        ASSERT_TRUE(std::holds_alternative<cvinspect::ImportedPatterns>(result))
            << std::get<std::string>(result);
        const auto& read = std::get<cvinspect::ImportedPatterns>(result);
        const std::string shown =
            std::to_string(records) + " records, scale " + std::to_string(layout.scale) +
            ", columns " + std::to_string(layout.columns) + (layout.invert ? ", inverted" : "");
        EXPECT_EQ(read.packed, packed) << shown;
        EXPECT_EQ(read.scale_source, cvinspect::ScaleSource::key) << shown;
        // The last step takes the rows on through the raw pattern file and back, so the path is
        // covered from packed rows to picture, to rows, to raw records and to packed rows again.
        EXPECT_EQ(pack_with_lumbrisoke(raw_of(read.packed)), packed) << shown;
    }
}

}  // namespace

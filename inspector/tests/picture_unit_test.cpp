// SPDX-License-Identifier: MIT
// The picture layout and the PNG codec, called directly: where each row and
// dot lands, how a pixel is read back as a dot, the raw file that a picture
// gives, and PNG files of every colour type, bit depth, filter and
// interlacing (written by the test support's own writer) read back the same.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "harness.hpp"
#include "pattern_packing.hpp"
#include "picture_layout.hpp"
#include "png_codec.hpp"
#include "png_writer.hpp"
#include "scripted_stream.hpp"

namespace {

using cvinspect::Picture;
using cvinspect::PictureLayout;
using harness::Bytes;
using Packed = std::vector<unsigned char>;

Packed random_packed(std::size_t length, unsigned seed) {
    std::mt19937 random(seed);
    Packed packed(length);
    for (auto& byte : packed)
        byte = static_cast<unsigned char>(random() & 0xFFu);
    return packed;
}

// The grey and alpha of one pixel.
std::pair<int, int> pixel(const Picture& picture, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * picture.width + x) * cvinspect::kChannels;
    return {picture.pixels.at(at), picture.pixels.at(at + 1)};
}

Packed pack_with_lumbrisoke(const std::vector<unsigned char>& raw) {
    Packed packed(
        lumbrisoke::kPackedRecordsPerBlock *
        ((raw.size() + lumbrisoke::kPatternBlockSize - 1) / lumbrisoke::kPatternBlockSize));
    packed.resize(lumbrisoke::pack_patterns(0, raw, packed));
    return packed;
}

// ---- the layout ------------------------------------------------------------

TEST(PictureLayout, SizeFollowsBlocksColumnsAndScale) {
    struct Case {
        std::uint64_t rows;
        PictureLayout layout;
        std::uint64_t width, height;
    };
    const Case cases[] = {
        {0, {1, 32, false}, 8, 49},    // nothing still gives one column
        {1, {1, 32, false}, 8, 49},    //
        {49, {1, 32, false}, 8, 49},   // one whole block
        {50, {1, 32, false}, 16, 49},  // a second column starts
        {std::uint64_t{32} * 49, {1, 32, false}, 256, 49},
        {std::uint64_t{32} * 49 + 1, {1, 32, false}, 256, 98},  // a second band starts
        {std::uint64_t{5} * 49, {3, 2, false}, 48, 441},        // 3 bands of 2 columns at scale 3
    };
    for (const Case& c : cases) {
        const auto size = cvinspect::picture_size(c.rows, c.layout);
        EXPECT_EQ(size.width, c.width) << c.rows << " rows";
        EXPECT_EQ(size.height, c.height) << c.rows << " rows";
    }
}

TEST(PictureLayout, RowIsEightDotsBitSevenLeftmostDarkOnLight) {
    const Packed packed = {0x81, 0x00, 0xFF};
    for (const bool invert : {false, true}) {
        const Picture picture = cvinspect::draw_patterns(packed, {1, 32, invert});
        ASSERT_EQ(picture.width, 8u);
        ASSERT_EQ(picture.height, 49u);
        const int set = invert ? 0xFF : 0x00;
        const int clear = invert ? 0x00 : 0xFF;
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
    packed[49] = 0x80;
    packed[98] = 0x01;
    const Picture picture = cvinspect::draw_patterns(packed, {2, 2, false});
    ASSERT_EQ(picture.width, 32u);
    ASSERT_EQ(picture.height, 196u);
    EXPECT_EQ(pixel(picture, 16, 0).first, 0x00);  // second column, left dot, scaled 2 x 2
    EXPECT_EQ(pixel(picture, 17, 1).first, 0x00);
    EXPECT_EQ(pixel(picture, 18, 0).first, 0xFF);
    EXPECT_EQ(pixel(picture, 15, 0).first, 0xFF);                   // the first column's right dot
    EXPECT_EQ(pixel(picture, 14, 98), std::make_pair(0x00, 0xFF));  // second band's first row
    EXPECT_EQ(pixel(picture, 15, 99), std::make_pair(0x00, 0xFF));
    EXPECT_EQ(pixel(picture, 0, 100).second, 0);  // past the end: transparent
    EXPECT_EQ(pixel(picture, 16, 98).second, 0);  // the band's missing column
}

TEST(PictureLayout, DrawThenReadGivesTheSameBytes) {
    unsigned seed = 1;
    for (const std::size_t length : {0, 1, 48, 49, 50, 97, 98, 99, 7 * 49 + 13})
        for (const PictureLayout layout : {PictureLayout{1, 32, false}, PictureLayout{3, 2, false},
                                           PictureLayout{2, 3, true}, PictureLayout{1, 1, true}}) {
            const Packed packed = random_packed(length, ++seed);
            const Picture picture = cvinspect::draw_patterns(packed, layout);
            EXPECT_FALSE(cvinspect::layout_problem(picture.width, picture.height, layout.scale));
            EXPECT_EQ(cvinspect::read_patterns(picture, layout), packed)
                << length << " rows, scale " << layout.scale << ", columns " << layout.columns;
        }
}

// One opaque row of eight dots of the given grey levels, then transparent rows.
Picture one_row(const std::vector<std::pair<int, int>>& dots) {
    Picture picture;
    picture.width = 8;
    picture.height = 49;
    picture.pixels.assign(std::size_t{8} * 49 * 2, 0);
    for (std::size_t x = 0; x < dots.size(); ++x) {
        picture.pixels[x * 2] = static_cast<unsigned char>(dots[x].first);
        picture.pixels[x * 2 + 1] = static_cast<unsigned char>(dots[x].second);
    }
    return picture;
}

TEST(PictureLayout, DotIsSetWhenDarkerThanHalfOverTheGround) {
    struct Case {
        int grey, alpha;
        bool set, set_inverted;
    };
    const Case cases[] = {
        {127, 255, true, false}, {128, 255, false, true}, {0, 255, true, false},
        {255, 255, false, true}, {0, 128, true, false},  // black half over white: 127
        {0, 127, false, false},                          // 128 over white; 0 over black
        {255, 128, false, true},                         // 255 half over black: 128
        {0, 0, false, false},                            // fully transparent is clear either way
        {255, 0, false, false},
    };
    for (const Case& c : cases) {
        // The last dot is opaque and clear, so that the row is data, not the end.
        for (const bool invert : {false, true}) {
            const Picture picture = one_row({{c.grey, c.alpha},
                                             {0, 0},
                                             {0, 0},
                                             {0, 0},
                                             {0, 0},
                                             {0, 0},
                                             {0, 0},
                                             {invert ? 0 : 255, 255}});
            const Packed expected = {
                static_cast<unsigned char>((invert ? c.set_inverted : c.set) ? 0x80 : 0x00)};
            EXPECT_EQ(cvinspect::read_patterns(picture, {1, 32, invert}), expected)
                << "grey " << c.grey << " alpha " << c.alpha << " invert " << invert;
        }
    }
}

TEST(PictureLayout, ScaledDotIsItsPixelsAverage) {
    // Scale 2: two of four pixels dark is exactly half, so clear; three is set.
    for (const int dark : {2, 3}) {
        Picture picture;
        picture.width = 16;
        picture.height = 98;
        picture.pixels.assign(std::size_t{16} * 98 * 2, 0);
        for (std::uint32_t y = 0; y < 2; ++y)
            for (std::uint32_t x = 0; x < 16; ++x) {
                const bool is_dark = x < 2 && static_cast<int>(y * 2 + x) < dark;
                picture.pixels[(std::size_t{y} * 16 + x) * 2] = is_dark ? 0 : 255;
                picture.pixels[(std::size_t{y} * 16 + x) * 2 + 1] = 255;
            }
        const Packed expected = {static_cast<unsigned char>(dark == 3 ? 0x80 : 0x00)};
        EXPECT_EQ(cvinspect::read_patterns(picture, {2, 32, false}), expected) << dark;
    }
}

TEST(PictureLayout, OnlyTheTrailingTransparentRowsEndTheData) {
    // A wholly transparent row between data rows is a row of clear dots.
    Packed packed = {0xFF, 0x00, 0x3C};
    Picture picture = cvinspect::draw_patterns(packed, {1, 32, false});
    for (std::uint32_t x = 0; x < 8; ++x)
        picture.pixels[(8 + x) * 2 + 1] = 0;
    EXPECT_EQ(cvinspect::read_patterns(picture, {1, 32, false}), packed);
    // A picture with nothing opaque holds no rows at all.
    EXPECT_EQ(
        cvinspect::read_patterns(cvinspect::draw_patterns({}, {1, 32, false}), {1, 32, false}),
        Packed{});
}

TEST(PictureLayout, SizesOutsideTheLayoutAreNamed) {
    struct Case {
        std::uint32_t width, height, scale;
        std::string problem;  // empty: in the layout
    };
    const Case cases[] = {
        {8, 49, 1, ""},
        {256, 98, 1, ""},
        {24, 147, 3, ""},
        {12, 49, 1, "the width is 12 pixels; expected a multiple of 8 (at scale 1)"},
        {16, 147, 3, "the width is 16 pixels; expected a multiple of 24 (at scale 3)"},
        {8, 50, 1, "the height is 50 pixels; expected a multiple of 49 (at scale 1)"},
        {24, 49, 3, "the height is 49 pixels; expected a multiple of 147 (at scale 3)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cvinspect::layout_problem(c.width, c.height, c.scale).value_or(""), c.problem)
            << c.width << " x " << c.height << " at scale " << c.scale;
}

TEST(PictureLayout, SizeLimit) {
    EXPECT_FALSE(cvinspect::size_limit_problem({2048, 2048}));
    EXPECT_FALSE(cvinspect::size_limit_problem({32768, 128}));
    EXPECT_TRUE(cvinspect::size_limit_problem({2048, 2049}));
    EXPECT_TRUE(cvinspect::size_limit_problem({32769, 1}));
    EXPECT_TRUE(cvinspect::size_limit_problem({1, 32769}));
    // Sides whose product overflows 32 bits are still refused.
    EXPECT_TRUE(cvinspect::size_limit_problem({200000, 200000}));
}

TEST(RawBlocks, RecordsHoldDotsAsZeroOrOneAndBlocksEndInSevenZeroRecords) {
    const std::vector<unsigned char> raw = cvinspect::raw_blocks(Packed{0x81});
    EXPECT_EQ(raw, (std::vector<unsigned char>{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}));
    struct Case {
        std::size_t rows, raw_length;
    };
    for (const Case c : {Case{0, 0}, Case{48, 528}, Case{49, 616}, Case{50, 627}, Case{98, 1232}})
        EXPECT_EQ(cvinspect::raw_blocks(Packed(c.rows, 0xFF)).size(), c.raw_length) << c.rows;
    const std::vector<unsigned char> whole = cvinspect::raw_blocks(Packed(49, 0xFF));
    for (std::size_t i = 0; i < whole.size(); ++i) {
        const bool dot = i < std::size_t{49} * 11 && i % 11 >= 3;
        ASSERT_EQ(whole[i], dot ? 1 : 0) << "byte " << i;
    }
}

TEST(RawBlocks, PackToTheBytesTheyCameFrom) {
    for (const std::size_t length : {1, 49, 50, 98, 3 * 49 + 20}) {
        const Packed packed = random_packed(length, static_cast<unsigned>(length));
        EXPECT_EQ(pack_with_lumbrisoke(cvinspect::raw_blocks(packed)), packed) << length;
    }
}

// ---- the PNG codec ---------------------------------------------------------

std::vector<unsigned char> as_vector(const Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

std::variant<Picture, cvinspect::PngProblem> decode(const Bytes& file) {
    return cvinspect::decode_png(as_vector(file));
}

std::string problem_of(const Bytes& file) {
    const auto result = decode(file);
    const auto* problem = std::get_if<cvinspect::PngProblem>(&result);
    return problem != nullptr ? problem->reason : "(decoded)";
}

TEST(PngCodec, Crc32OfKnownText) {
    const std::string text = "123456789";
    EXPECT_EQ(cvinspect::crc32({reinterpret_cast<const unsigned char*>(text.data()), text.size()}),
              0xCBF43926u);
}

TEST(PngCodec, EncodeThenDecodeGivesTheSamePixels) {
    const Picture picture = cvinspect::draw_patterns(random_packed(3 * 49 + 5, 7), {2, 2, false});
    const std::vector<unsigned char> file = cvinspect::encode_png(picture);
    const auto decoded = cvinspect::decode_png(file);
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
    const unsigned top = (1u << png.bit_depth) - 1;
    for (std::size_t i = 0; i < picture.pixels.size(); i += 2) {
        const bool light = picture.pixels[i] >= 128;
        const bool transparent = picture.pixels[i + 1] == 0;
        const std::uint16_t grey = static_cast<std::uint16_t>(light ? top : 0);
        const std::uint16_t alpha = static_cast<std::uint16_t>(transparent ? 0 : top);
        switch (png.colour_type) {
        case 0:
            samples.push_back(transparent && png.transparent ? (*png.transparent)[0] : grey);
            break;
        case 2:
            // Colours on either side of half, as an editor's palette might give.
            samples.insert(samples.end(),
                           {light ? grey : std::uint16_t(top / 3),
                            light ? std::uint16_t(top * 3 / 4) : std::uint16_t(0), grey});
            break;
        case 3:
            samples.push_back(transparent ? 2 : light ? 1 : 0);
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
                if (form.colour_type == 3)
                    png.palette = {{40, 20, 60, 255}, {250, 240, 200, 255}, {0, 0, 0, 0}};
                if (form.colour_type == 0 && form.alpha)
                    png.transparent = std::array<std::uint16_t, 3>{77, 0, 0};
                const Bytes file = harness::write_png(png, resaved(picture, png));
                const auto decoded = decode(file);
                ASSERT_TRUE(std::holds_alternative<Picture>(decoded)) << problem_of(file);
                EXPECT_EQ(cvinspect::read_patterns(std::get<Picture>(decoded), layout), packed)
                    << "colour type " << form.colour_type << ", depth " << form.bit_depth
                    << ", filter " << filter << ", interlaced " << interlaced << ", scale "
                    << scale;
            }
}

Bytes small_png() {
    harness::PngLayout png;
    png.width = 8;
    png.height = 49;
    png.idat_size = 100;
    return harness::write_png(png, std::vector<std::uint16_t>(std::size_t{8} * 49, 255));
}

TEST(PngCodec, BrokenFilesAreRefusedWithWhatWasExpected) {
    const Bytes good = small_png();
    ASSERT_EQ(problem_of(good), "(decoded)");
    const std::string not_png = "not a PNG picture (expected a file that starts with the PNG "
                                "signature, 89 50 4E 47 0D 0A 1A 0A)";
    EXPECT_EQ(problem_of(""), not_png);
    EXPECT_EQ(problem_of("GIF89a..."), not_png);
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
    flipped[60] = static_cast<char>(flipped[60] ^ 0x10);
    EXPECT_EQ(problem_of(flipped).rfind("the PNG data is corrupt: the chunk at byte ", 0), 0u);
}

TEST(PngCodec, HeadersOutsideTheLimitOrPngAreRefusedBeforeDecoding) {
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
    EXPECT_EQ(problem_of(with_header(8, 49, 3, 0)),
              "the PNG header is not valid (colour type 0, bit depth 3)");
    EXPECT_EQ(problem_of(with_header(8, 49, 16, 3)),
              "the PNG header is not valid (colour type 3, bit depth 16)");
    // Image data that is no zlib stream, in chunks that are whole and sound.
    EXPECT_EQ(problem_of(harness::png_signature() +
                         harness::png_chunk("IHDR", harness::png_ihdr_data(8, 49, 8, 0, false)) +
                         harness::png_chunk("IDAT", "garbage") + harness::png_chunk("IEND", "")),
              "the PNG image data is corrupt or incomplete (expected 8 x 49 pixels of "
              "compressed data)");
}

TEST(PngCodec, FileLargerThanItsPictureCanNeedIsRefusedUnread) {
    const Bytes good = small_png();
    const std::size_t iend = good.size() - 12;
    const Bytes padded =
        good.substr(0, iend) + harness::png_chunk("tEXt", Bytes(9 << 20, 'x')) + good.substr(iend);
    EXPECT_EQ(problem_of(padded).rfind("the file is larger than a PNG picture of 8 x 49 pixels "
                                       "can be (at most ",
                                       0),
              0u);
    // read_png stops reading one piece past the limit.
    std::FILE* in = std::tmpfile();
    ASSERT_NE(in, nullptr);
    std::fwrite(padded.data(), 1, padded.size(), in);
    std::rewind(in);
    const auto result = cvinspect::read_png(in);
    EXPECT_TRUE(std::holds_alternative<cvinspect::PngProblem>(result));
    EXPECT_LT(std::ftell(in), static_cast<long>(padded.size()));
    std::fclose(in);
}

TEST(PngCodec, ReadErrorGivesTheSystemsReason) {
    SKIP_WITHOUT_SCRIPTED_STREAMS();
    // Fails in the header and after it, where the rest of the file is read.
    for (const std::size_t length : {std::size_t{20}, std::size_t{60}}) {
        std::FILE* in = harness::open_scripted_input(small_png().substr(0, length), true);
        ASSERT_NE(in, nullptr);
        const auto result = cvinspect::read_png(in);
        std::fclose(in);
        const auto* problem = std::get_if<cvinspect::PngProblem>(&result);
        ASSERT_NE(problem, nullptr) << length;
        EXPECT_EQ(problem->reason, std::strerror(EIO)) << length;
    }
}

}  // namespace

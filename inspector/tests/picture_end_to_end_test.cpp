// SPDX-License-Identifier: MIT
// cvinspect render and import run as built, with lumbrisoke around them:
// random pattern files survive raw -> packed -> picture -> raw -> packed, a
// picture saved again in another PNG form imports the same, and every bad
// picture is refused with its one line, status 2 and the output untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "harness.hpp"
#include "pattern_packing.hpp"
#include "picture_layout.hpp"
#include "png_codec.hpp"
#include "png_writer.hpp"

namespace {

namespace fs = std::filesystem;
using harness::Bytes;
using Args = std::vector<std::string>;

harness::RunResult run_tool(const char* program, const fs::path& dir, const Args& args) {
    Args argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    return harness::run(program, argv, {dir, std::nullopt});
}

harness::RunResult cvinspect(const fs::path& dir, const Args& args) {
    return run_tool(CVINSPECT_PATH, dir, args);
}

// Runs a step that must succeed silently.
void step(const char* program, const fs::path& dir, const Args& args) {
    const harness::RunResult result = run_tool(program, dir, args);
    std::string shown = program;
    for (const std::string& arg : args)
        shown += " " + arg;
    EXPECT_EQ(result.status, 0) << shown << "\n" << result.err;
    EXPECT_EQ(result.err, "") << shown;
    EXPECT_EQ(result.out, "") << shown;
}

Args with(Args args, const Args& options) {
    args.insert(args.begin() + 1, options.begin(), options.end());
    return args;
}

struct RoundTrip {
    const char* name;
    std::size_t raw_length;
    Args options;  // given to render and import alike
    Args render_only;
};

void PrintTo(const RoundTrip& c, std::ostream* os) {  // NOLINT(readability-identifier-naming)
    *os << c.name;
}

class PictureRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(PictureRoundTrip, RawPackedPictureRawPackedGivesThePackedFileBack) {
    const RoundTrip& c = GetParam();
    harness::TempDir dir;
    harness::write_file(dir / "r.raw", harness::sample_bytes(c.raw_length, 7));
    step(LUMBRISOKE_PATH, dir.path(), {"r.raw", "p.packed"});
    Args render =
        with(with({"render", "--as", "packed", "p.packed", "x.png"}, c.options), c.render_only);
    step(CVINSPECT_PATH, dir.path(), render);
    step(CVINSPECT_PATH, dir.path(), with({"import", "x.png", "r2.raw"}, c.options));
    step(LUMBRISOKE_PATH, dir.path(), {"r2.raw", "p2.packed"});
    EXPECT_SAME_BYTES(harness::read_file(dir / "p2.packed"), harness::read_file(dir / "p.packed"));
    // The raw file itself draws the same picture as its packed file.
    render = with(with({"render", "-a", "raw", "r.raw", "y.png"}, c.options), c.render_only);
    step(CVINSPECT_PATH, dir.path(), render);
    EXPECT_SAME_BYTES(harness::read_file(dir / "y.png"), harness::read_file(dir / "x.png"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, PictureRoundTrip,
    testing::Values(
        RoundTrip{"empty", 0, {}, {}},  // no rows: one transparent column
        RoundTrip{"one_record_and_a_part", 15, {}, {}},
        RoundTrip{"exactly_49_records", 539, {}, {}},
        RoundTrip{"ends_in_the_passed_over_records", 600, {}, {}},
        RoundTrip{"partial_last_block", lumbrisoke::kPatternBlockSize * 3 + 100, {}, {}},
        RoundTrip{"partial_last_block_scale_3",
                  lumbrisoke::kPatternBlockSize * 3 + 100,
                  {"--scale", "3"},
                  {}},
        RoundTrip{"scale_3_inverted", lumbrisoke::kPatternBlockSize * 2, {"-s3", "--invert"}, {}},
        RoundTrip{
            "partial_last_band", lumbrisoke::kPatternBlockSize * 5 + 50, {}, {"--columns", "2"}},
        RoundTrip{
            "past_the_default_band", lumbrisoke::kPatternBlockSize * 33 + 11, {"--scale=2"}, {}},
        RoundTrip{
            "inverted_three_columns", lumbrisoke::kPatternBlockSize * 4, {"-i"}, {"-c", "3"}}),
    [](const testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

// The dots of a picture in another PNG form, as an editor saves it again.
Bytes resave(const cvinspect::Picture& picture, harness::PngLayout png) {
    png.width = picture.width;
    png.height = picture.height;
    const unsigned top = (1u << png.bit_depth) - 1;
    std::vector<std::uint16_t> samples;
    for (std::size_t i = 0; i < picture.pixels.size(); i += 2) {
        const auto grey = static_cast<std::uint16_t>(picture.pixels[i] >= 128 ? top : 0);
        const auto opaque = static_cast<std::uint16_t>(top);
        switch (png.colour_type) {
        case 0:
            samples.push_back(grey);
            break;
        case 2:
            samples.insert(samples.end(), {grey, grey, grey});
            break;
        case 3:
            samples.push_back(grey == 0 ? 0 : 1);
            break;
        case 4:
            samples.insert(samples.end(), {grey, opaque});
            break;
        default:
            samples.insert(samples.end(), {grey, grey, grey, opaque});
            break;
        }
    }
    return harness::write_png(png, samples);
}

TEST(PictureResaved, WholeBlocksInAnotherPngFormImportToTheSameRawFile) {
    harness::TempDir dir;
    harness::write_file(dir / "r.raw",
                        harness::sample_bytes(lumbrisoke::kPatternBlockSize * 3, 11));
    step(CVINSPECT_PATH, dir.path(), {"render", "--as", "raw", "r.raw", "x.png"});
    step(CVINSPECT_PATH, dir.path(), {"import", "x.png", "expected.raw"});
    const Bytes png = *harness::read_file(dir / "x.png");
    const auto decoded = cvinspect::decode_png(std::vector<unsigned char>(png.begin(), png.end()));
    ASSERT_TRUE(std::holds_alternative<cvinspect::Picture>(decoded));
    const auto& picture = std::get<cvinspect::Picture>(decoded);

    struct Form {
        const char* name;
        unsigned colour_type, bit_depth, filter;
        bool interlaced;
    };
    const Form forms[] = {
        {"grey 1-bit", 0, 1, 0, false},   {"grey 8-bit", 0, 8, 1, false},
        {"grey 16-bit", 0, 16, 4, false}, {"RGB", 2, 8, 2, false},
        {"palette", 3, 8, 3, false},      {"palette 1-bit", 3, 1, 5, false},
        {"grey+alpha", 4, 8, 5, false},   {"RGBA", 6, 8, 4, false},
        {"RGBA 16-bit", 6, 16, 5, true},  {"grey 2-bit interlaced", 0, 2, 5, true},
    };
    for (const Form& form : forms) {
        harness::PngLayout layout;
        layout.colour_type = form.colour_type;
        layout.bit_depth = form.bit_depth;
        layout.filter = form.filter;
        layout.interlaced = form.interlaced;
        layout.palette = {{0, 0, 0, 255}, {255, 255, 255, 255}};
        harness::write_file(dir / "resaved.png", resave(picture, layout));
        fs::remove(dir / "r2.raw");
        step(CVINSPECT_PATH, dir.path(), {"import", "resaved.png", "r2.raw"});
        EXPECT_SAME_BYTES(harness::read_file(dir / "r2.raw"),
                          harness::read_file(dir / "expected.raw"))
            << form.name;
    }
}

// ---- refusals --------------------------------------------------------------

Bytes grey_png(std::uint32_t width, std::uint32_t height) {
    harness::PngLayout png;
    png.width = width;
    png.height = height;
    return harness::write_png(png, std::vector<std::uint16_t>(std::size_t{width} * height, 255));
}

Bytes header_only(std::uint32_t width, std::uint32_t height) {
    return harness::png_signature() +
           harness::png_chunk("IHDR", harness::png_ihdr_data(width, height, 8, 6, false)) +
           harness::png_chunk("IDAT", Bytes(64, '\0')) + harness::png_chunk("IEND", "");
}

Bytes flipped(Bytes file, std::size_t at) {
    file[at] = static_cast<char>(file[at] ^ 0x01);
    return file;
}

struct Refusal {
    const char* name;
    Bytes picture;
    Args options;
    std::string reason;  // after "cvinspect: in.png: "
};

TEST(PictureRefusal, BadPicturesAreRefusedAndTheOutputIsLeftAlone) {
    const Bytes good = grey_png(8, 49);
    const Refusal cases[] = {
        {"not a PNG",
         "P1\n8 49\n",
         {},
         "not a PNG picture (expected a file that starts with the PNG signature, "
         "89 50 4E 47 0D 0A 1A 0A)"},
        {"empty",
         "",
         {},
         "not a PNG picture (expected a file that starts with the PNG signature, "
         "89 50 4E 47 0D 0A 1A 0A)"},
        {"cut in the header",
         good.substr(0, 20),
         {},
         "the PNG data is cut short at byte 20; expected its IHDR chunk"},
        {"cut after the header",
         good.substr(0, 33),
         {},
         "the PNG data is cut short at byte 33; expected chunks up to IEND"},
        {"cut in the last chunk",
         good.substr(0, good.size() - 1),
         {},
         "the PNG data is cut short at byte " + std::to_string(good.size() - 1) +
             "; expected chunks up to IEND"},
        {"changed image data",
         flipped(good, 50),
         {},
         "the PNG data is corrupt: the chunk at byte 33 fails its CRC check"},
        {"changed header",
         flipped(good, 20),
         {},
         "the PNG data is corrupt: the IHDR chunk fails its CRC check"},
        {"width",
         grey_png(12, 49),
         {},
         "the picture is 12 x 49 pixels, which is no whole number of columns: at scale 1 a "
         "column of 49 rows is 8 x 49 pixels; no scale fits"},
        {"height",
         grey_png(8, 50),
         {},
         "the picture is 8 x 50 pixels, which is no whole number of columns: at scale 1 a "
         "column of 49 rows is 8 x 49 pixels; no scale fits"},
        {"scale",
         good,
         {"--scale", "2"},
         "the picture is 8 x 49 pixels, which is no whole number of columns: at scale 2 a "
         "column of 49 rows is 16 x 98 pixels; it fits at scale 1"},
        {"huge",
         header_only(200000, 200000),
         {},
         "the picture of 200000 x 200000 pixels is larger than the limit of 4194304 pixels "
         "and 32768 to a side"},
    };
    for (const Refusal& c : cases)
        for (const bool output_exists : {false, true}) {
            harness::TempDir dir;
            harness::write_file(dir / "in.png", c.picture);
            if (output_exists)
                harness::write_file(dir / "out.raw", "kept");
            const auto result =
                cvinspect(dir.path(), with({"import", "in.png", "out.raw"}, c.options));
            EXPECT_EQ(result.status, 2) << c.name;
            EXPECT_EQ(result.err, "cvinspect: in.png: " + c.reason + "\n") << c.name;
            EXPECT_EQ(result.out, "") << c.name;
            EXPECT_SAME_BYTES(harness::read_file(dir / "out.raw"),
                              output_exists ? std::optional<Bytes>("kept") : std::nullopt)
                << c.name;
        }
}

TEST(PictureRefusal, HugeHeaderCostsNoMoreMemoryThanAnyRefusal) {
    harness::TempDir dir;
    harness::write_file(dir / "huge.png", header_only(200000, 200000));
    harness::write_file(dir / "text.png", "not a picture");
    const auto huge = cvinspect(dir.path(), {"import", "huge.png", "out.raw"});
    const auto text = cvinspect(dir.path(), {"import", "text.png", "out.raw"});
    EXPECT_EQ(huge.status, 2);
    EXPECT_EQ(text.status, 2);
    if (huge.max_rss_kib < 0 || text.max_rss_kib < 0)
        GTEST_SKIP() << "the system did not report the peak memory of a run";
    EXPECT_NEAR(huge.max_rss_kib, text.max_rss_kib, 2048);
}

TEST(PictureRefusal, UsageErrors) {
    struct Case {
        Args args;
        std::string message;
    };
    const Case cases[] = {
        {{"render", "p", "x.png"},
         "cvinspect: render needs the kind of p: give --as raw or --as packed "
         "(see cvinspect --help)\n"},
        {{"render", "--as", "words", "p", "x.png"},
         "cvinspect: render draws pattern files, not 'words': give --as raw or --as packed "
         "(see cvinspect --help)\n"},
        {{"render", "--as", "raw", "--scale", "0", "p", "x.png"},
         "cvinspect: --scale takes a number from 1 to 64, not '0' (see cvinspect --help)\n"},
        {{"render", "--as", "raw", "--scale", "65", "p", "x.png"},
         "cvinspect: --scale takes a number from 1 to 64, not '65' (see cvinspect --help)\n"},
        {{"render", "--as", "raw", "-c", "4097", "p", "x.png"},
         "cvinspect: --columns takes a number from 1 to 4096, not '4097' (see cvinspect "
         "--help)\n"},
        {{"import", "--columns", "2", "x.png", "r"},
         "cvinspect: import takes no option --columns (see cvinspect --help)\n"},
        {{"import", "x.png"},
         "cvinspect: usage: cvinspect import PICTURE.png RAW (see cvinspect "
         "--help)\n"},
        {{"import", "missing.png", "r"}, "cvinspect: missing.png: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        harness::TempDir dir;
        harness::write_file(dir / "p", "x");
        const auto result = cvinspect(dir.path(), c.args);
        EXPECT_EQ(result.status, 2) << c.message;
        EXPECT_EQ(result.err, c.message);
        EXPECT_FALSE(fs::exists(dir / "x.png"));
        EXPECT_FALSE(fs::exists(dir / "r"));
    }
}

TEST(PictureRefusal, PatternFileTooLongToDrawIsRefused) {
    harness::TempDir dir;
    // 65 blocks at scale 64 make a band wider than 32768 pixels.
    harness::write_file(dir / "p", Bytes(std::size_t{49} * 65, '\x81'));
    const auto result =
        cvinspect(dir.path(), {"render", "--as", "packed", "-s", "64", "-c", "65", "p", "x.png"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "cvinspect: p: 3185 records at scale 64 with 65 columns to the band "
                          "make a picture of 33280 x 3136 pixels, larger than the limit of "
                          "4194304 pixels and 32768 to a side: give --scale 12\n");
    EXPECT_FALSE(fs::exists(dir / "x.png"));
}

TEST(PictureStreams, StandardInputAndOutputCarryPictures) {
    harness::TempDir dir;
    const Bytes packed = harness::sample_bytes(100, 3);
    const auto rendered =
        harness::run(CVINSPECT_PATH, {CVINSPECT_PATH, "render", "--as", "packed", "-", "-"},
                     {dir.path(), packed});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    const auto imported = harness::run(CVINSPECT_PATH, {CVINSPECT_PATH, "import", "-", "-"},
                                       {dir.path(), rendered.out});
    ASSERT_EQ(imported.status, 0) << imported.err;
    harness::write_file(dir / "r.raw", imported.out);
    step(LUMBRISOKE_PATH, dir.path(), {"r.raw", "p2"});
    EXPECT_SAME_BYTES(harness::read_file(dir / "p2"), std::optional<Bytes>(packed));
}

}  // namespace

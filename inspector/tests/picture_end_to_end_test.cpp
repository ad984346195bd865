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
#include "pictures.hpp"
#include "png.hpp"
#include "png_writer.hpp"

namespace {

namespace fs = std::filesystem;
using harness::Bytes;
using Args = std::vector<std::string>;

// The program's path is passed twice, to be started and as argv[0]. The child works in dir, so the
// tests can name files without a path and the messages they compare hold no temporary folder. It
// is given no standard input.
harness::RunResult run_tool(const char* program, const fs::path& dir, const Args& args) {
    Args argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    return harness::run(program, argv, {dir, std::nullopt});
}

// Hands the result back unchecked, for runs whose status and messages the test compares itself; a
// run that must succeed in silence goes through step.
harness::RunResult cvinspect(const fs::path& dir, const Args& args) {
    return run_tool(CVINSPECT_PATH, dir, args);
}

// Runs a step that must succeed silently.
void step(const char* program, const fs::path& dir, const Args& args) {
    const harness::RunResult result = run_tool(program, dir, args);
    // The whole command line is put together up front, so that a failure tells which of a test's
    // many steps went wrong.
    std::string shown = program;
    for (const std::string& arg : args)
        shown += " " + arg;
    // These are EXPECT checks: a failed step is recorded and the calling test goes on, so its
    // later checks may fail as a consequence. The first failure is the one to look at.
    EXPECT_EQ(result.status, 0) << shown << "\n" << result.err;
    EXPECT_EQ(result.err, "") << shown;
    EXPECT_EQ(result.out, "") << shown;
}

// Puts the options right after the subcommand, so args must hold at least that one word.
// {"import", "x.png", "r"} with {"--scale", "4"} becomes import --scale 4 x.png r. When calls are
// nested, the options of the outer call come first.
Args with(Args args, const Args& options) {
    args.insert(args.begin() + 1, options.begin(), options.end());
    return args;
}

// One case of the round trip. The name also becomes part of the GoogleTest name, so it has to be
// unique and hold no spaces or hyphens.
struct RoundTrip {
    const char* name;
    std::size_t raw_length;
    Args options;  // given to render and import alike
    // Kept apart from options because import refuses --columns; such an option in the shared list
    // would make the second import of the test fail.
    Args render_only;
};

// GoogleTest finds this overload by its exact name and prints the parameter through it, so a
// failure shows the case's name instead of a dump of the struct's bytes.
void PrintTo(const RoundTrip& c, std::ostream* os) {  // NOLINT(readability-identifier-naming)
    *os << c.name;
}

// Holds no state of its own; each case makes its own temporary folder in the test body.
class PictureRoundTrip : public testing::TestWithParam<RoundTrip> {};

// The two raw files r.raw and r2.raw are not compared with each other. What has to come back
// unchanged is the packed form, so r2.raw is packed again and p2.packed is held against p.packed.
TEST_P(PictureRoundTrip, RawPackedPictureRawPackedGivesThePackedFileBack) {
    const RoundTrip& c = GetParam();
    harness::TempDir dir;
    harness::write_file(dir / "r.raw", harness::sample_bytes(c.raw_length, 7));
    step(LUMBRISOKE_PATH, dir.path(), {"r.raw", "p.packed"});
    Args render =
        with(with({"render", "--as", "packed", "p.packed", "x.png"}, c.options), c.render_only);
    step(CVINSPECT_PATH, dir.path(), render);
    // The picture carries its layout: import needs no options, and takes
    // those that agree with it.
    step(CVINSPECT_PATH, dir.path(), {"import", "x.png", "r2.raw"});
    step(LUMBRISOKE_PATH, dir.path(), {"r2.raw", "p2.packed"});
    EXPECT_SAME_BYTES(harness::read_file(dir / "p2.packed"), harness::read_file(dir / "p.packed"));
    // Import is run a second time with the options render was given. They agree with the stored
    // layout, so they must be accepted and must not change a byte of the raw file.
    step(CVINSPECT_PATH, dir.path(), with({"import", "x.png", "r3.raw"}, c.options));
    EXPECT_SAME_BYTES(harness::read_file(dir / "r3.raw"), harness::read_file(dir / "r2.raw"));
    // The raw file itself draws the same picture as its packed file.
    render = with(with({"render", "-a", "raw", "r.raw", "y.png"}, c.options), c.render_only);
    // This render starts from the raw file instead of the packed one, with the same options, and
    // has to give the same PNG byte for byte, the layout record included.
    step(CVINSPECT_PATH, dir.path(), render);
    EXPECT_SAME_BYTES(harness::read_file(dir / "y.png"), harness::read_file(dir / "x.png"));
}

// A raw record takes 11 bytes: 539 bytes are 49 records, and 15 are one record with 4 bytes over.
// A band has 32 columns unless told otherwise, so 33 blocks and a bit run into a second band, and
// 4 blocks at 3 columns leave the second band mostly unfilled. The options are spelled in several
// ways (-s3, -s 5, --scale 3, --scale=2), so the cases cover their parsing as well.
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
        RoundTrip{"inverted_three_columns", lumbrisoke::kPatternBlockSize * 4, {"-i"}, {"-c", "3"}},
        RoundTrip{"one_column_a_band_scale_64",
                  lumbrisoke::kPatternBlockSize + 55,
                  {"--scale", "64"},
                  {"--columns", "1"}},
        RoundTrip{
            "raw_past_one_chunk_default_columns", lumbrisoke::kPatternBlockSize * 66 + 50, {}, {}},
        RoundTrip{"scale_5_inverted_partial_band",
                  lumbrisoke::kPatternBlockSize * 7 + 200,
                  {"-s", "5", "-i"},
                  {"-c", "4"}}),
    [](const testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

// The dots of a picture in another PNG form, as an editor saves it again.
Bytes resave(const cvinspect::Picture& picture, harness::PngLayout png) {
    // The size comes from the picture, whatever the caller set; the colour type, depth, filter,
    // interlacing and palette are the caller's. The layout passed in is a copy, so the caller's
    // own is not changed.
    png.width = picture.width;
    png.height = picture.height;
    // The largest sample of the depth, used for white and for full opacity: 1 at 1 bit, 255 at 8
    // bits, 65535 at 16 bits.
    const unsigned top = (1u << png.bit_depth) - 1;
    std::vector<std::uint16_t> samples;
    // A decoded pixel is two bytes, grey and then alpha, hence the step of 2. The alpha is not
    // carried over: each dot is written opaque, so a clear row past the data would turn into a row
    // of data. Callers need a picture made of whole blocks.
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
        // Here the sample is a palette index, so the caller's palette must hold black at 0 and
        // white at 1.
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
    const cvinspect::Picture picture =
        cvinspect::decode_png(std::vector<unsigned char>(png.begin(), png.end()));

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
    // One sample of 255 for each pixel, so the picture is white throughout. The width is widened
    // to size_t before the multiplication, so the product is not formed in 32 bits.
    return harness::write_png(png, std::vector<std::uint16_t>(std::size_t{width} * height, 255));
}

// A well-formed run of chunks whose header claims any size at the cost of a few dozen bytes. The
// 64 zero bytes are no zlib stream, so a reader that went on to the image data would fail for
// another reason than the size.
Bytes header_only(std::uint32_t width, std::uint32_t height) {
    return harness::png_signature() +
           harness::png_chunk("IHDR", harness::png_ihdr_data(width, height, 8, 6, false)) +
           harness::png_chunk("IDAT", Bytes(64, '\0')) + harness::png_chunk("IEND", "");
}

// Works on its own copy, so one good picture can serve several cases. The offset must lie inside
// the file.
Bytes flipped(Bytes file, std::size_t at) {
    file[at] = static_cast<char>(file[at] ^ 0x01);
    return file;
}

// One bad picture with the options to import it with. The reason is compared whole, not just its
// beginning, so a change to a message's wording has to be made here too.
struct Refusal {
    const char* name;
    Bytes picture;
    Args options;
    std::string reason;  // after "cvinspect: in.png: "
};

// `png` with the first two bytes of its image data's zlib stream set to
// `cmf` and `flg`, the chunk's CRC made right again.
Bytes with_zlib_header(Bytes png, char cmf, char flg) {
    const std::size_t idat = png.find("IDAT") - 4;
    std::size_t length = 0;
    for (std::size_t i = 0; i < 4; ++i)
        length = length << 8 | static_cast<unsigned char>(png[idat + i]);
    png[idat + 8] = cmf;
    png[idat + 9] = flg;
    const std::uint32_t crc = harness::png_crc32(png.substr(idat + 4, 4 + length));
    for (std::size_t i = 0; i < 4; ++i)
        png[idat + 8 + length + i] = static_cast<char>(crc >> (24 - 8 * i));
    return png;
}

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
         "column of 49 rows is 8 x 49 pixels, and a key below the last band 12 pixels high; no "
         "scale fits"},
        {"height",
         grey_png(8, 50),
         {},
         "the picture is 8 x 50 pixels, which is no whole number of columns: at scale 1 a "
         "column of 49 rows is 8 x 49 pixels, and a key below the last band 12 pixels high; no "
         "scale fits"},
        {"scale",
         good,
         {"--scale", "2"},
         "the picture is 8 x 49 pixels, which is no whole number of columns: at scale 2 a "
         "column of 49 rows is 16 x 98 pixels, and a key below the last band 24 pixels high; it "
         "fits at scale 1"},
        {"huge",
         header_only(200000, 200000),
         {},
         "the picture of 200000 x 200000 pixels is larger than the limit of 4194304 pixels "
         "and 32768 to a side"},
        // 8 x 49 grey at 1 bit, 84 bytes, its deflate block of the reserved type 3.
        {"a deflate block of the reserved type",
         harness::png_signature() +
             harness::png_chunk("IHDR", harness::png_ihdr_data(8, 49, 1, 0, false)) +
             harness::png_chunk("IDAT", Bytes("\x78\x01\x07", 3) + Bytes(24, '\0')) +
             harness::png_chunk("IEND", ""),
         {},
         "the PNG image data is not a valid zlib stream (its deflate data is not valid)"},
        {"a zlib window of 64 KiB",
         with_zlib_header(good, '\x88', '\x01'),
         {},
         "the PNG image data is not a valid zlib stream (its header 88 01 is not deflate with a "
         "window of at most 32 KiB, no preset dictionary and its check bits right)"},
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

// Decoded as 8-bit RGBA, 200000 x 200000 pixels would take 160 GB. Comparing the peak with that of
// a plain text file shows that the size is refused before memory is set aside for the pixels,
// without fixing an absolute figure for the program itself.
TEST(PictureRefusal, HugeHeaderCostsNoMoreMemoryThanAnyRefusal) {
    harness::TempDir dir;
    harness::write_file(dir / "huge.png", header_only(200000, 200000));
    harness::write_file(dir / "text.png", "not a picture");
    const auto huge = cvinspect(dir.path(), {"import", "huge.png", "out.raw"});
    const auto text = cvinspect(dir.path(), {"import", "text.png", "out.raw"});
    EXPECT_EQ(huge.status, 2);
    EXPECT_EQ(text.status, 2);
    // A negative peak means that it was not measured. The statuses are checked above this, so they
    // count even where the memory comparison is skipped.
    if (huge.max_rss_kib < 0 || text.max_rss_kib < 0)
        GTEST_SKIP() << "the system did not report the peak memory of a run";
    // The two peaks may differ by up to 2 MiB, since equal runs of a program do not peak at
    // exactly the same figure.
    EXPECT_NEAR(huge.max_rss_kib, text.max_rss_kib, 2048);
}

TEST(PictureRefusal, UsageErrors) {
    struct Case {
        Args args;
        std::string message;
    };
    // 0, 65 and 4097 lie just outside the ranges. In the import cases with bad options x.png does
    // not exist, yet the message is about the option, so the options have to be judged before the
    // picture is opened.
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
        {{"import", "--scale", "0", "x.png", "r"},
         "cvinspect: --scale takes a number from 1 to 64, not '0' (see cvinspect --help)\n"},
        {{"import", "missing.png", "r"}, "cvinspect: missing.png: No such file or directory\n"},
        {{"render", "-a", "raw", "missing", "x.png"},
         "cvinspect: missing: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        harness::TempDir dir;
        // Gives the render cases an input that exists, so that their refusal is due to the
        // arguments and not to a missing file.
        harness::write_file(dir / "p", "x");
        const auto result = cvinspect(dir.path(), c.args);
        EXPECT_EQ(result.status, 2) << c.message;
        EXPECT_EQ(result.err, c.message);
        EXPECT_FALSE(fs::exists(dir / "x.png"));
        EXPECT_FALSE(fs::exists(dir / "r"));
    }
}

// An output that cannot be opened, or whose writing fails in a write or at
// the close: one line with the system's reason, and nothing after it.
TEST(PictureRefusal, OutputsThatCannotBeWritten) {
    harness::TempDir dir;
    harness::write_file(dir / "p", harness::sample_bytes(60, 24));
    // 200 blocks, to have outputs much longer than those made from the 60 records of p.
    harness::write_file(dir / "large", harness::sample_bytes(std::size_t{49} * 200, 25));
    step(CVINSPECT_PATH, dir.path(), {"render", "-a", "packed", "p", "x.png"});
    step(CVINSPECT_PATH, dir.path(), {"render", "-a", "packed", "large", "large.png"});
    struct Case {
        Args args;
        Bytes err;
    };
    // These runs ask for -v, so the exact comparison of standard error also proves that no summary
    // line follows when the output fails.
    std::vector<Case> cases = {
        {{"render", "-v", "-a", "packed", "p", "nodir/x.png"},
         "cvinspect: nodir/x.png: No such file or directory\n"},
        {{"import", "-v", "x.png", "nodir/r"}, "cvinspect: nodir/r: No such file or directory\n"},
    };
    // The folder messages and /dev/full belong to Unix-like systems, so these cases are left out
    // on Windows.
    if (!harness::kOnWindows) {
        // A folder where a file was expected, as input or as output.
        fs::create_directory(dir / "folder");
        const Bytes folder = "cvinspect: folder: Is a directory\n";
        for (const Args& args :
             {Args{"render", "-a", "raw", "folder", "y.png"}, Args{"import", "folder", "r"},
              Args{"render", "-a", "packed", "p", "folder"}, Args{"import", "x.png", "folder"}})
            cases.push_back({args, folder});
        // /dev/full opens like any file but fails writes for lack of space. A short output can sit
        // in a buffer until the close, while a long one overruns the buffer and fails during a
        // write; the small and large inputs are there for these two paths.
        const Bytes full = "cvinspect: /dev/full: No space left on device\n";
        for (const Args& args : {Args{"render", "-v", "-a", "packed", "p", "/dev/full"},
                                 Args{"render", "-v", "-a", "packed", "large", "/dev/full"},
                                 Args{"import", "-v", "x.png", "/dev/full"},
                                 Args{"import", "-v", "large.png", "/dev/full"}})
            cases.push_back({args, full});
    }
    for (const Case& c : cases) {
        // The cases have no names, so the arguments are printed with a failure to tell which one
        // it was.
        SCOPED_TRACE(testing::PrintToString(c.args));
        const harness::RunResult result = cvinspect(dir.path(), c.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(fs::exists(dir / "y.png"));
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
                          "make a picture of 33280 x 3904 pixels, larger than the limit of "
                          "4194304 pixels and 32768 to a side: give --scale 12 --columns 33\n");
    EXPECT_FALSE(fs::exists(dir / "x.png"));
}

TEST(PictureStreams, StandardInputAndOutputCarryPictures) {
    harness::TempDir dir;
    // 100 records do not fill their third block. They come back as exactly 100, without clear rows
    // added up to 147, because the picture carries its layout.
    const Bytes packed = harness::sample_bytes(100, 3);
    // Calls harness::run directly because run_tool passes no standard input. The first dash stands
    // for standard input and the second for standard output.
    const auto rendered =
        harness::run(CVINSPECT_PATH, {CVINSPECT_PATH, "render", "--as", "packed", "-", "-"},
                     {dir.path(), packed});
    // Fatal, since the output of a failed render would be of no use as the input of the import.
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    const auto imported = harness::run(CVINSPECT_PATH, {CVINSPECT_PATH, "import", "-", "-"},
                                       {dir.path(), rendered.out});
    ASSERT_EQ(imported.status, 0) << imported.err;
    harness::write_file(dir / "r.raw", imported.out);
    step(LUMBRISOKE_PATH, dir.path(), {"r.raw", "p2"});
    EXPECT_SAME_BYTES(harness::read_file(dir / "p2"), std::optional<Bytes>(packed));
}

// ---- pictures that carry their layout, and those that do not ---------------

// A picture's pixels as an editor holds them.
harness::RgbaPicture rgba_of(const Bytes& png) {
    const cvinspect::Picture picture =
        cvinspect::decode_png(std::vector<unsigned char>(png.begin(), png.end()));
    harness::RgbaPicture rgba;
    rgba.width = picture.width;
    rgba.height = picture.height;
    for (std::size_t i = 0; i < picture.pixels.size(); i += 2)
        rgba.pixels.push_back(
            {picture.pixels[i], picture.pixels[i], picture.pixels[i], picture.pixels[i + 1]});
    return rgba;
}

// The tEXt chunk of a picture's layout record, as an editor may keep it.
std::pair<std::string, Bytes> layout_chunk(const std::string& text) {
    // A tEXt chunk is a keyword, a zero byte and the text. The zero is added as a string of length
    // one, because a zero inside a literal would end it at that point.
    return {"tEXt", "cvinspect-layout" + Bytes(1, '\0') + text};
}

// One returned picture and its outcome. A case fills either err, with status 2, or packed, with
// status 0, and leaves the other empty.
struct Drawn {
    const char* name;
    Bytes picture;
    Args options;
    int status;
    Bytes err;     // after "cvinspect: x.png: ", when refused
    Bytes packed;  // what lumbrisoke makes of the raw file, when imported
};

// The ways an artist's picture comes back, each with its one outcome.
TEST(PictureDrawn, EachImportsAsDrawnOrIsRefusedWithTheMend) {
    harness::TempDir dir;
    const Bytes packed = harness::sample_bytes(60, 21);  // one block and 11 rows
    harness::write_file(dir / "p", packed);
    step(CVINSPECT_PATH, dir.path(), {"render", "-a", "packed", "p", "x.png"});
    step(CVINSPECT_PATH, dir.path(), {"render", "-a", "packed", "-s3", "p", "x3.png"});
    const harness::RgbaPicture drawn = rgba_of(*harness::read_file(dir / "x.png"));
    const std::string record = "records=60 scale=1 columns=32 inverted=no";
    harness::PngLayout kept;
    kept.extra_chunks = {layout_chunk(record)};
    // The picture flattened onto white: its clear rows past the data become
    // white, which is no data, whether the record is kept or not: the key
    // below the patterns tells where the data ends.
    const harness::RgbaPicture white = harness::flattened(drawn, 255);
    // A set dot drawn past the data, the leftmost of row 20 of the second
    // column (record 69): still no data.
    harness::RgbaPicture past = drawn;
    past.pixels[std::size_t{20} * past.width + 8] = {0, 0, 0, 255};
    // A sheet as 1.3.0 drew it: no key below the patterns.
    harness::RgbaPicture old = white;
    old.height -= 12;
    old.pixels.resize(std::size_t{old.width} * old.height);
    const Drawn cases[] = {
        {"render's own", *harness::read_file(dir / "x.png"), {}, 0, "", packed},
        {"render's own at scale 3", *harness::read_file(dir / "x3.png"), {}, 0, "", packed},
        {"an option that disagrees",
         *harness::read_file(dir / "x3.png"),
         {"--scale", "2"},
         2,
         "its key shows dots of 3 x 3 pixels: give --scale 3 or leave it out",
         ""},
        {"flattened, the record kept", harness::write_rgba_png(white, kept), {}, 0, "", packed},
        {"drawn past the data", harness::write_rgba_png(past, kept), {}, 0, "", packed},
        {"flattened, the record dropped", harness::write_rgba_png(white), {}, 0, "", packed},
        {"on a transparent ground",
         harness::write_rgba_png(harness::cleared(drawn)),
         {},
         0,
         "",
         packed},
        {"enlarged 4 times, no record",
         harness::write_rgba_png(harness::enlarged(white, 4)),
         {},
         0,
         "",
         packed},
        {"enlarged 4 times, --scale 4",
         harness::write_rgba_png(harness::enlarged(white, 4)),
         {"--scale", "4"},
         0,
         "",
         packed},
        {"1.3.0's, the record kept", harness::write_rgba_png(old, kept), {}, 0, "", packed},
        {"1.3.0's, enlarged twice, no record",
         harness::write_rgba_png(harness::enlarged(old, 2)),
         {},
         2,
         "the picture carries no key and no layout record: give --scale N for dots of N x N "
         "pixels (every dot is whole at scale 1 or 2), and --invert too for light dots on a dark "
         "ground",
         ""},
        {"1.3.0's, enlarged twice, --scale 2",
         harness::write_rgba_png(harness::enlarged(old, 2)),
         {"--scale", "2"},
         0,
         "",
         packed + Bytes(2 * 49 - 60, '\0')},
    };
    for (const Drawn& c : cases) {
        SCOPED_TRACE(c.name);
        harness::write_file(dir / "in.png", c.picture);
        fs::remove(dir / "r");
        const harness::RunResult run =
            cvinspect(dir.path(), with({"import", "in.png", "r"}, c.options));
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.status == 0 ? "" : "cvinspect: in.png: " + c.err + "\n");
        if (c.status != 0) {
            EXPECT_FALSE(fs::exists(dir / "r"));
            continue;
        }
        step(LUMBRISOKE_PATH, dir.path(), {"r", "r.packed"});
        EXPECT_SAME_BYTES(harness::read_file(dir / "r.packed"), std::optional<Bytes>(c.packed));
    }
}

// Hostile pictures are refused at once, in little memory, with their own
// reasons, and leave no output behind.
TEST(PictureHostile, RefusedAtOnceInLittleMemory) {
    harness::PngLayout grey;
    grey.width = 8;
    grey.height = 49;
    const std::vector<std::uint16_t> white(std::size_t{8} * 49, 255);
    harness::PngLayout bomb = grey;
    // The stream inflates to 2 GiB for a picture of 392 pixels. The shift is done in 64 bits, as
    // the value does not fit a signed 32-bit int.
    bomb.zlib_stream = harness::zlib_bomb(std::uint64_t{2} << 30);
    harness::PngLayout adler = grey;
    adler.wrong_adler = true;
    harness::PngLayout empty = grey;
    // With an empty stream write_png puts out no IDAT chunk at all. The case of an IDAT that is
    // there but holds nothing is therefore built from single chunks below.
    empty.zlib_stream = Bytes();
    harness::PngLayout palette = grey;
    palette.colour_type = 3;
    palette.palette = {{0, 0, 0, 255}, {255, 255, 255, 255}};
    std::vector<std::uint16_t> indexes(std::size_t{8} * 49, 1);
    // Row 3, column 2 of a picture 8 wide, which the message gives as pixel (2, 3). Index 5 fits
    // the 8-bit samples but not the palette of two entries.
    indexes[8 * 3 + 2] = 5;
    struct Case {
        const char* name;
        Bytes picture;
        Bytes reason;  // the start of it
    };
    const Case cases[] = {
        {"a zlib bomb", harness::write_png(bomb, white), "the PNG image data is larger than"},
        {"a wrong Adler-32", harness::write_png(adler, white),
         "the PNG image data is corrupt: it fails its Adler-32 check"},
        {"no IDAT", harness::write_png(empty, white),
         "the PNG data has no image data: no IDAT chunk before IEND"},
        {"an empty IDAT",
         harness::png_signature() +
             harness::png_chunk("IHDR", harness::png_ihdr_data(8, 49, 8, 0, false)) +
             harness::png_chunk("IDAT", "") + harness::png_chunk("IEND", ""),
         "the PNG image data is empty: its IDAT chunks hold no bytes"},
        {"a palette index past the palette", harness::write_png(palette, indexes),
         "the PNG image data uses palette entry 5 at pixel (2, 3), but the PLTE chunk has only "
         "2 entries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::TempDir dir;
        harness::write_file(dir / "in.png", c.picture);
        const harness::RunResult run = cvinspect(dir.path(), {"import", "in.png", "r"});
        EXPECT_EQ(run.status, 2);
        // 19 is the length of "cvinspect: in.png: ". Just the start of the reason is compared, so
        // a case can leave out the rest of its message, as the bomb does.
        EXPECT_EQ(run.err.substr(0, 19 + c.reason.size()), "cvinspect: in.png: " + c.reason);
        EXPECT_FALSE(fs::exists(dir / "r"));
        // The peak is checked only where the system reports it. The bound is 64 MiB, far below the
        // 2 GiB the bomb inflates to, so unpacking the whole stream into memory would break it.
        if (run.max_rss_kib >= 0) {
            EXPECT_LT(run.max_rss_kib, 64 * 1024);
        }
    }
}

// --verbose: one line on standard error of what was drawn or read.
TEST(PictureVerbose, OneLineOfWhatWasDrawnOrRead) {
    harness::TempDir dir;
    harness::write_file(dir / "p", harness::sample_bytes(60, 22));
    const harness::RunResult drawn =
        cvinspect(dir.path(), {"render", "-v", "-a", "packed", "-s", "2", "p", "x.png"});
    EXPECT_EQ(drawn.status, 0);
    EXPECT_EQ(drawn.err, "cvinspect: x.png: wrote 32 x 122 pixels at scale 2 (given), 32 columns "
                         "to the band: 2 blocks, 60 records; the picture carries its key and its "
                         "layout record\n");
    const harness::RunResult read = cvinspect(dir.path(), {"import", "--verbose", "x.png", "r"});
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.err, "cvinspect: x.png: read 32 x 122 pixels at scale 2 (key): 2 blocks, "
                        "60 records, 98 dots set; the picture carried its key and a layout "
                        "record that agrees\n");
}

// Short of memory, render and import end with a message and status 2, or
// succeed; never a signal, never a heap fault.
TEST(PictureMemory, ShortMemoryIsAMessageNeverAnAbort) {
    // The limit is set with ulimit -v, so the test is skipped where memory cannot be limited in a
    // way that the run respects.
    SKIP_UNLESS_MEMORY_CAN_BE_LIMITED();
    harness::TempDir dir;
    // The most records a picture holds at 4096 columns, and the largest
    // picture there is: 2048 x 2048 pixels of 16-bit RGBA.
    harness::write_file(dir / "p", harness::sample_bytes(401408, 23));
    // The 401408 records are 4096 columns x 49 rows x 2 bands: 32768 pixels wide, a third band
    // would pass the limit of 4194304 pixels. The picture set up here has exactly that many pixels
    // and takes 32 MiB at 8 bytes each, more than the highest memory limit tried below.
    harness::PngLayout largest;
    largest.width = 2048;
    largest.height = 2048;
    largest.colour_type = 6;
    largest.bit_depth = 16;
    largest.idat_size = std::size_t{1} << 20;
    harness::write_file(dir / "large.png",
                        harness::write_png(largest, std::vector<std::uint16_t>(
                                                        std::size_t{2048} * 2048 * 4, 65535)));
    // The limits go from 14000 to 30000 KiB in steps of 2000, so that memory can run out at
    // different points of the work. No limit is tied to an outcome, as that depends on the system
    // and the build.
    for (int kib = 14000; kib <= 30000; kib += 2000)
        for (const char* run : {"render -a packed -c 4096 p x.png", "import large.png r"}) {
            // The limit is set in the shell and passes on to the tool. With exec the tool takes
            // the shell's place, so the status seen is its own and a shell does not stand in
            // between.
            const std::string script = "ulimit -v " + std::to_string(kib) + " && exec $TOOL " + run;
            SCOPED_TRACE(script);
            const harness::RunResult result =
                harness::run_shell(script, CVINSPECT_PATH, {dir.path(), {}});
            // Any other status, such as that of a run ended by a signal, fails here. Status 2
            // alone is not enough either: the message has to say that memory ran out, so a refusal
            // for another reason does not pass.
            EXPECT_TRUE(result.status == 0 || result.status == 2) << result.status;
            if (result.status == 2) {
                EXPECT_NE(result.err.find("not enough memory to"), std::string::npos) << result.err;
            }
        }
}

}  // namespace

// SPDX-License-Identifier: MIT
// lumbrisoke and dravelot run as built: exact argument vectors, exit status,
// the bytes on standard error and standard output, and the files left behind.
// Expected outputs come from the shared reference conversions.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "expected_messages.hpp"
#include "harness.hpp"
#include "pattern_conversion.hpp"
#include "program_conversion.hpp"
#include "reference_conversions.hpp"
#include "system_helpers.hpp"

namespace {

namespace fs = std::filesystem;
using harness::Bytes;
using harness::sample_bytes;

// ---- the tools ------------------------------------------------------------

struct Tool {
    const char* name;
    const char* path;
    const char* usage;
    Bytes (*reference)(const Bytes&);
    std::size_t read_size;  // the bytes it reads at once
};

// GoogleTest looks for this name to print a parameter.
void PrintTo(const Tool& tool, std::ostream* os) {  // NOLINT(readability-identifier-naming)
    *os << tool.name;
}

const Tool kLumbrisoke{"lumbrisoke", LUMBRISOKE_PATH,
                       "usage: lumbrisoke <input file path> <output file path>\n",
                       harness::reference_packed, lumbrisoke::kPatternConversion.input_chunk};
const Tool kDravelot{"dravelot", DRAVELOT_PATH,
                     "usage: dravelot <input file path> <output file path>\n",
                     [](const Bytes& words) { return harness::reference_records(words); },
                     dravelot::kProgramConversion.input_chunk};

using expected::kOpenFailure;
using expected::kReadFailure;
using expected::kSameFile;
using expected::kWriteFailure;
using expected::message;

harness::RunResult run(const Tool& tool, const fs::path& cwd, const std::vector<std::string>& args,
                       std::optional<Bytes> stdin_bytes = std::nullopt,
                       const harness::ChildSetup& setup = {}) {
    return harness::run_tool(tool.path, args, {cwd, std::move(stdin_bytes)}, setup);
}

// Every regular file below `dir` with its contents, by relative path.
using Files = std::map<std::string, Bytes>;
Files files_in(const fs::path& dir) {
    Files files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file() && !entry.is_symlink())
            files[fs::relative(entry.path(), dir).string()] = *harness::read_file(entry.path());
    return files;
}

void create_files(const fs::path& dir, const Files& files) {
    for (const auto& [name, contents] : files)
        harness::write_file(dir / name, contents);
}

// One conversion of `input` from in.bin to out.bin in a fresh directory.
struct Conversion {
    harness::RunResult result;
    std::optional<Bytes> output;
};
Conversion convert(const Tool& tool, const Bytes& input) {
    harness::TempDir dir;
    harness::write_file(dir / "in.bin", input);
    harness::RunResult result = run(tool, dir.path(), {"in.bin", "out.bin"});
    return {result, harness::read_file(dir / "out.bin")};
}

void expect_success(const harness::RunResult& result) {
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(harness::hex(result.err), "");
    EXPECT_EQ(harness::hex(result.out), "");
}

void expect_failure(const harness::RunResult& result, const Bytes& err) {
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(harness::hex(result.err), harness::hex(err));
    EXPECT_EQ(harness::hex(result.out), "");
}

// ---- the frame, for both tools ----------------------------------------------

class Frame : public testing::TestWithParam<Tool> {};

INSTANTIATE_TEST_SUITE_P(Converters, Frame, testing::Values(kLumbrisoke, kDravelot),
                         [](const testing::TestParamInfo<Tool>& info) {
                             return std::string(info.param.name);
                         });

TEST_P(Frame, WrongArgumentCountWritesUsageAndOpensNothing) {
    const Tool& tool = GetParam();
    const std::vector<std::vector<std::string>> argvs = {
        {tool.name},
        {tool.name, "out.bin"},
        {tool.name, "in.bin", "out.bin", "extra.bin"},
    };
    const Files before = {{"in.bin", sample_bytes(700)}};
    for (const std::vector<std::string>& argv : argvs) {
        SCOPED_TRACE(testing::PrintToString(argv));
        harness::TempDir dir;
        create_files(dir.path(), before);
        expect_failure(harness::run(tool.path, argv, {dir.path(), std::nullopt}), tool.usage);
        EXPECT_EQ(files_in(dir.path()), before);
    }
}

TEST_P(Frame, NoProgramNameAtAllWritesUsageAndOpensNothing) {
    SKIP_UNDER_EMULATOR("the emulator always passes a program name");
    const Tool& tool = GetParam();
    const Files before = {{"in.bin", sample_bytes(700)}};
    harness::TempDir dir;
    create_files(dir.path(), before);
    expect_failure(harness::run(tool.path, {}, {dir.path(), std::nullopt}), tool.usage);
    EXPECT_EQ(files_in(dir.path()), before);
}

TEST_P(Frame, OpenFailureNamesThePathThatFailedAndLeavesFilesAlone) {
    const Tool& tool = GetParam();
    struct Case {
        std::vector<std::string> args;
        std::string reported;
    };
    const Case cases[] = {
        {{"missing.bin", "old.bin"}, "missing.bin"},  // an existing output keeps its contents
        {{"missing.bin", "out.bin"}, "missing.bin"},  // and none is created
        {{"", "out.bin"}, ""},
        {{"in.bin", "nodir/out.bin"}, "nodir/out.bin"},
        {{"in.bin", "."}, "."},
        {{"missing.bin", "nodir/out.bin"}, "missing.bin"},  // only the first is reported
    };
    const Files before = {{"in.bin", sample_bytes(700)}, {"old.bin", "old contents"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        harness::TempDir dir;
        create_files(dir.path(), before);
        expect_failure(run(tool, dir.path(), c.args), message(kOpenFailure, c.reported));
        EXPECT_EQ(files_in(dir.path()), before);
    }
}

// Cases that cannot apply on Windows (SKIP_ON_WINDOWS): no /dev/full,
// /dev/stdin or /dev/stdout, and symbolic links need privileges there.
using harness::kNullDevice;

// `link` names the kind of link made from "link.bin" to "in.bin" first.
void expect_refused_as_same_file(const Tool& tool,
                                 const std::vector<std::vector<std::string>>& argvs,
                                 void (*link)(const fs::path&, const fs::path&)) {
    const Bytes input = sample_bytes(1300);
    for (const std::vector<std::string>& args : argvs) {
        SCOPED_TRACE(testing::PrintToString(args));
        harness::TempDir dir;
        harness::write_file(dir / "in.bin", input);
        if (link)
            link("in.bin", dir / "link.bin");
        expect_failure(run(tool, dir.path(), args), message(kSameFile, args[1]));
        EXPECT_EQ(harness::read_file(dir / "in.bin"), input);
    }
}

// A path's bytes reach the message as they came, also bytes of 0x80 or more
// (here Shift_JIS text), with no character-set conversion.
TEST_P(Frame, NonAsciiPathBytesReachTheMessageUnchanged) {
    SKIP_ON_WINDOWS("arguments pass through the code page");
    const Tool& tool = GetParam();
    const std::string path = "\x83\x74\x83\x40\xE9.bin";
    harness::TempDir dir;
    expect_failure(run(tool, dir.path(), {path, "out.bin"}), message(kOpenFailure, path));
    EXPECT_TRUE(files_in(dir.path()).empty());
}

TEST_P(Frame, OutputPathNamingTheInputFileIsRefusedBeforeOpening) {
    expect_refused_as_same_file(GetParam(), {{"in.bin", "in.bin"}, {"in.bin", "./in.bin"}},
                                nullptr);
    expect_refused_as_same_file(GetParam(), {{"in.bin", "link.bin"}, {"link.bin", "in.bin"}},
                                [](const fs::path& target, const fs::path& link) {
                                    fs::create_hard_link(link.parent_path() / target, link);
                                });
}

TEST_P(Frame, OutputPathLinkedSymbolicallyToTheInputIsRefused) {
    SKIP_ON_WINDOWS("symbolic links need privileges");
    expect_refused_as_same_file(
        GetParam(), {{"in.bin", "link.bin"}, {"link.bin", "in.bin"}},
        [](const fs::path& target, const fs::path& link) { fs::create_symlink(target, link); });
}

TEST_P(Frame, FailedWriteIsReportedWithTheOutputPath) {
    SKIP_ON_WINDOWS("there is no /dev/full");
    const Tool& tool = GetParam();
    // The output is unbuffered, so /dev/full refuses the first write, be the
    // output one chunk or several. (A failure at the close alone is tested
    // over a scripted stream in the unit tests.)
    for (std::size_t length : {616u, 616u * 200u}) {
        SCOPED_TRACE(length);
        harness::TempDir dir;
        harness::write_file(dir / "in.bin", sample_bytes(length));
        expect_failure(run(tool, dir.path(), {"in.bin", "/dev/full"}),
                       message(kWriteFailure, "/dev/full"));
    }
    harness::TempDir dir;
    harness::write_file(dir / "empty.bin", "");
    expect_success(run(tool, dir.path(), {"empty.bin", "/dev/full"}));  // nothing to write
}

// A directory is found out before the output is opened: an existing output
// keeps its bytes, and none is created where there was none.
TEST_P(Frame, UnreadableInputIsReportedBeforeTheOutputIsOpened) {
    const Tool& tool = GetParam();
    // Windows does not open a directory as a file at all; elsewhere it opens,
    // but cannot be read.
    const Bytes reported = message(harness::kOnWindows ? kOpenFailure : kReadFailure, "adir");
    const Files cases[] = {
        {{"keep.rec", sample_bytes(1200)}},
        {},
    };
    for (const Files& before : cases) {
        SCOPED_TRACE(before.empty() ? "no output yet" : "an existing output");
        harness::TempDir dir;
        fs::create_directory(dir / "adir");
        create_files(dir.path(), before);
        expect_failure(run(tool, dir.path(), {"adir", "keep.rec"}), reported);
        EXPECT_EQ(files_in(dir.path()), before);
    }
}

TEST_P(Frame, DevicesAreNotTheSameFile) {
    const Tool& tool = GetParam();
    harness::TempDir dir;
    expect_success(run(tool, dir.path(), {kNullDevice, kNullDevice}));
    EXPECT_TRUE(files_in(dir.path()).empty());
}

TEST_P(Frame, PipesWorkAsInputAndOutput) {
    SKIP_ON_WINDOWS("there are no /dev/stdin and /dev/stdout");
    const Tool& tool = GetParam();
    struct Case {
        std::string input, output;
    };
    const Case cases[] = {
        {"/dev/stdin", "out.bin"},
        {"in.bin", "/dev/stdout"},
        {"/dev/stdin", "/dev/stdout"},
    };
    // Several blocks, ending inside the skipped records; and more than a pipe
    // holds at once.
    for (std::size_t length : {616u * 3u + 600u, 616u * 120u + 627u}) {
        const Bytes input = sample_bytes(length, static_cast<unsigned>(length));
        const Bytes expected = tool.reference(input);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.input + " -> " + c.output + ", " + std::to_string(length) + " bytes");
            harness::TempDir dir;
            std::optional<Bytes> piped;
            if (c.input == "in.bin")
                harness::write_file(dir / "in.bin", input);
            else
                piped = input;
            const harness::RunResult result = run(tool, dir.path(), {c.input, c.output}, piped);
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(harness::hex(result.err), "");
            if (c.output == "out.bin") {
                EXPECT_SAME_BYTES(harness::read_file(dir / "out.bin"), expected);
                EXPECT_EQ(result.out, "");
            } else {
                EXPECT_SAME_BYTES(result.out, expected);
            }
        }
    }
}

// Input lengths around the amounts that the tools read at once (their chunk
// sizes, whole pattern blocks and whole words): the end of the input then
// falls just before, on and just after a read, inside a record or word and
// inside the skipped records. Pipes must give the same output as files.
TEST_P(Frame, LengthsAroundTheReadSizeConvertLikeAnyOther) {
    const Tool& tool = GetParam();
    const std::size_t block_chunk = lumbrisoke::kPatternConversion.input_chunk;
    const std::size_t word_chunk = dravelot::kProgramConversion.input_chunk;
    const std::size_t lengths[] = {
        block_chunk - 1,   block_chunk,       block_chunk + 10,      block_chunk + 11,
        block_chunk + 539, block_chunk + 600, 2 * block_chunk + 627, word_chunk - 1,
        word_chunk,        word_chunk + 1,    word_chunk + 3,        2 * word_chunk + 1,
    };
    for (std::size_t length : lengths) {
        const Bytes input = sample_bytes(length, static_cast<unsigned>(length));
        const Bytes expected = tool.reference(input);
        SCOPED_TRACE(std::to_string(length) + " bytes");
        const Conversion from_file = convert(tool, input);
        expect_success(from_file.result);
        EXPECT_SAME_BYTES(from_file.output, expected);
        if (harness::kOnWindows)
            continue;  // no /dev/stdin
        harness::TempDir dir;
        const harness::RunResult piped = run(tool, dir.path(), {"/dev/stdin", "out.bin"}, input);
        expect_success(piped);
        EXPECT_SAME_BYTES(harness::read_file(dir / "out.bin"), expected);
    }
}

// A pipe whose writer sends the input in pieces of awkward sizes with pauses
// between them, so that the tool's reads come back with less than they asked.
TEST_P(Frame, PipeDeliveringSmallPiecesGivesTheSameOutput) {
    SKIP_ON_WINDOWS("there are no named pipes");
    const Tool& tool = GetParam();
    const Bytes input = sample_bytes(2 * dravelot::kProgramConversion.input_chunk + 1000, 5);
    harness::TempDir dir;
    harness::RunResult result;
    {
        const harness::SlowPipe pipe(dir / "fifo", input, {1, 10, 11, 77, 538, 616, 4093, 9999});
        result = run(tool, dir.path(), {"fifo", "out.bin"});
    }
    expect_success(result);
    EXPECT_SAME_BYTES(harness::read_file(dir / "out.bin"), tool.reference(input));
}

// A file-size limit makes a write stop part-way, as a full disk does: the
// output keeps exactly the bytes that the system accepted, and nothing
// after, and the failed write is reported like any other (the tool does not
// end by SIGXFSZ, which the child leaves at its default).
TEST_P(Frame, WritePastTheFileSizeLimitIsAWriteFailure) {
    SKIP_ON_WINDOWS("there is no file-size limit");
    const Tool& tool = GetParam();
    const Bytes input =
        sample_bytes(2600 * std::size_t{616}, 3);  // more than 100 KiB of output either way
    const Bytes expected = tool.reference(input);
    harness::TempDir dir;
    harness::write_file(dir / "in.bin", input);
    const std::size_t limit = std::size_t{100} * 1024;
    harness::ChildSetup setup;
    setup.file_size_limit = limit;
    expect_failure(run(tool, dir.path(), {"in.bin", "out.bin"}, std::nullopt, setup),
                   message(kWriteFailure, "out.bin"));
    EXPECT_SAME_BYTES(harness::read_file(dir / "out.bin"),
                      std::optional<Bytes>(expected.substr(0, limit)));
}

// Started with standard input, or all three standard descriptors, closed,
// a converter opens its files on other descriptors and converts normally.
TEST_P(Frame, ClosedStandardDescriptorsChangeNothing) {
    SKIP_ON_WINDOWS("the C runtime keeps descriptors 0 to 2 for the standard streams");
    const Tool& tool = GetParam();
    const Bytes input = sample_bytes(616 * 7 + 13);
    for (const std::vector<int>& closed : {std::vector<int>{0}, std::vector<int>{0, 1, 2}}) {
        SCOPED_TRACE(testing::PrintToString(closed) + " closed");
        harness::TempDir dir;
        harness::write_file(dir / "in.bin", input);
        harness::ChildSetup setup;
        setup.closed_descriptors = closed;
        expect_success(run(tool, dir.path(), {"in.bin", "out.bin"}, std::nullopt, setup));
        EXPECT_SAME_BYTES(harness::read_file(dir / "out.bin"),
                          std::optional<Bytes>(tool.reference(input)));
    }
}

// Started with standard input closed, a converter opens the null device in
// its place and leaves standard output and standard error as they were: its
// output reaches /dev/stdout and its message standard error.
TEST_P(Frame, OnlyStandardInputClosedLeavesOutputAndErrorAlone) {
    SKIP_ON_WINDOWS("the C runtime keeps descriptors 0 to 2 for the standard streams");
    const Tool& tool = GetParam();
    const Bytes input = sample_bytes(616 * 2 + 40);
    harness::TempDir dir;
    harness::write_file(dir / "in.bin", input);
    harness::ChildSetup setup;
    setup.closed_descriptors = {0};
    const harness::RunResult converted =
        run(tool, dir.path(), {"in.bin", "/dev/stdout"}, std::nullopt, setup);
    EXPECT_EQ(converted.status, 0);
    EXPECT_EQ(converted.err, "");
    EXPECT_SAME_BYTES(converted.out, tool.reference(input));
    expect_failure(run(tool, dir.path(), {"missing.bin", "out.bin"}, std::nullopt, setup),
                   message(kOpenFailure, "missing.bin"));
}

// Under a file-size limit and with all three standard descriptors closed,
// a write past the limit still fails as a write (status 255, the output cut
// at the limit) and does not end the converter by SIGXFSZ.
TEST_P(Frame, FileSizeLimitWithClosedDescriptorsIsAWriteFailure) {
    SKIP_ON_WINDOWS("there is no file-size limit");
    const Tool& tool = GetParam();
    const Bytes input = sample_bytes(2600 * std::size_t{616}, 3);
    harness::TempDir dir;
    harness::write_file(dir / "in.bin", input);
    const std::size_t limit = std::size_t{100} * 1024;
    harness::ChildSetup setup;
    setup.closed_descriptors = {0, 1, 2};
    setup.file_size_limit = limit;
    const harness::RunResult result =
        run(tool, dir.path(), {"in.bin", "out.bin"}, std::nullopt, setup);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.err, "");
    EXPECT_SAME_BYTES(harness::read_file(dir / "out.bin"),
                      std::optional<Bytes>(tool.reference(input).substr(0, limit)));
}

// A new output gets the mode that fopen gives a new file: readable and
// writable by all, less the process's mask (the bits themselves, since the
// tests may run as root, whom no mode keeps out).
TEST_P(Frame, NewOutputIsReadableAndWritableLessTheMask) {
    SKIP_ON_WINDOWS("there is no file mode creation mask");
    const Tool& tool = GetParam();
    for (const harness::MaskedMode& c : harness::kNewFileModes) {
        SCOPED_TRACE(c.mask);
        harness::TempDir dir;
        harness::write_file(dir / "in.bin", sample_bytes(700));
        harness::ChildSetup setup;
        setup.file_mode_mask = c.mask;
        expect_success(run(tool, dir.path(), {"in.bin", "out.bin"}, std::nullopt, setup));
        EXPECT_EQ(fs::status(dir / "out.bin").permissions() & fs::perms::mask, c.mode);
    }
}

// With standard input and standard error closed, the output must not become
// standard error: a read that fails after the first chunk leaves a correct
// prefix of the output, with no message in it. The same failure with
// standard error open shows that the failure happens.
TEST_P(Frame, MessageNeverLandsInTheOutputWhenStandardErrorIsClosed) {
    if (!harness::read_failures_injectable())
        GTEST_SKIP() << "no read failure can be injected here (Linux x86-64, no emulator)";
    const Tool& tool = GetParam();
    const Bytes input = sample_bytes(3 * tool.read_size + 100);
    const Bytes expected = tool.reference(input);
    harness::TempDir dir;
    harness::write_file(dir / "in.bin", input);
    harness::ChildSetup setup;
    // The first chunk's read asks for one byte less (the byte read to see
    // that the input can be read was put back), so the second chunk fails.
    setup.failing_read_size = tool.read_size;
    expect_failure(run(tool, dir.path(), {"in.bin", "out.bin"}, std::nullopt, setup),
                   message(kReadFailure, "in.bin"));
    const std::optional<Bytes> reported = harness::read_file(dir / "out.bin");

    setup.closed_descriptors = {0, 2};
    const harness::RunResult silent =
        run(tool, dir.path(), {"in.bin", "out.bin"}, std::nullopt, setup);
    EXPECT_EQ(silent.status, 255);
    EXPECT_EQ(silent.out, "");
    const std::optional<Bytes> output = harness::read_file(dir / "out.bin");
    ASSERT_TRUE(output && reported);
    EXPECT_SAME_BYTES(*output, *reported);
    EXPECT_SAME_BYTES(*output, expected.substr(0, output->size()));
    EXPECT_LT(output->size(), expected.size());
}

// Another process replaces the output path, again and again, by a symbolic
// link to the input and back by a plain file. Whichever the tool meets when
// it opens the output, the input keeps its bytes: the tool converts into a
// plain file or refuses the input's own file.
TEST_P(Frame, OutputSwappedForALinkToTheInputNeverEmptiesIt) {
    SKIP_ON_WINDOWS("symbolic links need privileges");
    const Tool& tool = GetParam();
    const Bytes input = sample_bytes(616 * 4 + 5);
    harness::TempDir dir;
    harness::write_file(dir / "in.bin", input);
    const harness::PathSwapper swapper(dir / "out.bin", "in.bin");
    // Bounded: a few hundred runs natively, fewer under an emulator.
    const int runs = harness::launcher() == nullptr ? 300 : 60;
    int converted = 0;
    int refused = 0;
    for (int i = 0; i < runs; ++i) {
        const harness::RunResult result = run(tool, dir.path(), {"in.bin", "out.bin"});
        const bool intact = harness::read_file(dir / "in.bin") == std::optional<Bytes>(input);
        EXPECT_TRUE(intact) << "the input was changed in run " << i;
        if (result.status == 0) {
            EXPECT_EQ(result.err, "");
            ++converted;
        } else {
            EXPECT_EQ(harness::hex(result.err), harness::hex(message(kSameFile, "out.bin")));
            ++refused;
        }
        if (!intact)
            break;
    }
    std::printf("%d runs converted, %d refused the input's own file\n", converted, refused);
}

// The frame's buffers are static and filled only as far as a run needs them,
// so the smaller input is already large enough to fill them all: 32 MiB make
// more than the 1 MiB of output that the frame gathers, also at
// lumbrisoke's ratio of 49 to 616.
TEST_P(Frame, PeakMemoryDoesNotGrowWithTheInput) {
    const Tool& tool = GetParam();
    harness::TempDir dir;
    harness::write_file(dir / "small.bin", "");
    harness::write_file(dir / "big.bin", "");
    fs::resize_file(dir / "small.bin", 32u << 20);  // sparse: no disk space used
    fs::resize_file(dir / "big.bin", 256u << 20);
    static_assert(lumbrisoke::packed_length(32u << 20) > 2 * converters::kOutputBufferSize);

    const harness::RunResult small = run(tool, dir.path(), {"small.bin", kNullDevice});
    const harness::RunResult big = run(tool, dir.path(), {"big.bin", kNullDevice});
    expect_success(small);
    expect_success(big);
    if (small.max_rss_kib < 0 || big.max_rss_kib < 0)
        GTEST_SKIP() << "the system did not report the peak memory of a run";
    // Under an emulator the peak is the emulator's, whose translated code
    // grows with the paths that the big input reaches (whole reads, a page
    // wrap): up to about 400 KiB more. Under AddressSanitizer the runtime's
    // own memory differs from run to run by a few hundred KiB either way. A
    // tool holding its input or output would still be off by megabytes.
    const long slack_kib =
        harness::launcher() == nullptr && !harness::kAddressSanitizer ? 256 : 1024;
    EXPECT_NEAR(big.max_rss_kib, small.max_rss_kib, slack_kib);
}

// ---- lumbrisoke ------------------------------------------------------------

// Input length and the output length it must give.
struct SizeCase {
    std::size_t input, output;
};

void expect_output_sizes(const Tool& tool, std::initializer_list<SizeCase> cases) {
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.input);
        const Bytes input = sample_bytes(c.input, static_cast<unsigned>(c.input));
        const Conversion conversion = convert(tool, input);
        expect_success(conversion.result);
        ASSERT_TRUE(conversion.output);
        EXPECT_EQ(conversion.output->size(), c.output);
        EXPECT_SAME_BYTES(*conversion.output, tool.reference(input));
    }
}

// The output's length where the input ends: empty (a new, empty output),
// short of a record, after the packed records of a block, just past its
// skipped ones, and past a second block. The kernel's own tests take every
// length.
TEST(Lumbrisoke, OutputSizeAtRecordAndBlockBoundaries) {
    expect_output_sizes(kLumbrisoke, {
                                         {0, 0},
                                         {10, 0},
                                         {11, 1},
                                         {539, 49},
                                         {616, 49},
                                         {627, 50},
                                         {1243, 99},
                                     });
}

// Each packed record's byte at its place: records 0 and 48 of the first
// block, none for its seven skipped records (all dots set), record 0 of the
// second block next, and nothing for a partial record at the end.
TEST(Lumbrisoke, PacksEachRecordAtItsPlace) {
    const auto record = [](std::initializer_list<int> values) {
        return harness::bytes(values);
    };
    Bytes input = record({0xAA, 0xBB, 0xCC, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF});
    input += Bytes(std::size_t{47} * 11, '\0');
    input += record({0x00, 0x00, 0x00, 0x30, 0x00, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00});
    input += Bytes(std::size_t{7} * 11, '\xFF');
    input += record({0xFF, 0xFF, 0xFF, 0x01, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00});
    input += Bytes(10, '\xFF');
    const Conversion conversion = convert(kLumbrisoke, input);
    expect_success(conversion.result);
    EXPECT_SAME_BYTES(conversion.output,
                      std::optional<Bytes>("\x81" + Bytes(47, '\0') + "\xA0\xA0"));
}

TEST(Lumbrisoke, SkippedRecordsNeverInfluenceTheOutput) {
    const Bytes base = sample_bytes(616 * 3 + 300);
    std::optional<Bytes> first;
    for (int fill : {0x00, 0xFF, -1}) {
        SCOPED_TRACE(fill);
        Bytes input = base;
        const Bytes noise = sample_bytes(input.size(), 99);
        for (std::size_t i = 0; i < input.size(); ++i)
            if (i % 616 >= 539)
                input[i] = fill < 0 ? noise[i] : static_cast<char>(fill);
        const Conversion conversion = convert(kLumbrisoke, input);
        expect_success(conversion.result);
        ASSERT_TRUE(conversion.output);
        if (!first)
            first = conversion.output;
        EXPECT_SAME_BYTES(*conversion.output, *first);
    }
    EXPECT_EQ(first->size(), 3u * 49u + 27u);
}

// ---- dravelot --------------------------------------------------------------

// The output's length where the input ends: empty, short of a word, inside
// one, at the end of the first page and past it.
TEST(Dravelot, OutputSizeAtWordAndPageBoundaries) {
    expect_output_sizes(kDravelot, {
                                       {0, 0},
                                       {1, 0},
                                       {3, 4},
                                       {254, 508},
                                       {257, 512},
                                   });
}

// The address bytes of record n (counting from 0) of a program record file.
std::string address_bytes(const Bytes& records, std::size_t n) {
    return harness::hex(records.substr(n * 4, 2));
}

// Each word after its address, both low byte first, and the addresses where
// the pages start: after the last step of the one before.
TEST(Dravelot, PairsEachWordWithItsAddressAcrossPages) {
    const Bytes input =
        harness::bytes({0x12, 0x34, 0x56, 0x78}) + sample_bytes(std::size_t{253} * 2);
    const Conversion conversion = convert(kDravelot, input);
    expect_success(conversion.result);
    ASSERT_TRUE(conversion.output);
    ASSERT_EQ(conversion.output->size(), 255u * 4u);
    EXPECT_EQ(harness::hex(conversion.output->substr(0, 8)), "00 00 34 12 01 00 78 56");
    EXPECT_EQ(address_bytes(*conversion.output, 2), "03 00");    // third word
    EXPECT_EQ(address_bytes(*conversion.output, 126), "40 00");  // last of page 0
    EXPECT_EQ(address_bytes(*conversion.output, 127), "80 00");  // page 1, step 0
    EXPECT_EQ(address_bytes(*conversion.output, 254), "00 01");  // page 2, step 0
}

TEST(Dravelot, AddressesWrapAfter256PagesAndNeverRepeatWithinACycle) {
    const std::size_t cycle = std::size_t{256} * 127;
    const Bytes input = sample_bytes((cycle + 200) * 2, 7);
    const Conversion conversion = convert(kDravelot, input);
    expect_success(conversion.result);
    ASSERT_TRUE(conversion.output);
    const Bytes& records = *conversion.output;
    ASSERT_EQ(records.size(), (cycle + 200) * 4);
    EXPECT_SAME_BYTES(records, harness::reference_records(input));

    EXPECT_EQ(address_bytes(records, cycle - 1), "C0 7F");  // last word of page 255
    EXPECT_EQ(address_bytes(records, cycle), "00 00");
    std::set<std::string> addresses;
    for (std::size_t n = 0; n < cycle; ++n)
        addresses.insert(records.substr(n * 4, 2));
    EXPECT_EQ(addresses.size(), cycle);
    for (std::size_t n = 0; n < 200; ++n)
        ASSERT_EQ(address_bytes(records, cycle + n), address_bytes(records, n)) << "word " << n;
}

}  // namespace

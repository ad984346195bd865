// SPDX-License-Identifier: MIT
// The frame's decisions and the failure paths that real files seldom reach:
// the identity comparison over a table of file identities, the opening of an
// output against its input on real files, and whole runs of the frame over
// scripted streams whose reads, writes or close fail.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "converter_frame.hpp"
#include "expected_messages.hpp"
#include "file_info.hpp"
#include "harness.hpp"
#include "pattern_conversion.hpp"
#include "program_conversion.hpp"
#include "safe_output.hpp"
#include "scripted_stream.hpp"
#include "streams.hpp"
#include "system_helpers.hpp"

namespace {

using namespace converters;
using harness::Bytes;
using platform::FileInfo;
using platform::FileKind;
using platform::OutputOpening;
using platform::OutputVerdict;

constexpr FileInfo kInput{7, 1234, FileKind::regular, 100};

using harness::kNullDevice;

// Both conversions, for the cases that hold for each.
struct NamedConversion {
    const char* name;
    const Conversion* conversion;
};
const NamedConversion kConversions[] = {
    {"lumbrisoke", &lumbrisoke::kPatternConversion},
    {"dravelot", &dravelot::kProgramConversion},
};

// The frame sizes its room for one chunk's output by output_chunk; it must be
// what the whole-output length gives for one chunk of input, or a chunk
// overruns the gathered output.
TEST(Conversion, ChunkSizesAgreeWithTheWholeOutputLength) {
    for (const NamedConversion& c : kConversions) {
        EXPECT_EQ(c.conversion->output_chunk,
                  c.conversion->output_length(c.conversion->input_chunk))
            << c.name;
    }
}

TEST(SameRegularFile, SameNumberOnTheSameDeviceOnly) {
    struct Case {
        const char* what;
        FileInfo output;
        bool same;
    };
    const Case cases[] = {
        {"same device and number", {7, 1234, FileKind::regular, 0}, true},
        {"same number on another device", {8, 1234, FileKind::regular, 100}, false},
        {"another number on the same device", {7, 1235, FileKind::regular, 100}, false},
        {"a device file with the same numbers", {7, 1234, FileKind::other, 0}, false},
        {"numbers beyond 32 bits",
         {7, 1234 + (std::uint64_t{1} << 32), FileKind::regular, 100},
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(same_regular_file(kInput, c.output), c.same) << c.what;
        EXPECT_EQ(same_regular_file(c.output, kInput), c.same) << c.what << ", swapped";
    }
    const FileInfo device{7, 1234, FileKind::other, 0};
    EXPECT_FALSE(same_regular_file(device, device)) << "/dev/null as both paths";
}

TEST(JudgeOutput, RefusesWhatMightBeTheInput) {
    struct Case {
        const char* what;
        std::optional<FileInfo> input;
        std::optional<FileInfo> output;
        OutputVerdict verdict;
    };
    const FileInfo other_file{7, 99, FileKind::regular, 0};
    const FileInfo device{7, 1234, FileKind::other, 0};
    const Case cases[] = {
        {"another file", kInput, other_file, OutputVerdict::open},
        {"the input's file", kInput, kInput, OutputVerdict::same_file},
        {"a device", kInput, device, OutputVerdict::open},
        {"an output that cannot be examined", kInput, std::nullopt, OutputVerdict::cannot_compare},
        {"an unidentified input, a regular output", std::nullopt, other_file,
         OutputVerdict::cannot_compare},
        {"an unidentified input, a device output", std::nullopt, device, OutputVerdict::open},
        {"neither identified", std::nullopt, std::nullopt, OutputVerdict::cannot_compare},
    };
    for (const Case& c : cases)
        EXPECT_EQ(judge_output(c.input, c.output), c.verdict) << c.what;
}

// One look tells a regular file's identity and length, the same through a
// stream and through its path; a device is another kind; a path that names
// nothing tells nothing.
TEST(ExamineFiles, StreamAndPathAgree) {
    harness::TempDir dir;
    harness::write_file(dir / "in.bin", harness::sample_bytes(1234));
    const std::string file = (dir / "in.bin").string();
    const std::optional<FileInfo> by_path = platform::examine_path(file.c_str());
    std::FILE* open = std::fopen(file.c_str(), "rb");
    ASSERT_NE(open, nullptr);
    const std::optional<FileInfo> by_stream = platform::examine_stream(open);
    std::fclose(open);
    ASSERT_TRUE(by_path && by_stream);
    EXPECT_EQ(by_stream->kind, FileKind::regular);
    EXPECT_EQ(by_stream->length, 1234u);
    EXPECT_EQ(by_path->length, 1234u);
    EXPECT_TRUE(same_regular_file(*by_stream, *by_path));

    std::FILE* device = std::fopen(kNullDevice, "rb");
    ASSERT_NE(device, nullptr);
    const std::optional<FileInfo> null_device = platform::examine_stream(device);
    std::fclose(device);
    ASSERT_TRUE(null_device);
    EXPECT_EQ(null_device->kind, FileKind::other);

    EXPECT_FALSE(platform::examine_path((dir / "missing.bin").string().c_str()));
    EXPECT_FALSE(platform::examine_path(""));
}

// ---- an output opened against its input ------------------------------------

// The output opened against in.bin in a fresh folder: what it gave, and the
// bytes left at the output path (unless it failed) and in the input once the
// stream (if any) took "new" and was closed.
struct Opening {
    OutputOpening opening;
    FileKind kind;
    std::optional<Bytes> output;
    std::optional<Bytes> input;
};
using MakeOutput = void (*)(const harness::TempDir& dir);

Opening open_against_input(const std::string& output_name, MakeOutput make) {
    harness::TempDir dir;
    harness::write_file(dir / "in.bin", "input bytes");
    make(dir);
    std::FILE* input = std::fopen((dir / "in.bin").string().c_str(), "rb");
    EXPECT_NE(input, nullptr);
    const std::string output_path =
        output_name.front() == '/' ? output_name : (dir / output_name).string();
    const platform::OpenedOutput output =
        platform::open_output_against(output_path.c_str(), platform::examine_stream(input));
    std::fclose(input);
    EXPECT_EQ(output.stream != nullptr, output.opening == OutputOpening::opened);
    if (output.stream != nullptr) {
        std::fputs("new", output.stream);
        EXPECT_EQ(std::fclose(output.stream), 0);
    }
    const bool failed = output.opening == OutputOpening::failed;
    return {output.opening, output.file.kind,
            failed ? std::nullopt : harness::read_file(output_path),
            harness::read_file(dir / "in.bin")};
}

TEST(OpenOutputAgainst, EmptiesOnlyAFileThatIsNotTheInput) {
    struct Case {
        const char* what;
        std::string output;
        MakeOutput make;
        OutputOpening opening;
        std::optional<Bytes> output_after;
    };
    const Bytes input = "input bytes";
    std::vector<Case> cases = {
        {"a new file", "out.bin", [](const harness::TempDir&) {}, OutputOpening::opened, "new"},
        {"an older, longer file", "out.bin",
         [](const harness::TempDir& dir) { harness::write_file(dir / "out.bin", "old contents"); },
         OutputOpening::opened, "new"},
        {"the input itself", "in.bin", [](const harness::TempDir&) {}, OutputOpening::same_file,
         input},
        {"a hard link to the input", "link.bin",
         [](const harness::TempDir& dir) {
             std::filesystem::create_hard_link(dir / "in.bin", dir / "link.bin");
         },
         OutputOpening::same_file, input},
        {"a folder", "adir",
         [](const harness::TempDir& dir) { std::filesystem::create_directory(dir / "adir"); },
         OutputOpening::failed, std::nullopt},
        {"in a folder that does not exist", "nodir/out.bin", [](const harness::TempDir&) {},
         OutputOpening::failed, std::nullopt},
    };
    if (!harness::kOnWindows)  // where symbolic links need privileges
        cases.push_back({"a symbolic link to the input", "link.bin",
                         [](const harness::TempDir& dir) {
                             std::filesystem::create_symlink("in.bin", dir / "link.bin");
                         },
                         OutputOpening::same_file, input});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Opening got = open_against_input(c.output, c.make);
        EXPECT_EQ(got.opening, c.opening);
        EXPECT_SAME_BYTES(got.input, std::optional<Bytes>(input));
        if (c.opening != OutputOpening::failed) {
            EXPECT_SAME_BYTES(got.output, c.output_after);
        }
        if (c.opening == OutputOpening::opened) {
            EXPECT_EQ(got.kind, FileKind::regular);
        }
    }
}

TEST(OpenOutputAgainst, ADeviceIsOpenedAndNotTheInput) {
    const Opening got = open_against_input(kNullDevice, [](const harness::TempDir&) {});
    EXPECT_EQ(got.opening, OutputOpening::opened);
    EXPECT_EQ(got.kind, FileKind::other);
}

// ---- finishing an output -----------------------------------------------------

// What is still buffered is written at the finish; the first failure gives
// its error number, EIO where the system gave none (a failed write seen only
// in the stream's error mark), and the stream is closed whatever happens.
TEST(FinishOutput, FlushesClosesAndGivesTheFirstErrorNumber) {
    SKIP_WITHOUT_SCRIPTED_STREAMS();
    struct Case {
        const char* what;
        harness::StreamScript script;
        bool failed_before;  // a write failed before, and nothing is buffered
        int error;
        Bytes written;
    };
    const Case cases[] = {
        {"the buffer's write and the close succeed", {false, false}, false, 0, "data"},
        {"the buffer's write fails", {true, false}, false, ENOSPC, ""},
        {"only the close fails", {false, true}, false, EIO, "data"},
        {"the write fails, then the close", {true, true}, false, ENOSPC, ""},
        {"a write failed before", {true, false}, true, EIO, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes written;
        std::FILE* stream = harness::open_scripted_stream(c.script, &written);
        ASSERT_NE(stream, nullptr);
        if (c.failed_before) {
            std::setvbuf(stream, nullptr, _IONBF, 0);
            EXPECT_NE(std::fwrite("data", 1, 4, stream), 4u);
        } else {
            ASSERT_EQ(std::fwrite("data", 1, 4, stream), 4u);  // buffered
        }
        EXPECT_EQ(platform::finish_output(stream), c.error);
        EXPECT_SAME_BYTES(written, c.written);
    }
}

// ---- whole runs of the frame ------------------------------------------------

// A stream for the frame: unbuffered, as the tools' own.
std::FILE* unbuffered(std::FILE* stream) {
    if (stream != nullptr)
        std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

struct FrameRun {
    int status = 0;
    Bytes diagnostics;
};

// convert_stream over `input` (then a read error where `input_fails`) into a
// stream scripted by `script`, with dravelot's conversion; what the output
// took lands in `written`.
FrameRun convert_scripted(const Bytes& input, bool input_fails, const harness::StreamScript& script,
                          Bytes& written) {
    const harness::CapturedStream diagnostics;
    std::FILE* in = unbuffered(harness::open_scripted_input(input, input_fails));
    std::FILE* out = unbuffered(harness::open_scripted_stream(script, &written));
    EXPECT_TRUE(in && out);
    const int status = convert_stream({in, "in.bin"}, {out, "out.bin"},
                                      dravelot::kProgramConversion, diagnostics.get());
    return {status, diagnostics.contents()};
}

TEST(ConvertStream, FailureAtTheCloseIsReportedOnceWithTheOutputName) {
    SKIP_WITHOUT_SCRIPTED_STREAMS();
    const Bytes words = harness::bytes({0x12, 0x34, 0x56, 0x78});
    const Bytes records = harness::bytes({0x00, 0x00, 0x34, 0x12, 0x01, 0x00, 0x78, 0x56});
    struct Case {
        const char* what;
        harness::StreamScript script;
        bool reported;
        int status;
        Bytes written;
    };
    const Case cases[] = {
        {"every write and the close succeed", {false, false}, false, 0, records},
        {"only the close fails", {false, true}, true, -1, records},
        {"the write fails, and the close", {true, true}, true, -1, ""},
        {"the write fails, the close succeeds", {true, false}, true, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes written;
        const FrameRun run = convert_scripted(words, false, c.script, written);
        EXPECT_EQ(run.status, c.status);
        EXPECT_SAME_BYTES(run.diagnostics,
                          c.reported ? expected::message(expected::kWriteFailure, "out.bin") : "");
        EXPECT_SAME_BYTES(written, c.written);
    }
}

// dravelot's output of `words` whole words and a trailing odd byte, through
// the frame from a whole scripted input: what the failing runs below must
// keep a prefix of.
struct Sample {
    Bytes input;
    Bytes output;
};
Sample converted_sample(std::size_t words) {
    Sample sample{harness::sample_bytes(2 * words + 1, static_cast<unsigned>(words)), {}};
    EXPECT_EQ(convert_scripted(sample.input, false, {}, sample.output).status, 0);
    EXPECT_EQ(sample.output.size(), 4 * words);
    return sample;
}

// The words that make more than one chunk of output but less than the frame
// gathers before it writes, and the words that make more than that.
constexpr std::size_t kWordsInOneChunk = dravelot::kProgramConversion.input_chunk / 2;
constexpr std::size_t kWordsInOneWrite = kOutputBufferSize / 4;
static_assert(kWordsInOneChunk < kWordsInOneWrite, "several chunks go out in one write");

// A read that fails part-way is reported with the input name, and the output
// keeps what was converted before it: also what was gathered but not written
// yet. The end of the input is no failure.
TEST(ConvertStream, ReadFailingPartWayKeepsWhatWasConverted) {
    SKIP_WITHOUT_SCRIPTED_STREAMS();
    for (const std::size_t words :
         {kWordsInOneChunk + 3, kWordsInOneWrite + kWordsInOneChunk + 3}) {
        const Sample sample = converted_sample(words);
        for (const bool fails : {true, false}) {
            SCOPED_TRACE(std::to_string(words) + " words, " +
                         (fails ? "the read fails after them" : "the input ends"));
            Bytes written;
            const FrameRun run = convert_scripted(sample.input, fails, {}, written);
            EXPECT_EQ(run.status, fails ? -1 : 0);
            EXPECT_SAME_BYTES(run.diagnostics,
                              fails ? expected::message(expected::kReadFailure, "in.bin") : "");
            EXPECT_SAME_BYTES(written, sample.output);
        }
    }
}

// A write that stops part-way through the gathered output, at its first
// byte, inside it, at the end of one write or inside the next: the output
// keeps exactly the bytes taken, nothing more is tried, and the write
// failure is reported, also when a read failure comes after the converted
// output (what was converted before it is written first, and fails first).
TEST(ConvertStream, WriteStoppingPartWayKeepsWhatWasTaken) {
    SKIP_WITHOUT_SCRIPTED_STREAMS();
    const Sample sample = converted_sample(2 * kWordsInOneWrite + 5);
    const std::size_t accepts[] = {0, 1000, kOutputBufferSize, kOutputBufferSize + 4004,
                                   sample.output.size() - 1};
    for (const std::size_t accepted : accepts) {
        for (const bool read_fails : {false, true}) {
            SCOPED_TRACE(std::to_string(accepted) + " bytes taken" +
                         (read_fails ? ", then a read failure" : ""));
            harness::StreamScript script;
            script.accepts = accepted;
            Bytes written;
            const FrameRun run = convert_scripted(sample.input, read_fails, script, written);
            EXPECT_EQ(run.status, -1);
            EXPECT_SAME_BYTES(run.diagnostics,
                              expected::message(expected::kWriteFailure, "out.bin"));
            EXPECT_SAME_BYTES(written, sample.output.substr(0, accepted));
        }
    }
}

// run_converter over real paths with `args` after the program name; every
// message goes to the stream it was given.
FrameRun run_frame(const std::vector<std::string>& args,
                   const Conversion& conversion = dravelot::kProgramConversion) {
    std::vector<std::string> texts = {"converter"};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    const harness::CapturedStream diagnostics;
    const int status = run_converter(static_cast<int>(texts.size()), argv.data(), "usage\n",
                                     conversion, diagnostics.get());
    return {status, diagnostics.contents()};
}

TEST(RunConverter, MessagesReachTheDiagnosticsStreamItWasGiven) {
    harness::TempDir dir;
    const std::string missing = (dir / "missing.bin").string();
    const std::string output = (dir / "out.bin").string();
    struct Case {
        std::vector<std::string> args;
        Bytes reported;
    };
    const Case cases[] = {
        {{missing}, "usage\n"},
        {{missing, output, output}, "usage\n"},
        {{missing, output}, expected::message(expected::kOpenFailure, missing)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const FrameRun run = run_frame(c.args);
        EXPECT_EQ(run.status, -1);
        EXPECT_SAME_BYTES(run.diagnostics, c.reported);
    }
    EXPECT_FALSE(harness::read_file(output));
}

TEST(RunConverter, DirectoryIsRefusedBeforeTheOutputIsOpened) {
    harness::TempDir dir;
    std::filesystem::create_directory(dir / "adir");
    const std::string input_path = (dir / "adir").string();
    const FrameRun run = run_frame({input_path, (dir / "out.bin").string()});
    EXPECT_EQ(run.status, -1);
    // Windows does not open a directory as a file at all.
    const Bytes reported = expected::message(
        harness::kOnWindows ? expected::kOpenFailure : expected::kReadFailure, input_path);
    EXPECT_SAME_BYTES(run.diagnostics, reported);
    EXPECT_FALSE(harness::read_file(dir / "out.bin"));
}

// A tool started with standard input closed opens its input on descriptor
// 0, which is a file like any other.
TEST(RunConverter, InputOnDescriptorZeroConvertsNormally) {
    SKIP_ON_WINDOWS("the C runtime keeps descriptors 0 to 2 for the standard streams");
    harness::TempDir dir;
    const Bytes words = harness::bytes({0x12, 0x34, 0x56, 0x78});
    harness::write_file(dir / "in.bin", words);
    std::string input = (dir / "in.bin").string();
    std::string output = (dir / "out.bin").string();
    const harness::CapturedStream diagnostics;  // before descriptor 0 is free
    int status = 0;
    {
        // The frame closes the input again; standard input comes back after.
        const harness::ClosedDescriptor closed(0);
        std::string program = "converter";
        char* argv[] = {program.data(), input.data(), output.data(), nullptr};
        status = run_converter(3, argv, "usage\n", dravelot::kProgramConversion, diagnostics.get());
    }
    EXPECT_EQ(status, 0);
    EXPECT_SAME_BYTES(diagnostics.contents(), "");
    EXPECT_SAME_BYTES(
        harness::read_file(output),
        std::optional<Bytes>(harness::bytes({0x00, 0x00, 0x34, 0x12, 0x01, 0x00, 0x78, 0x56})));
}

// ---- room for the output ------------------------------------------------------

// The whole-output length is reserved between two regular files only.
TEST(OutputToReserve, TheWholeOutputsLengthBetweenRegularFiles) {
    struct Case {
        const char* converter;
        const Conversion* conversion;
        std::uint64_t input_length;
        std::optional<std::uint64_t> reserved;
    };
    const Case cases[] = {
        {"dravelot", &dravelot::kProgramConversion, 0, 0},
        {"dravelot", &dravelot::kProgramConversion, 1, 0},
        {"dravelot", &dravelot::kProgramConversion, 601, 1200},
        {"lumbrisoke", &lumbrisoke::kPatternConversion, 0, 0},
        {"lumbrisoke", &lumbrisoke::kPatternConversion, 616 * 3 + 600, 49 * 3 + 49},
        {"lumbrisoke", &lumbrisoke::kPatternConversion, 616 * 3 + 32, 49 * 3 + 2},
    };
    const FileInfo regular_output{7, 2, FileKind::regular, 5000};
    const FileInfo device{7, 3, FileKind::other, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.converter) + ", " + std::to_string(c.input_length) + " bytes");
        const FileInfo input{7, 1, FileKind::regular, c.input_length};
        EXPECT_EQ(output_to_reserve(input, regular_output, *c.conversion), c.reserved);
        EXPECT_EQ(output_to_reserve(input, device, *c.conversion), std::nullopt);
        EXPECT_EQ(output_to_reserve({7, 1, FileKind::other, c.input_length}, regular_output,
                                    *c.conversion),
                  std::nullopt);
    }
}

// The reservation takes room on the disk and leaves the length alone, so
// that a run that ends early leaves no padding behind.
TEST(ReserveOutputSpace, TakesRoomAndKeepsTheLength) {
    harness::TempDir dir;
    const std::string path = (dir / "out.bin").string();
    std::FILE* output = std::fopen(path.c_str(), "wb");
    ASSERT_NE(output, nullptr);
    const std::uint64_t length = std::uint64_t{1} << 20;
    const bool reserved = platform::reserve_space(output, length);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    const std::optional<std::uint64_t> allocated = harness::allocated_bytes(path);
    if (reserved) {
        ASSERT_TRUE(allocated);
        EXPECT_GE(*allocated, length);
    }
    ASSERT_EQ(std::fwrite("data", 1, 4, output), 4u);
    ASSERT_EQ(std::fclose(output), 0);
    EXPECT_EQ(harness::read_file(path), Bytes("data"));
    if (!harness::kOnLinux) {
        EXPECT_FALSE(reserved) << "only Linux reserves room";
    } else if (!reserved) {
        GTEST_SKIP() << "this file system reserves no room ahead";
    }
}

}  // namespace

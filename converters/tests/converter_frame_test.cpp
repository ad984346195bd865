// SPDX-License-Identifier: MIT
// The frame's decisions and the failure paths that real files seldom reach:
// the identity comparison over a table of file identities, and whole runs of
// the frame through its seam, with an output stream whose close fails and an
// output path that cannot be examined.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "converter_frame.hpp"
#include "expected_messages.hpp"
#include "harness.hpp"
#include "output_space.hpp"
#include "pattern_packing.hpp"
#include "program_addressing.hpp"
#include "same_file.hpp"
#include "scripted_stream.hpp"

namespace {

using namespace converters;
using harness::Bytes;

constexpr FileIdentity kInput{7, 1234, FileKind::regular};

#ifdef _WIN32
constexpr const char* kNullDevice = "NUL";
#else
constexpr const char* kNullDevice = "/dev/null";
#endif

TEST(SameRegularFile, SameNumberOnTheSameDeviceOnly) {
    struct Case {
        const char* what;
        FileIdentity output;
        bool same;
    };
    const Case cases[] = {
        {"same device and number", {7, 1234, FileKind::regular}, true},
        {"same number on another device", {8, 1234, FileKind::regular}, false},
        {"another number on the same device", {7, 1235, FileKind::regular}, false},
        {"a device file with the same numbers", {7, 1234, FileKind::other}, false},
        {"numbers beyond 32 bits", {7, 1234 + (std::uint64_t{1} << 32), FileKind::regular}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(same_regular_file(kInput, c.output), c.same) << c.what;
        EXPECT_EQ(same_regular_file(c.output, kInput), c.same) << c.what << ", swapped";
    }
    const FileIdentity device{7, 1234, FileKind::other};
    EXPECT_FALSE(same_regular_file(device, device)) << "/dev/null as both paths";
}

TEST(JudgeOutput, RefusesWhatMightBeTheInput) {
    struct Case {
        const char* what;
        std::optional<FileIdentity> input;
        OutputPath output;
        OutputVerdict verdict;
    };
    const Case cases[] = {
        {"no file at the output", kInput, {PathState::absent, {}}, OutputVerdict::open},
        {"another file",
         kInput,
         {PathState::present, {7, 99, FileKind::regular}},
         OutputVerdict::open},
        {"the input's file", kInput, {PathState::present, kInput}, OutputVerdict::same_file},
        {"its number on another device",
         kInput,
         {PathState::present, {8, 1234, FileKind::regular}},
         OutputVerdict::open},
        {"a device", kInput, {PathState::present, {7, 1234, FileKind::other}}, OutputVerdict::open},
        {"an output that cannot be examined",
         kInput,
         {PathState::unknown, {}},
         OutputVerdict::cannot_compare},
        {"an unidentified input, no output",
         std::nullopt,
         {PathState::absent, {}},
         OutputVerdict::open},
        {"an unidentified input, a regular output",
         std::nullopt,
         {PathState::present, {7, 99, FileKind::regular}},
         OutputVerdict::cannot_compare},
        {"an unidentified input, a device output",
         std::nullopt,
         {PathState::present, {7, 99, FileKind::other}},
         OutputVerdict::open},
        {"an unidentified input, an output that cannot be examined",
         std::nullopt,
         {PathState::unknown, {}},
         OutputVerdict::cannot_compare},
    };
    for (const Case& c : cases)
        EXPECT_EQ(judge_output(c.input, c.output), c.verdict) << c.what;
}

// What the system tells about paths: only a path that names nothing is
// "absent"; one that cannot be examined is "unknown", never "absent".
TEST(IdentifyPath, TellsAbsentFromUnknown) {
    harness::TempDir dir;
    harness::write_file(dir / "in.bin", "data");
    const std::string file = (dir / "in.bin").string();
    const OutputPath found = identify_path(file.c_str());
    ASSERT_EQ(found.state, PathState::present);
    EXPECT_EQ(found.identity.kind, FileKind::regular);
    std::FILE* open = std::fopen(file.c_str(), "rb");
    ASSERT_NE(open, nullptr);
    const std::optional<FileIdentity> opened = identify_stream(open);
    std::fclose(open);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(same_regular_file(*opened, found.identity));

    EXPECT_EQ(identify_path((dir / "missing.bin").string().c_str()).state, PathState::absent);
    EXPECT_EQ(identify_path((dir / "nodir" / "out.bin").string().c_str()).state, PathState::absent);
    EXPECT_EQ(identify_path("").state, PathState::absent);
#ifndef _WIN32
    const OutputPath device = identify_path("/dev/null");
    EXPECT_EQ(device.state, PathState::present);
    EXPECT_EQ(device.identity.kind, FileKind::other);
    std::filesystem::create_symlink("loop", dir / "loop");
    const std::string cases[] = {
        file + "/out.bin",                        // a file where a folder should be
        (dir / "loop").string(),                  // a link to itself
        (dir / std::string(5000, 'n')).string(),  // a name too long to look up
    };
    for (const std::string& path : cases)
        EXPECT_EQ(identify_path(path.c_str()).state, PathState::unknown) << path.substr(0, 80);
#endif
}

// ---- whole runs through the frame's seam -----------------------------------

// What the seam below hands to the frame, and what it saw; one run at a time.
struct ScriptedSystem {
    std::optional<Bytes> input;                   // the input stream's bytes
    bool input_fails = false;                     // after them, a read error
    std::optional<harness::StreamScript> output;  // the output stream's script
    bool output_unknown = false;                  // examining the output fails
    bool reserve_fails = false;                   // the file system refuses the room
    std::vector<std::string> opened;              // "mode path" of each open
    std::vector<std::uint64_t> reserved;          // the length of each reservation
    Bytes written;                                // what the output stream took
};
ScriptedSystem* current = nullptr;

std::FILE* scripted_open(const char* path, const char* mode) {
    current->opened.push_back(std::string(mode) + " " + path);
    if (std::string(mode) == "rb" && current->input)
        return harness::open_scripted_input(*current->input, current->input_fails);
    if (std::string(mode) == "wb" && current->output)
        return harness::open_scripted_stream(*current->output, &current->written);
    return std::fopen(path, mode);
}

OutputPath scripted_examine(const char* path) {
    if (current->output_unknown)
        return {PathState::unknown, {}};
    return identify_path(path);
}

// Records the length and makes the reservation as the system would, or fails
// as a file system without fallocate does.
bool scripted_reserve(std::FILE* output, std::uint64_t length) {
    current->reserved.push_back(length);
    if (current->reserve_fails) {
        errno = EOPNOTSUPP;
        return false;
    }
    return reserve_output_space(output, length);
}

struct FrameRun {
    int status = 0;
    Bytes diagnostics;
};

// Runs the frame over `input_path` and `output_path` with `conversion`,
// dravelot's unless another is given.
FrameRun run_frame(ScriptedSystem& system, const std::string& input_path,
                   const std::string& output_path,
                   const Conversion& conversion = dravelot::kProgramConversion) {
    std::string program = "converter";
    std::string input = input_path;
    std::string output = output_path;
    char* argv[] = {program.data(), input.data(), output.data(), nullptr};
    const harness::CapturedStream diagnostics;
    current = &system;
    const int status =
        run_converter(3, argv, "usage\n", conversion,
                      {scripted_open, scripted_examine, diagnostics.get(), scripted_reserve});
    current = nullptr;
    return {status, diagnostics.contents()};
}

TEST(FrameOutput, FailureAtTheCloseIsReportedOnceWithTheOutputPath) {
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
        harness::TempDir dir;
        harness::write_file(dir / "in.bin", words);
        const std::string output_path = (dir / "out.bin").string();
        ScriptedSystem system;
        system.output = c.script;
        const FrameRun run = run_frame(system, (dir / "in.bin").string(), output_path);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(harness::hex(run.diagnostics),
                  c.reported ? harness::hex(expected::message(expected::kWriteFailure, output_path))
                             : "");
        EXPECT_EQ(harness::hex(system.written), harness::hex(c.written));
    }
}

// dravelot's output of `words` whole words and a trailing odd byte, through
// the frame from a real file: what the scripted runs below must give.
struct Sample {
    Bytes input;
    Bytes output;
};
Sample converted_sample(std::size_t words) {
    const Bytes input = harness::sample_bytes(2 * words + 1, static_cast<unsigned>(words));
    harness::TempDir dir;
    harness::write_file(dir / "in.bin", input);
    ScriptedSystem from_file;
    from_file.output = harness::StreamScript{};
    EXPECT_EQ(run_frame(from_file, (dir / "in.bin").string(), (dir / "out.bin").string()).status,
              0);
    EXPECT_EQ(from_file.written.size(), 4 * words);
    return {input, from_file.written};
}

// The words that make more than one chunk of output but less than the frame
// gathers before it writes, and the words that make more than that.
constexpr std::size_t kWordsInOneChunk = dravelot::kProgramConversion.input_chunk / 2;
constexpr std::size_t kWordsInOneWrite = kOutputBufferSize / 4;
static_assert(kWordsInOneChunk < kWordsInOneWrite, "several chunks go out in one write");

// A read that fails part-way is reported with the input path, and the output
// keeps what was converted before it: also what was gathered but not written
// yet. The end of the input is no failure.
TEST(FrameInput, ReadFailingPartWayKeepsWhatWasConverted) {
    SKIP_WITHOUT_SCRIPTED_STREAMS();
    // More than one chunk, and more than one write, each with an odd byte:
    // the failure comes after it.
    for (const std::size_t words :
         {kWordsInOneChunk + 3, kWordsInOneWrite + kWordsInOneChunk + 3}) {
        const Sample sample = converted_sample(words);
        for (bool fails : {true, false}) {
            SCOPED_TRACE(std::to_string(words) + " words, " +
                         (fails ? "the read fails after them" : "the input ends"));
            harness::TempDir dir;
            ScriptedSystem system;
            system.input = sample.input;
            system.input_fails = fails;
            system.output = harness::StreamScript{};
            const FrameRun run = run_frame(system, "scripted.bin", (dir / "out.bin").string());
            EXPECT_EQ(run.status, fails ? -1 : 0);
            EXPECT_SAME_BYTES(run.diagnostics,
                              fails ? expected::message(expected::kReadFailure, "scripted.bin")
                                    : "");
            EXPECT_SAME_BYTES(system.written, sample.output);
        }
    }
}

// A write that stops part-way through the gathered output, at its first
// byte, inside it, at the end of one write or inside the next: the output
// keeps exactly the bytes taken, nothing more is tried, and the write
// failure is reported, also when a read failure comes after the converted
// output (what was converted before it is written first, and fails first).
TEST(FrameOutput, WriteStoppingPartWayKeepsWhatWasTaken) {
    SKIP_WITHOUT_SCRIPTED_STREAMS();
    const Sample sample = converted_sample(2 * kWordsInOneWrite + 5);
    const std::size_t accepts[] = {0, 1000, kOutputBufferSize, kOutputBufferSize + 4004,
                                   sample.output.size() - 1};
    for (const std::size_t accepted : accepts) {
        for (const bool read_fails : {false, true}) {
            SCOPED_TRACE(std::to_string(accepted) + " bytes taken" +
                         (read_fails ? ", then a read failure" : ""));
            harness::TempDir dir;
            const std::string output_path = (dir / "out.bin").string();
            ScriptedSystem system;
            system.input = sample.input;
            system.input_fails = read_fails;
            harness::StreamScript script;
            script.accepts = accepted;
            system.output = script;
            const FrameRun run = run_frame(system, "scripted.bin", output_path);
            EXPECT_EQ(run.status, -1);
            EXPECT_SAME_BYTES(run.diagnostics,
                              expected::message(expected::kWriteFailure, output_path));
            EXPECT_SAME_BYTES(system.written, sample.output.substr(0, accepted));
        }
    }
}

// The whole-output lengths that the frame reserves for both converters.
struct LengthCase {
    const char* converter;
    const Conversion* conversion;
    std::size_t input_length;
    std::uint64_t output_length;
};
const LengthCase kReservedLengths[] = {
    {"dravelot", &dravelot::kProgramConversion, 0, 0},
    {"dravelot", &dravelot::kProgramConversion, 1, 0},
    {"dravelot", &dravelot::kProgramConversion, 601, 1200},
    {"lumbrisoke", &lumbrisoke::kPatternConversion, 0, 0},
    {"lumbrisoke", &lumbrisoke::kPatternConversion, 616 * 3 + 600, 49 * 3 + 49},
    {"lumbrisoke", &lumbrisoke::kPatternConversion, 616 * 3 + 32, 49 * 3 + 2},
};

// Between two regular files the frame reserves the output's final length
// once, before it writes; whether the file system takes it or refuses it,
// the output and the status are the same.
TEST(FrameOutput, RegularFilesReserveTheOutputsLengthAndAFailureChangesNothing) {
    for (const LengthCase& c : kReservedLengths) {
        for (const bool refused : {false, true}) {
            SCOPED_TRACE(std::string(c.converter) + ", " + std::to_string(c.input_length) +
                         " bytes" + (refused ? ", refused" : ""));
            harness::TempDir dir;
            harness::write_file(dir / "in.bin", harness::sample_bytes(c.input_length));
            const std::string output_path = (dir / "out.bin").string();
            ScriptedSystem system;
            system.reserve_fails = refused;
            const FrameRun run =
                run_frame(system, (dir / "in.bin").string(), output_path, *c.conversion);
            EXPECT_EQ(run.status, 0);
            EXPECT_SAME_BYTES(run.diagnostics, "");
            EXPECT_EQ(system.reserved, std::vector<std::uint64_t>{c.output_length});
            const std::optional<Bytes> output = harness::read_file(output_path);
            ASSERT_TRUE(output);
            EXPECT_EQ(output->size(), c.output_length);
        }
    }
}

// Only between two regular files: a pipe's length is not known in advance,
// and a device has no room to reserve.
TEST(FrameOutput, NothingIsReservedUnlessBothAreRegularFiles) {
    harness::TempDir dir;
    harness::write_file(dir / "in.bin", harness::sample_bytes(1001));
    const std::string input_path = (dir / "in.bin").string();
    struct Case {
        const char* what;
        std::string input;
        std::string output;
        bool scripted_input;
    };
    std::vector<Case> cases = {
        {"to a device", input_path, kNullDevice, false},
        {"from a device", kNullDevice, (dir / "out.bin").string(), false},
    };
    // A new output: over a regular file, an input without a file is refused.
    if (harness::scripted_streams_available())
        cases.push_back(
            {"from a stream without a file", "scripted.bin", (dir / "new.bin").string(), true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSystem system;
        if (c.scripted_input)
            system.input = harness::sample_bytes(1001);
        const FrameRun run = run_frame(system, c.input, c.output);
        EXPECT_EQ(run.status, 0);
        EXPECT_SAME_BYTES(run.diagnostics, "");
        EXPECT_TRUE(system.reserved.empty());
    }
}

// The system's reservation never changes the file's length: a run that ends
// early leaves no padding behind.
TEST(ReserveOutputSpace, KeepsTheFilesLength) {
    harness::TempDir dir;
    const std::string path = (dir / "out.bin").string();
    std::FILE* output = std::fopen(path.c_str(), "wb");
    ASSERT_NE(output, nullptr);
    reserve_output_space(output, std::uint64_t{1} << 20);
    EXPECT_EQ(regular_file_length(output), std::optional<std::uint64_t>{0});
    ASSERT_EQ(std::fwrite("data", 1, 4, output), 4u);
    ASSERT_EQ(std::fclose(output), 0);
    EXPECT_EQ(harness::read_file(path), Bytes("data"));
}

TEST(RegularFileLength, OnlyForRegularFiles) {
    harness::TempDir dir;
    harness::write_file(dir / "in.bin", harness::sample_bytes(1234));
    std::FILE* file = std::fopen((dir / "in.bin").string().c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(regular_file_length(file), std::optional<std::uint64_t>{1234});
    std::fclose(file);
    std::FILE* device = std::fopen(kNullDevice, "rb");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(regular_file_length(device), std::nullopt);
    std::fclose(device);
}

// The output gathered so far is written before a chunk's output could run
// past the buffer, and not sooner.
TEST(MustWriteBeforeNextChunk, OnlyWhenTheNextChunkMightNotFit) {
    struct Case {
        std::size_t held, output_chunk;
        bool must;
    };
    const Case cases[] = {
        {0, kOutputBufferSize, false},           {1, kOutputBufferSize, true},
        {kOutputBufferSize - 5194, 5194, false}, {kOutputBufferSize - 5193, 5194, true},
        {kOutputBufferSize, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(must_write_before_next_chunk(c.held, c.output_chunk), c.must)
            << c.held << " held, " << c.output_chunk << " next";
}

TEST(FrameOutput, OutputThatCannotBeExaminedIsNeverOpened) {
    harness::TempDir dir;
    harness::write_file(dir / "in.bin", harness::bytes({0x12, 0x34}));
    const std::string input_path = (dir / "in.bin").string();
    const std::string output_path = (dir / "out.bin").string();
    ScriptedSystem system;
    system.output_unknown = true;
    const FrameRun run = run_frame(system, input_path, output_path);
    EXPECT_EQ(run.status, -1);
    EXPECT_EQ(harness::hex(run.diagnostics),
              harness::hex(expected::message(expected::kOpenFailure, output_path)));
    EXPECT_EQ(system.opened, std::vector<std::string>{"rb " + input_path});
    EXPECT_FALSE(harness::read_file(dir / "out.bin"));
}

TEST(FrameInput, DirectoryIsRefusedBeforeTheOutputIsOpened) {
    harness::TempDir dir;
    std::filesystem::create_directory(dir / "adir");
    const std::string input_path = (dir / "adir").string();
    const std::string output_path = (dir / "out.bin").string();
    ScriptedSystem system;
    const FrameRun run = run_frame(system, input_path, output_path);
    EXPECT_EQ(run.status, -1);
#ifdef _WIN32
    // Windows does not open a directory as a file at all.
    const Bytes reported = expected::message(expected::kOpenFailure, input_path);
#else
    const Bytes reported = expected::message(expected::kReadFailure, input_path);
#endif
    EXPECT_EQ(harness::hex(run.diagnostics), harness::hex(reported));
    EXPECT_EQ(system.opened, std::vector<std::string>{"rb " + input_path});
    EXPECT_FALSE(harness::read_file(dir / "out.bin"));
}

}  // namespace

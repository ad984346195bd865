// SPDX-License-Identifier: MIT
// The frame's decisions and the failure paths that real files seldom reach:
// the identity comparison over a table of file identities, and whole runs of
// the frame through its seam, with an output stream whose close fails and an
// output path that cannot be examined.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "converter_frame.hpp"
#include "expected_messages.hpp"
#include "harness.hpp"
#include "program_addressing.hpp"
#include "same_file.hpp"
#include "scripted_stream.hpp"

namespace {

using namespace converters;
using harness::Bytes;

constexpr FileIdentity kInput{7, 1234, FileKind::regular};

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
    std::vector<std::string> opened;              // "mode path" of each open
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

struct FrameRun {
    int status = 0;
    Bytes diagnostics;
};

// Runs the frame over `input_path` and `output_path` with dravelot's conversion.
FrameRun run_frame(ScriptedSystem& system, const std::string& input_path,
                   const std::string& output_path) {
    std::string program = "dravelot";
    std::string input = input_path;
    std::string output = output_path;
    char* argv[] = {program.data(), input.data(), output.data(), nullptr};
    std::FILE* diagnostics = std::tmpfile();
    EXPECT_NE(diagnostics, nullptr);
    current = &system;
    const int status = run_converter(3, argv, "usage\n", dravelot::kProgramConversion,
                                     {scripted_open, scripted_examine, diagnostics});
    current = nullptr;
    FrameRun run{status, harness::stream_contents(diagnostics)};
    std::fclose(diagnostics);
    return run;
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

// A read that fails part-way is reported with the input path, and the output
// keeps what was converted before it; the end of the input is no failure.
TEST(FrameInput, ReadFailingPartWayKeepsWhatWasConverted) {
    SKIP_WITHOUT_SCRIPTED_STREAMS();
    // More than one chunk, and an odd byte: the failure comes after it.
    const std::size_t words = dravelot::kProgramConversion.input_chunk / 2 + 3;
    const Bytes input = harness::sample_bytes(2 * words + 1);
    harness::TempDir dir;
    harness::write_file(dir / "in.bin", input);
    const std::string input_path = (dir / "in.bin").string();
    const std::string output_path = (dir / "out.bin").string();
    // The same input through the real file: what the scripted runs must give.
    ScriptedSystem from_file;
    from_file.output = harness::StreamScript{};
    ASSERT_EQ(run_frame(from_file, input_path, output_path).status, 0);
    ASSERT_EQ(from_file.written.size(), 4 * words);

    for (bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "the read fails after the input" : "the input ends");
        ScriptedSystem system;
        system.input = input;
        system.input_fails = fails;
        system.output = harness::StreamScript{};
        const FrameRun run = run_frame(system, "scripted.bin", output_path);
        EXPECT_EQ(run.status, fails ? -1 : 0);
        EXPECT_SAME_BYTES(run.diagnostics,
                          fails ? expected::message(expected::kReadFailure, "scripted.bin") : "");
        EXPECT_SAME_BYTES(system.written, from_file.written);
    }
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

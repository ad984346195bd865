// SPDX-License-Identifier: MIT
// The whole run on streams that fail on demand: a read that fails part-way,
// standard output that takes nothing.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "file_info.hpp"
#include "harness.hpp"
#include "program_addressing.hpp"
#include "safe_output.hpp"
#include "scripted_stream.hpp"
#include "subcommands.hpp"

namespace {

using harness::Bytes;

struct Streams {
    std::FILE* in;
    std::FILE* out;
    harness::CapturedStream err;
    ~Streams() {
        std::fclose(in);
        std::fclose(out);
    }
};

int run(const std::vector<std::string>& args, Streams& streams) {
    cvinspect::Console console{streams.in, streams.out, streams.err.get()};
    return cvinspect::run_tool(args, console);
}

TEST(Console, AReadThatFailsIsReportedWithTheSystemsReason) {
    SKIP_WITHOUT_SCRIPTED_STREAMS();
    const Bytes records(std::size_t{4} * 70000,
                        '\0');  // the first record sound, more than one chunk
    // The read fails in the records, in the probe of a file given without
    // --as, and in the patterns of a picture or the picture itself.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"check", "--as", "records", "-"},
          {"words", "-", "-"},
          {"check", "-"},
          {"render", "--as", "raw", "-", "-"},
          {"render", "--as", "packed", "-", "-"},
          {"import", "-", "-"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        Bytes written;
        Streams streams{harness::open_scripted_input(records.substr(0, 4), true),
                        harness::open_scripted_stream({}, &written),
                        {}};
        EXPECT_EQ(run(args, streams), 2);
        EXPECT_EQ(streams.err.contents(), "cvinspect: -: Input/output error\n");
        EXPECT_EQ(written, "");
    }
}

// A read that fails past the first bytes of a file, which tell its kind,
// ends the view there: status 2 and the system's reason, never the file's
// own verdict.
// A read that fails is told where it fails, as EIO where the system gave no
// reason, and nothing read after it is used, though later reads would give
// more; a header file's size is not judged from what came before it.
TEST(Console, NothingIsReadAfterAFailedRead) {
    SKIP_WITHOUT_SCRIPTED_STREAMS();
    const Bytes words = harness::bytes({0x12, 0x34, 0x56, 0x78});
    const Bytes header(100, '\0');
    struct Case {
        std::vector<std::string> args;
        Bytes before;
        int error;
        Bytes out;
        Bytes err;
    };
    const std::string io = "cvinspect: -: Input/output error\n";
    const Case cases[] = {
        {{"show", "-a", "words", "-"},
         words,
         0,
         "-: program word file\n      number  address  page  step  word\n"
         "           0     0000     0     0  1234\n           1     0001     0     1  5678\n",
         io},
        {{"show", "-a", "words", "-"},
         words,
         EPERM,
         "-: program word file\n      number  address  page  step  word\n"
         "           0     0000     0     0  1234\n           1     0001     0     1  5678\n",
         "cvinspect: -: " + std::string(std::strerror(EPERM)) + "\n"},
        {{"check", "-a", "header", "-"}, header, 0, "", io},
        {{"check", "-a", "words", "-"}, Bytes(3, '\0'), 0, "", io},
        {{"render", "-a", "packed", "-", "-"}, words, 0, "", io},
        {{"import", "-", "-"}, words, 0, "", io},
        {{"words", "-", "-"}, Bytes(3, '\0'), 0, "", io},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Bytes written;
        Streams streams{harness::open_failing_input(c.before, c.error, Bytes(600, '\1')),
                        harness::open_scripted_stream({}, &written),
                        {}};
        EXPECT_EQ(run(c.args, streams), 2);
        std::fflush(streams.out);
        EXPECT_EQ(written, c.out);
        EXPECT_EQ(streams.err.contents(), c.err);
    }
}

TEST(Console, AReadThatFailsPastTheFirstBytes) {
    SKIP_WITHOUT_SCRIPTED_STREAMS();
    const Bytes records(std::size_t{4} * 100, '\0');  // the first record sound
    for (const char* kind : {"raw", "packed", "words", "records"})
        for (const char* mode : {"show", "check"}) {
            SCOPED_TRACE(std::string(mode) + " " + kind);
            Bytes written;
            Streams streams{harness::open_scripted_input(records, true),
                            harness::open_scripted_stream({}, &written),
                            {}};
            EXPECT_EQ(run({mode, "--as", kind, "-"}, streams), 2);
            EXPECT_EQ(streams.err.contents(), "cvinspect: -: Input/output error\n");
        }
}

TEST(Console, StandardOutputThatTakesNothing) {
    SKIP_WITHOUT_SCRIPTED_STREAMS();
    struct Case {
        std::vector<std::string> args;
        Bytes err;
    };
    const Case cases[] = {
        {{"show", "--as", "words", "-"}, "cvinspect: standard output: No space left on device\n"},
        {{"--help"}, "cvinspect: standard output: No space left on device\n"},
        {{"words", "-", "-"}, "cvinspect: standard output: No space left on device\n"},
        {{"render", "-a", "packed", "-", "-"},
         "cvinspect: standard output: No space left on device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Bytes written;
        Streams streams{harness::open_scripted_input(Bytes(4, '\0'), false),
                        harness::open_scripted_stream({true, false}, &written),
                        {}};
        EXPECT_EQ(run(c.args, streams), 2);
        EXPECT_EQ(streams.err.contents(), c.err);
    }
    // A failure that gives no reason is still one.
    harness::StreamScript silent;
    silent.write_fails = true;
    silent.silent = true;
    Bytes written;
    Streams streams{harness::open_scripted_input(Bytes(4, '\0'), false),
                    harness::open_scripted_stream(silent, &written),
                    {}};
    EXPECT_EQ(run({"--version"}, streams), 2);
    EXPECT_EQ(streams.err.contents(), "cvinspect: standard output: Input/output error\n");
}

TEST(Console, OutOfMemoryIsToldWithoutAllocating) {
    harness::CapturedStream err;
    const cvinspect::Console console{nullptr, nullptr, err.get()};
    cvinspect::tell_no_memory(console, "records.bin", "read its records");
    EXPECT_EQ(err.contents(), "cvinspect: records.bin: not enough memory to read its records\n");
}

// A view of much more than any buffer into an output that fills part-way:
// what it took is the start of the view, nothing twice, and the failure is
// told once with the system's reason.
TEST(Console, AViewIntoAnOutputThatFillsPartWay) {
    SKIP_WITHOUT_SCRIPTED_STREAMS();
    const Bytes words = harness::sample_bytes(std::size_t{64} * 1024, 2);
    const std::vector<std::string> args = {"show", "--as", "words", "-"};
    Bytes whole;
    {
        Streams streams{harness::open_scripted_input(words, false),
                        harness::open_scripted_stream({}, &whole),
                        {}};
        ASSERT_EQ(run(args, streams), 0);
    }
    ASSERT_GT(whole.size(), std::size_t{1} << 20);
    harness::StreamScript fills;
    fills.accepts = 100000;
    fills.recovers = true;  // a write after the failure would be taken
    Bytes written;
    {
        Streams streams{harness::open_scripted_input(words, false),
                        harness::open_scripted_stream(fills, &written),
                        {}};
        EXPECT_EQ(run(args, streams), 2);
        EXPECT_EQ(streams.err.contents(), "cvinspect: standard output: No space left on device\n");
    }
    EXPECT_EQ(written.size(), fills.accepts);
    EXPECT_SAME_BYTES(written, whole.substr(0, written.size()));
}

// Several files: a blank line between their views; once the output failed,
// the files after it are neither read nor told of.
TEST(Console, SeveralFiles) {
    SKIP_WITHOUT_SCRIPTED_STREAMS();
    harness::TempDir dir;
    const std::string a = (dir / "a").string();
    const std::string b = (dir / "b").string();
    harness::write_file(a, harness::bytes({0x12, 0x34}));
    harness::write_file(b, harness::bytes({0x56, 0x78}));
    const std::string heading = ": program word file\n      number  address  page  step  word\n";
    Bytes written;
    {
        Streams streams{harness::open_scripted_input("", false),
                        harness::open_scripted_stream({}, &written),
                        {}};
        EXPECT_EQ(run({"show", "-a", "words", a, b}, streams), 0);
        EXPECT_EQ(streams.err.contents(), "");
    }
    EXPECT_EQ(written, a + heading + "           0     0000     0     0  1234\n\n" + b + heading +
                           "           0     0000     0     0  5678\n");
    harness::StreamScript fills;
    fills.accepts = 10;
    Streams streams{
        harness::open_scripted_input("", true), harness::open_scripted_stream(fills, &written), {}};
    EXPECT_EQ(run({"show", "-a", "words", a, "-", (dir / "missing").string(), b}, streams), 2);
    EXPECT_EQ(streams.err.contents(), "cvinspect: standard output: No space left on device\n");
}

}  // namespace

namespace {

// A staged output's name is one no file has: where the next names are taken
// (left by a run killed earlier under a process number used again), the
// one after them.
TEST(StagedOutput, TakenNamesArePassedOver) {
    harness::TempDir dir;
    const std::string target = (dir / "out").string();
    platform::StagedOutput first;
    ASSERT_TRUE(platform::open_staged(target, first));
    const std::string name = std::filesystem::path(first.staged).filename().string();
    const std::size_t dash = name.rfind('-');
    const unsigned next = static_cast<unsigned>(std::stoul(name.substr(dash + 1))) + 1;
    for (unsigned n = next; n < next + 3; ++n)
        harness::write_file(dir / (name.substr(0, dash + 1) + std::to_string(n) + ".part"), "x");
    platform::StagedOutput second;
    ASSERT_TRUE(platform::open_staged(target, second));
    EXPECT_EQ(std::filesystem::path(second.staged).filename().string(),
              name.substr(0, dash + 1) + std::to_string(next + 3) + ".part");
    platform::discard(first);
    platform::discard(second);
    EXPECT_FALSE(std::filesystem::exists(dir / name));
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(Words, AFileIsTheSameOnlyWithItsSizeAndBothTimesKept) {
    platform::FileInfo file;
    file.kind = platform::FileKind::regular;
    file.length = 400;
    file.modified = 1000;
    file.changed = 2000;
    platform::FileInfo longer = file;
    longer.length = 404;
    platform::FileInfo written = file;
    written.modified = 1001;
    platform::FileInfo touched = file;  // rewritten, its time of modification set back
    touched.changed = 2001;
    platform::FileInfo pipe;  // not regular: nothing to hold it to
    EXPECT_TRUE(cvinspect::unchanged(file, file));
    EXPECT_FALSE(cvinspect::unchanged(file, longer));
    EXPECT_FALSE(cvinspect::unchanged(file, written));
    EXPECT_FALSE(cvinspect::unchanged(file, touched));
    EXPECT_FALSE(cvinspect::unchanged(file, std::nullopt));
    EXPECT_TRUE(cvinspect::unchanged(pipe, std::nullopt));
    EXPECT_TRUE(cvinspect::unchanged(std::nullopt, std::nullopt));
}

// The records of `count` words, as dravelot writes them.
Bytes records_of(std::uint64_t count, unsigned seed) {
    Bytes records;
    for (std::uint64_t n = 0; n < count; ++n) {
        const auto record =
            dravelot::encode_record(dravelot::address_of(dravelot::address_of_word(n)),
                                    static_cast<std::uint16_t>(n * seed));
        records.append(record.begin(), record.end());
    }
    return records;
}

TEST(Words, ARewriteAfterTheFirstLookIsSeenAndNoWordsAreWritten) {
    // The file seen, then rewritten in place with other words of the same
    // length and its time of modification set back, then read: the time of
    // status change tells.
    harness::TempDir dir;
    const auto records = dir / "r";
    const auto words = dir / "w";
    harness::write_file(records, records_of(70000, 3));  // more than one chunk
    const auto seen = platform::examine_path(records.string().c_str());
    ASSERT_TRUE(seen);
    const auto written = std::filesystem::last_write_time(records);
    // Rewritten until the system's clock for file times has moved on, so that
    // the change is one a time can show.
    for (int tries = 0; tries < 100000; ++tries) {
        harness::write_file(records, records_of(70000, 5));
        std::filesystem::last_write_time(records, written);
        const auto now = platform::examine_path(records.string().c_str());
        if (now && now->changed != seen->changed)
            break;
    }
    harness::CapturedStream err;
    const cvinspect::Console console{nullptr, nullptr, err.get()};
    std::FILE* stream = std::fopen(records.string().c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    try {
        cvinspect::Output output(words.string(), stream, console);
        cvinspect::write_words(stream, seen, "r", output);
        ADD_FAILURE() << "the rewrite was not seen";
    } catch (const cvinspect::Refusal& refusal) {
        EXPECT_EQ(refusal.path, "r");
        EXPECT_EQ(refusal.reason, "changed while it was read; no words written");
        EXPECT_EQ(refusal.status, 2);
    }
    // Seen as it is now, the same file gives its words.
    std::rewind(stream);
    {
        cvinspect::Output output(words.string(), stream, console);
        EXPECT_FALSE(std::filesystem::exists(words));
        cvinspect::write_words(stream, platform::examine_stream(stream), "r", output);
    }
    std::fclose(stream);
    const auto got = harness::read_file(words);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), std::size_t{70000} * 2);
    EXPECT_EQ(static_cast<unsigned char>((*got)[2]), 0);  // word 1: 5, high byte first
    EXPECT_EQ(static_cast<unsigned char>((*got)[3]), 5);
    EXPECT_EQ(err.contents(), "");
    // Nothing else is left in the folder: no staged file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              2);
}

}  // namespace

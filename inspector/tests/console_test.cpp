// SPDX-License-Identifier: MIT
// The whole run on streams that fail on demand: a read that fails part-way,
// standard output that takes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness.hpp"
#include "program_addressing.hpp"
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
        {{"words", "-", "-"}, "cvinspect: -: No space left on device\n"},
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

// A temporary file that holds `bytes`, read from its start.
struct FileOf {
    harness::CapturedStream file;
    explicit FileOf(const Bytes& bytes) {
        std::fwrite(bytes.data(), 1, bytes.size(), file.get());
        std::rewind(file.get());
    }
};

TEST(Words, RecordsThatChangedBetweenTheTwoReadingsAreTold) {
    // Two chunks and a part of records, as dravelot writes them: the first
    // reading's digests, then second readings that differ from it.
    const std::size_t chunk = std::size_t{64} * 1024 * 4;
    Bytes records;
    for (std::uint64_t n = 0; records.size() < 2 * chunk + 400; ++n) {
        const auto record = dravelot::encode_record(
            dravelot::address_of(dravelot::address_of_word(n)), static_cast<std::uint16_t>(n * 7));
        records.append(record.begin(), record.end());
    }
    const auto digests_of = [](const Bytes& bytes) {
        FileOf file(bytes);
        harness::CapturedStream err;
        const cvinspect::Console console{nullptr, nullptr, err.get()};
        cvinspect::Input input = cvinspect::input_of(file.file.get());
        std::vector<std::uint64_t> digests;
        EXPECT_EQ(cvinspect::check_records(input, "r", console, &digests,
                                           [](std::span<const unsigned char>) { return true; }),
                  0);
        EXPECT_EQ(err.contents(), "");
        return digests;
    };
    const std::vector<std::uint64_t> digests = digests_of(records);
    ASSERT_EQ(digests.size(), 3u);
    Bytes word_changed = records;
    word_changed[chunk + 6] ^= 0x01;  // a word in the second chunk, its address kept
    struct Case {
        const char* name;
        Bytes second;
        int status;
    };
    const Case cases[] = {
        {"the same", records, 0},
        {"a word changed", word_changed, cvinspect::kChanged},
        {"shorter by a record", records.substr(0, records.size() - 4), cvinspect::kChanged},
        {"longer by a record", records + records.substr(0, 4), cvinspect::kChanged},
        {"cut at a chunk's end", records.substr(0, 2 * chunk), cvinspect::kChanged},
        {"empty", "", cvinspect::kChanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileOf second(c.second);
        harness::CapturedStream err;
        const cvinspect::Console console{nullptr, nullptr, err.get()};
        cvinspect::Input input = cvinspect::input_of(second.file.get());
        EXPECT_EQ(cvinspect::reread_records(input, "r", console, digests), c.status);
        EXPECT_EQ(err.contents(), "");
    }
    // A chunk of other bytes of the same length has another digest.
    const auto span_of = [](const Bytes& bytes) {
        return std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    };
    EXPECT_NE(cvinspect::chunk_digest(span_of(records)),
              cvinspect::chunk_digest(span_of(word_changed)));
}

}  // namespace

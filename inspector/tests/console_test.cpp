// SPDX-License-Identifier: MIT
// The whole run on streams that fail on demand: a read that fails part-way,
// standard output that takes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness.hpp"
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
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"check", "--as", "records", "-"}, {"words", "-", "-"}}) {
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
}

}  // namespace

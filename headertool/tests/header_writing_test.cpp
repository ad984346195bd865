// SPDX-License-Identifier: MIT
// write_whole_stream over scripted streams: the failure paths that real
// files seldom reach on demand, such as a close that fails after every write
// went through.
#include <gtest/gtest.h>

#include <cstdio>
#include <span>
#include <string>

#include "harness.hpp"
#include "header_images.hpp"
#include "scripted_stream.hpp"

namespace {

using harness::Bytes;

// Feeds the 48 bytes of the default pattern header to write_whole_stream through one scripted
// stream per table row, with failures of the write, the close or both. Each row fixes the return
// value, the exact diagnostic text and the bytes that reached the stream. A double failure must
// still give a single message.
TEST(WriteWholeStream, EveryFailureUpToTheCloseIsOneWriteError) {
    SKIP_WITHOUT_SCRIPTED_STREAMS();
    const quarnel::PatternHeader image = quarnel::kPatternHeaderTemplate;
    const Bytes bytes(image.begin(), image.end());
    const Bytes write_error = "file write error!(ptn777hdr.bin)\n";
    struct Case {
        const char* what;
        harness::StreamScript script;
        int result;
        Bytes diagnostics;
        Bytes written;
    };
    // In each script the first flag fails the write and the second the close; the 20 in the last
    // row lets 20 of the 48 bytes through.
    const Case cases[] = {
        {"the write and the close succeed", {false, false}, 0, "", bytes},
        {"only the close fails", {false, true}, -1, write_error, bytes},
        {"the write fails, and the close", {true, true}, -1, write_error, ""},
        {"the write fails, the close succeeds", {true, false}, -1, write_error, ""},
        {"the write stops part-way", {false, false, 20}, -1, write_error, bytes.substr(0, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes written;
        // A new capture for each case keeps an earlier message out of the comparison.
        const harness::CapturedStream diagnostics;
        std::FILE* file = harness::open_scripted_stream(c.script, &written);
        ASSERT_NE(file, nullptr);
        const int result = quarnel::write_whole_stream(file, quarnel::kPatternHeaderName, image,
                                                       diagnostics.get());
        EXPECT_EQ(result, c.result);
        EXPECT_SAME_BYTES(diagnostics.contents(), c.diagnostics);
        EXPECT_SAME_BYTES(written, c.written);
    }
}

}  // namespace

// SPDX-License-Identifier: MIT
// write_whole_file through its seam: the failure paths that real files seldom
// reach on demand, a close that fails after every write went through.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "harness.hpp"
#include "header_images.hpp"
#include "scripted_stream.hpp"

namespace {

using harness::Bytes;

// The stream the seam hands out, and what it took; one call at a time.
struct ScriptedFile {
    std::optional<harness::StreamScript> script;  // none: the open fails
    Bytes written;
    int opens = 0;
};
ScriptedFile* current = nullptr;

std::FILE* scripted_open(const char* /*path*/, const char* /*mode*/) {
    ++current->opens;
    if (!current->script)
        return nullptr;
    return harness::open_scripted_stream(*current->script, &current->written);
}

struct WriteRun {
    int result = 0;
    Bytes diagnostics;
};

WriteRun write_through_seam(ScriptedFile& file, const Bytes& data) {
    const harness::CapturedStream diagnostics;
    current = &file;
    const int result = quarnel::write_whole_file(quarnel::kPatternHeaderName, data.data(),
                                                 data.size(), {scripted_open, diagnostics.get()});
    current = nullptr;
    return {result, diagnostics.contents()};
}

TEST(WriteWholeFile, EveryFailureUpToTheCloseIsOneWriteError) {
    SKIP_WITHOUT_SCRIPTED_STREAMS();
    const Bytes image(quarnel::kPatternHeaderSize, '\x5A');
    const Bytes write_error =
        std::string("file write error!(") + quarnel::kPatternHeaderName + ")\n";
    struct Case {
        const char* what;
        harness::StreamScript script;
        int result;
        Bytes diagnostics;
        Bytes written;
    };
    const Case cases[] = {
        {"the write and the close succeed", {false, false}, 0, "", image},
        {"only the close fails", {false, true}, -1, write_error, image},
        {"the write fails, and the close", {true, true}, -1, write_error, ""},
        {"the write fails, the close succeeds", {true, false}, -1, write_error, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedFile file;
        file.script = c.script;
        const WriteRun run = write_through_seam(file, image);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.diagnostics, c.diagnostics);
        EXPECT_EQ(harness::hex(file.written), harness::hex(c.written));
        EXPECT_EQ(file.opens, 1);
    }
}

TEST(WriteWholeFile, OpenFailureIsReportedWithTheName) {
    ScriptedFile file;  // no script: the open fails
    const WriteRun run = write_through_seam(file, Bytes(4, '\0'));
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.diagnostics,
              std::string("file open error!(") + quarnel::kPatternHeaderName + ")\n");
}

}  // namespace

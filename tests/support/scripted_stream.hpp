// SPDX-License-Identifier: MIT
// Streams for the failure paths that real files seldom reach on demand: a
// write that fails, a close that fails after every write went through, a
// read that fails part-way.
// Made with glibc's fopencookie; elsewhere the tests that need them skip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "harness.hpp"

namespace harness {

struct StreamScript {
    bool write_fails = false;  // every write takes nothing (a full disk)
    bool close_fails = false;  // the close reports an error (data lost late)
    // The most bytes that the writes take in all: the write that reaches the
    // limit takes what fits and fails, as on a disk that fills part-way.
    std::size_t accepts = SIZE_MAX;
    // After the write that failed at the limit, every write is taken whole
    // again, so that a writer that went on after a failure is seen.
    bool recovers = false;
    // The failed writes leave errno as it was (0), as some systems do.
    bool silent = false;
};

// True where open_scripted_stream can make streams.
bool scripted_streams_available();

// A write-only stream that appends what it takes to *written and fails as
// the script says; nullptr where scripted streams are not available.
std::FILE* open_scripted_stream(const StreamScript& script, Bytes* written);

// A read-only stream that yields `data` and then, when `then_fails`, a read
// error instead of its end; nullptr where scripted streams are not available.
std::FILE* open_scripted_input(const Bytes& data, bool then_fails);
// A read-only stream that yields `data`, then fails one read with errno set
// to `error` (0: as some systems leave it), then yields `after`, as a bad
// block or a transient fault does; nullptr where there are no scripted
// streams.
std::FILE* open_failing_input(const Bytes& data, int error, const Bytes& after);

// A stream that takes what the code under test writes to it, such as its
// diagnostics, and gives it back whole; closed when the object goes.
class CapturedStream {
public:
    CapturedStream();  // throws when no temporary file can be made
    ~CapturedStream();
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;
    std::FILE* get() const { return stream_; }
    // All that has been written so far, from the start.
    Bytes contents() const;

private:
    std::FILE* stream_;
};

}  // namespace harness

// Ends the current test, with the reason, where there are no scripted streams.
#define SKIP_WITHOUT_SCRIPTED_STREAMS()                                                            \
    do {                                                                                           \
        if (!harness::scripted_streams_available())                                                \
            GTEST_SKIP() << "no fopencookie in this C library: no stream can be made to fail";     \
    } while (false)

// SPDX-License-Identifier: MIT
#include "scripted_stream.hpp"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "streams.hpp"

#if defined(__GLIBC__)
#include <sys/types.h>
#endif

namespace harness {

#if defined(__GLIBC__)

namespace {

struct Cookie {
    StreamScript script;
    Bytes* written;
    bool failed = false;
};

ssize_t write_cookie(void* cookie, const char* data, size_t size) {
    auto* state = static_cast<Cookie*>(cookie);
    if (state->failed && state->script.recovers) {
        state->written->append(data, size);
        return static_cast<ssize_t>(size);
    }
    const std::size_t room =
        state->script.accepts - std::min(state->script.accepts, state->written->size());
    if (state->script.write_fails || room == 0) {
        errno = state->script.silent ? 0 : ENOSPC;
        state->failed = true;
        return 0;  // fopencookie: 0 is a write that failed
    }
    // A count below the size is a write that stopped part-way. The C
    // library tries no further write after it, as it would on a real file,
    // so the reason that write would have given comes with it.
    const std::size_t taken = std::min(room, size);
    if (taken < size) {
        errno = ENOSPC;
        state->failed = true;
    }
    state->written->append(data, taken);
    return static_cast<ssize_t>(taken);
}

int close_cookie(void* cookie) {
    auto* state = static_cast<Cookie*>(cookie);
    const bool fails = state->script.close_fails;
    delete state;
    if (fails) {
        errno = EIO;
        return -1;
    }
    return 0;
}

struct InputCookie {
    Bytes data;
    std::size_t next = 0;
    bool then_fails = false;
    int error = EIO;  // the errno of the failed read
    Bytes after;      // what the reads after the failed one yield
};

ssize_t read_input_cookie(void* cookie, char* buffer, size_t size) {
    auto* state = static_cast<InputCookie*>(cookie);
    const std::size_t left = state->data.size() - state->next;
    if (left == 0 && state->then_fails) {
        errno = state->error;
        state->then_fails = false;
        state->data += state->after;
        return -1;
    }
    const std::size_t count = left < size ? left : size;
    state->data.copy(buffer, count, state->next);
    state->next += count;
    return static_cast<ssize_t>(count);
}

int close_input_cookie(void* cookie) {
    delete static_cast<InputCookie*>(cookie);
    return 0;
}

// A stream over `state`, which it owns from here on: its close function
// deletes it, and so does a failed open.
template <typename State>
std::FILE* open_cookie(State* state, const char* mode, cookie_io_functions_t functions) {
    std::FILE* stream = fopencookie(state, mode, functions);
    if (stream == nullptr)
        delete state;
    return stream;
}

}  // namespace

bool scripted_streams_available() {
    return true;
}

std::FILE* open_scripted_input(const Bytes& data, bool then_fails) {
    return open_cookie(new InputCookie{data, 0, then_fails, EIO, {}}, "r",
                       {read_input_cookie, nullptr, nullptr, close_input_cookie});
}

std::FILE* open_failing_input(const Bytes& data, int error, const Bytes& after) {
    return open_cookie(new InputCookie{data, 0, true, error, after}, "r",
                       {read_input_cookie, nullptr, nullptr, close_input_cookie});
}

std::FILE* open_scripted_stream(const StreamScript& script, Bytes* written) {
    return open_cookie(new Cookie{script, written}, "w",
                       {nullptr, write_cookie, nullptr, close_cookie});
}

#else

bool scripted_streams_available() {
    return false;
}

std::FILE* open_scripted_stream(const StreamScript&, Bytes*) {
    return nullptr;
}

std::FILE* open_scripted_input(const Bytes&, bool) {
    return nullptr;
}

std::FILE* open_failing_input(const Bytes&, int, const Bytes&) {
    return nullptr;
}

#endif

CapturedStream::CapturedStream() : stream_(platform::open_temporary_file()) {
    if (stream_ == nullptr)
        throw std::runtime_error("cannot make a temporary file to capture a stream");
}

CapturedStream::~CapturedStream() {
    std::fclose(stream_);
}

Bytes CapturedStream::contents() const {
    Bytes contents;
    std::fflush(stream_);
    std::rewind(stream_);
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, stream_)) > 0)
        contents.append(buffer, got);
    return contents;
}

}  // namespace harness

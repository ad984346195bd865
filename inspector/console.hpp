// SPDX-License-Identifier: MIT
// The tool's side of the system: its three standard streams, the exit
// statuses, the one form of every message, and files opened for reading or
// writing, with "-" for the standard streams.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "byte_io.hpp"

namespace cvinspect {

// The exit statuses, worst last.
enum Status : int {
    kSound = 0,    // every file sound, or the output written
    kProblem = 1,  // check found a problem, or words refused the records
    kTrouble = 2,  // a usage error, or a file that cannot be read or written
};

constexpr int worse(int a, int b) {
    return a > b ? a : b;
}

// The streams a run works with: the process's own in the tool, others in the
// tests (a stream that fails on demand, a captured one).
struct Console {
    std::FILE* in = nullptr;
    std::FILE* out = nullptr;
    std::FILE* err = nullptr;
};

// The process's standard streams, all three in binary mode (on Windows), so
// that data and text leave byte for byte the same on every system.
Console system_console();

// "cvinspect: PATH: reason\n".
std::string path_message(std::string_view path, std::string_view reason);
// "cvinspect: reason (see cvinspect --help)\n".
std::string usage_message(std::string_view reason);
// The system's reason for an error number, or `otherwise` for 0.
std::string system_reason(int error, std::string_view otherwise);

// A new temporary file open for reading and writing in binary mode, removed
// when it is closed; nothing when none can be made (errno says why).
std::FILE* open_temporary_file();

// Writes a message to the console's standard error.
void tell(const Console& console, std::string_view message);

// The path that stands for the standard streams.
inline constexpr std::string_view kStandardStream = "-";

// A file opened for reading: standard input for "-", else the path in binary
// mode; closed with the object (standard input stays open).
class InputFile final : public ByteSource {
public:
    InputFile(std::string_view path, const Console& console);
    ~InputFile() override;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Whether it could be opened; open_error() says why not.
    bool is_open() const { return stream_ != nullptr; }
    int open_error() const { return open_error_; }
    std::FILE* stream() const { return stream_; }

    std::size_t read(std::span<unsigned char> buffer) override;
    std::uint64_t skip(std::uint64_t count) override;
    int error() const override { return read_error_; }
    // Back to the start for a second reading; false where that cannot be.
    bool rewind();

private:
    std::FILE* stream_ = nullptr;
    bool owned_ = false;
    int open_error_ = 0;
    int read_error_ = 0;
    bool read_failed_ = false;
};

// Whether `file`, opened from `path`, is open; when it is not, tells why on
// the console's standard error.
bool opened_or_told(const InputFile& file, std::string_view path, const Console& console);

// Text to a stream, gathered into large writes; the first failed write is
// kept and everything after it dropped.
class StreamOutput final : public TextOutput {
public:
    explicit StreamOutput(std::FILE* stream) : stream_(stream) {}
    ~StreamOutput() override = default;
    StreamOutput(const StreamOutput&) = delete;
    StreamOutput& operator=(const StreamOutput&) = delete;
    void write(std::string_view text) override;
    // Writes out what is gathered and flushes the stream; false when any
    // write failed, with the error in error().
    bool flush();
    int error() const { return error_; }
    bool failed() const { return failed_; }

private:
    std::FILE* stream_;
    std::string pending_;
    bool failed_ = false;
    int error_ = 0;
};

}  // namespace cvinspect

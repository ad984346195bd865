// SPDX-License-Identifier: MIT
// The tool's side of the system: its three standard streams, the exit
// statuses, the one way a run refuses and the one form of every message, the
// opening and finishing of the files a run names ("-" for the standard
// streams), and the small pieces of text that views and messages are made
// of.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "safe_output.hpp"

namespace cvinspect {

// The exit statuses, worst last.
inline constexpr int kSound = 0;    // every file sound, or the output written
inline constexpr int kProblem = 1;  // check found a problem, or words refused the records
inline constexpr int kTrouble = 2;  // a usage error, or a file that cannot be read or written

// The streams a run works with: the process's own, or a test's; a standard
// stream that was closed at the start is none.
struct Console {
    std::FILE* in = nullptr;
    std::FILE* out = nullptr;
    std::FILE* err = nullptr;
};

inline constexpr std::string_view kStandardStream = "-";
inline constexpr std::string_view kStandardOutputName = "standard output";
inline constexpr std::string_view kOwnFile = "is the input's own file; give another output";

// Why a run stops: the path it is about, the reason, the exit status; a
// usage error is told with the pointer to the help instead of a path.
// Thrown where it is found (a Refusal without a path by the code that has
// none, its caller giving it one) and told once, where the run ends.
struct Refusal {
    std::string path;
    std::string reason;
    int status = kTrouble;
    bool usage = false;
};
[[noreturn]] void refuse(std::string_view path, std::string reason, int status = kTrouble);
// A file that cannot be opened or read, or whose kind cannot be told: show
// and check tell it and go on with the next.
struct Unreadable : Refusal {};
// What `work` returns; a Refusal it throws without a path is given `path`.
template <typename Work>
auto about(std::string_view path, Work&& work) {
    try {
        return work();
    } catch (Refusal& refusal) {
        if (refusal.path.empty())
            refusal.path = path;
        throw;
    }
}

// The one form of every message: "cvinspect: PATH: reason\n", or for a
// usage error "cvinspect: reason (see cvinspect --help)\n".
void tell(const Console& console, std::string_view path, std::string_view reason);
void tell(const Console& console, const Refusal& refusal);
// "cvinspect: PATH: not enough memory to WHAT\n", told without allocating.
void tell_no_memory(const Console& console, std::string_view path, std::string_view what);
// The system's reason for an error number, or `otherwise` for 0.
std::string system_reason(int error, std::string_view otherwise);

// The input of a run at `path` ("-" standard input), open for reading
// until it goes; a Refusal where it cannot be opened.
class InputFile {
public:
    InputFile(std::string_view path, const Console& console);
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();
    std::FILE* stream() const { return stream_; }

private:
    std::FILE* stream_;
    const Console& console_;
};

// The output file of a run that reads `input`: standard output ("-"), a
// device or a FIFO written directly; any other path staged (see
// platform::StagedOutput) and put in place by finish(), so that a run that
// refuses or fails, or is stopped by a signal, leaves it as it was. Each
// failure is a Refusal under the output's name.
class Output {
public:
    Output(const std::string& path, std::FILE* input, const Console& console);
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output();
    void write(std::span<const unsigned char> bytes);
    // Asks the file system for room for `length` bytes, where it can give it.
    void reserve(std::uint64_t length) const;
    void finish();

private:
    std::string name_;  // as messages give it
    const Console& console_;
    std::FILE* direct_ = nullptr;
    platform::StagedOutput staged_;
};
// `bytes` written whole to the output at `path`, opened only now.
void write_output(const std::string& path, std::FILE* input, std::span<const unsigned char> bytes,
                  const Console& console);
// Standard output flushed, a failure a Refusal.
void flush_standard_output(const Console& console);

// Whether all of `bytes` went to `stream`.
bool write_all(std::FILE* stream, std::span<const unsigned char> bytes);
// Reads `stream` onto the end of `bytes` until its end, or until `bytes`
// holds `limit`; 0, or the error number of a failed read. A regular file's
// rest comes in one read.
int read_up_to(std::FILE* stream, std::uint64_t limit, std::vector<unsigned char>& bytes);

// Pieces of text: upper-case hex pairs separated by blanks ("01 02 04 08");
// four hex digits ("01FF"); decimal, right-aligned in at least `width`
// places; eight dots, '#' for a set bit, bit 7 first. Each short enough to
// need no allocation.
std::string hex_bytes(std::span<const unsigned char> bytes);
std::string hex4(unsigned value);
std::string decimal(std::uint64_t value, std::size_t width = 0);
std::string dot_row(unsigned char packed);
// Printable ASCII as it is (with \ and " escaped), any other byte as \xHH.
std::string escaped(std::span<const unsigned char> bytes);
// "1 block", "2 blocks"; a picture's size, "24 x 147".
std::string counted(std::uint64_t count, std::string_view thing);
std::string dimensions(std::uint64_t width, std::uint64_t height);

}  // namespace cvinspect

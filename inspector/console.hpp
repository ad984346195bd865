// SPDX-License-Identifier: MIT
// The tool's side of the system: its three standard streams, the exit
// statuses, the one form of every message, the opening and finishing of the
// files a run names ("-" for the standard streams), and the small pieces of
// text that views and messages are made of.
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

// Why a run stops: the path it is about, the reason, the exit status. Thrown
// where it is found, told once, where the run ends.
struct Refusal {
    std::string path;
    std::string reason;
    int status = kTrouble;
};
[[noreturn]] void refuse(std::string_view path, std::string reason, int status = kTrouble);

// "cvinspect: PATH: reason\n", told on the console's standard error.
void tell(const Console& console, std::string_view path, std::string_view reason);
// "cvinspect: reason (see cvinspect --help)\n".
void tell_usage(const Console& console, std::string_view reason);
// "cvinspect: PATH: not enough memory to WHAT\n", told without allocating.
void tell_no_memory(const Console& console, std::string_view path, std::string_view what);
// The system's reason for an error number, or `otherwise` for 0.
std::string system_reason(int error, std::string_view otherwise);

// The input at `path` ("-" standard input), or the output at `path` ("-"
// standard output) opened only once it is known not to be the file of
// `input`; nullptr after a message, and nothing created or changed.
std::FILE* open_input(std::string_view path, const Console& console);
void close_input(std::FILE* input, const Console& console);
std::FILE* open_output(std::string_view path, std::FILE* input, const Console& console);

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
    void reserve(std::uint64_t length);
    void finish();

private:
    std::string name_;  // as messages give it
    const Console& console_;
    std::FILE* direct_ = nullptr;
    platform::StagedOutput staged_;
};
// Whether all of `bytes` went to `stream`.
bool write_all(std::FILE* stream, std::span<const unsigned char> bytes);
// Reads `stream` onto the end of `bytes` until its end, or until `bytes`
// holds `limit`; 0, or the error number of a failed read. A regular file's
// rest comes in one read.
int read_up_to(std::FILE* stream, std::uint64_t limit, std::vector<unsigned char>& bytes);
// Closes a file or flushes standard output; whether everything written
// reached it. A failure is told under `name`, unless `told` one was already.
bool finish_output(std::FILE* output, std::string_view name, const Console& console,
                   bool told = false);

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

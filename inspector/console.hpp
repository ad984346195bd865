// SPDX-License-Identifier: MIT
// The tool's side of the system: its three standard streams, the exit
// statuses, the one form of every message, and the opening and finishing
// of the files a run names, with "-" for the standard streams.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace cvinspect {

// The exit statuses, worst last.
inline constexpr int kSound = 0;    // every file sound, or the output written
inline constexpr int kProblem = 1;  // check found a problem, or words refused the records
inline constexpr int kTrouble = 2;  // a usage error, or a file that cannot be read or written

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

// The path that stands for the standard streams, and the names that
// messages give them.
inline constexpr std::string_view kStandardStream = "-";
inline constexpr std::string_view kStandardOutputName = "standard output";
// Why an output is refused that is its input's file.
inline constexpr std::string_view kOwnFile = "is the input's own file; give another output";

// "cvinspect: PATH: reason\n".
std::string path_message(std::string_view path, std::string_view reason);
// "cvinspect: reason (see cvinspect --help)\n".
std::string usage_message(std::string_view reason);
// The system's reason for an error number, or `otherwise` for 0.
std::string system_reason(int error, std::string_view otherwise);

// Writes a message to the console's standard error.
void tell(const Console& console, std::string_view message);

// The input at `path`: standard input for "-", else the file in binary mode;
// nullptr after a message that says why it cannot be opened.
std::FILE* open_input(std::string_view path, const Console& console);
// Closes an input of open_input (standard input stays open).
void close_input(std::FILE* input, const Console& console);

// Finishes an output of the run: a file is closed, standard output flushed.
// A failure is told under `name`, unless `told` says that one was already.
// Returns whether everything written reached it.
bool finish_output(std::FILE* output, std::string_view name, const Console& console,
                   bool told = false);

}  // namespace cvinspect

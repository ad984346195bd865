// SPDX-License-Identifier: MIT
// Helpers for the tests: start a built tool with an exact argument vector in
// a directory of our choosing, capture what it leaves behind, read or write
// whole files as bytes, compare byte strings, and make varied sample bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace harness {

// The system the tests run on, for the cases whose outcome differs there.
#ifdef _WIN32
inline constexpr bool kOnWindows = true;
#else
inline constexpr bool kOnWindows = false;
#endif
#ifdef __linux__
inline constexpr bool kOnLinux = true;
#else
inline constexpr bool kOnLinux = false;
#endif

// The name that opens the null device.
inline constexpr const char* kNullDevice = kOnWindows ? "NUL" : "/dev/null";

}  // namespace harness

// Skips the rest of a test on Windows, where it cannot apply, and says why;
// elsewhere it does nothing.
#define SKIP_ON_WINDOWS(why)                                                                       \
    if (!harness::kOnWindows) {                                                                    \
    } else                                                                                         \
        GTEST_SKIP() << "not on Windows: " << (why)

// EXPECT_SAME_BYTES(actual, expected) and ASSERT_SAME_BYTES: the two byte
// strings (or files that may be absent, std::optional<Bytes>) are equal. A
// failure gives both sizes and the first offset at which they differ, with
// the bytes around it in hex, instead of two whole buffers.
#define EXPECT_SAME_BYTES(actual, expected)                                                        \
    EXPECT_PRED_FORMAT2(::harness::same_bytes, actual, expected)
#define ASSERT_SAME_BYTES(actual, expected)                                                        \
    ASSERT_PRED_FORMAT2(::harness::same_bytes, actual, expected)

namespace harness {

using Bytes = std::string;  // raw bytes; std::string keeps comparisons readable

struct RunResult {
    int status = -1;       // exit status as a shell sees it (0..255)
    Bytes out;             // everything written to standard output
    Bytes err;             // everything written to standard error
    long max_rss_kib = 0;  // peak resident size of the child; -1 when the system did not say
};

struct RunOptions {
    std::filesystem::path cwd;  // working directory of the child
    // Fed through a pipe (on Windows from a file that holds them); /dev/null
    // when absent.
    std::optional<Bytes> stdin_bytes;
};

// How the child is started beyond its files, for the cases that need a
// hostile start: POSIX systems only (a test skips elsewhere).
struct ChildSetup {
    // Closed just before the program starts, once the harness has set up
    // its standard input, output and error: 0 for `<&-`, 2 for `2>&-`.
    std::vector<int> closed_descriptors;
    // The file-size limit in bytes (setrlimit RLIMIT_FSIZE, as `ulimit -f`),
    // with SIGXFSZ at its default action, whatever the test inherited.
    std::optional<std::uint64_t> file_size_limit;
    // Every read(2) of exactly this many bytes fails with EIO (a seccomp
    // filter); only where read_failures_injectable().
    std::optional<std::size_t> failing_read_size;
    // The file mode creation mask (umask) the program starts with, instead of
    // the test program's own.
    std::optional<unsigned> file_mode_mask;
};

// Runs the built `program` with exactly `argv` as its argument vector
// (argv[0] included; an empty vector gives the child no program name at all),
// through the build's launcher where it has one.
RunResult run(const std::filesystem::path& program, const std::vector<std::string>& argv,
              const RunOptions& options, const ChildSetup& setup = {});

// Runs the built tool `program` as a user would: its argument vector is the
// program file's name without an extension (lumbrisoke, also for
// lumbrisoke.exe), then `args`.
RunResult run_tool(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const RunOptions& options, const ChildSetup& setup = {});

// Runs `script` with /bin/sh (POSIX systems only: a test skips elsewhere),
// with the variable TOOL set to what starts the built `program` (through the
// launcher where there is one), for the redirections that the harness's
// own pipes cannot make: `ulimit -v 16000; exec $TOOL ... >> file`.
RunResult run_shell(const std::string& script, const std::filesystem::path& program,
                    const RunOptions& options, const ChildSetup& setup = {});

// Runs `program` itself with exactly `argv`, never through the launcher: for
// programs of the machine that runs the tests, such as /bin/sh.
RunResult run_exact(const std::filesystem::path& program, const std::vector<std::string>& argv,
                    const RunOptions& options, const ChildSetup& setup = {});

// Whether ChildSetup::failing_read_size works here: Linux on x86-64, the
// tools started directly (not under an emulator), and a kernel that lets a
// process filter its own system calls.
bool read_failures_injectable();

// The emulator that starts the built programs in a cross build (qemu-user on
// Linux), or nullptr where they run directly.
const char* launcher();

// What starts the built `program` with exactly `argv`: the file to execute
// and the argument vector to give it. Through the launcher that is the
// launcher with `-0 argv[0]`, the program and the other arguments; an empty
// `argv` cannot be passed that way and throws std::logic_error.
struct Command {
    std::string file;
    std::vector<std::string> argv;
};
Command command_for(const std::filesystem::path& program, const std::vector<std::string>& argv);

// Under the launcher a started program always has a name (qemu-user cannot
// pass an empty argument vector): cases that need none are skipped there.
#define SKIP_UNDER_EMULATOR(why)                                                                   \
    if (harness::launcher() == nullptr) {                                                          \
    } else                                                                                         \
        GTEST_SKIP() << "not under " << harness::launcher() << ": " << (why)

// Whether a tool's memory can be limited with `ulimit -v` here: a POSIX
// system, the tool started directly (under an emulator the limit would be
// the emulator's), and no AddressSanitizer, whose runtime reserves more
// address space than any limit a test would set.
#ifdef __SANITIZE_ADDRESS__
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#define SKIP_UNLESS_MEMORY_CAN_BE_LIMITED()                                                        \
    if (!harness::kOnWindows && !harness::kAddressSanitizer && harness::launcher() == nullptr) {   \
    } else                                                                                         \
        GTEST_SKIP() << "no memory limit here for a tool of this build"

std::optional<Bytes> read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const Bytes& bytes);

// Bytes from a list of values, e.g. bytes({0x12, 0x34}).
Bytes bytes(std::initializer_list<int> values);
// Printable form of bytes for failure messages: "12 34 AB".
std::string hex(const Bytes& bytes);

// The predicate formatters behind EXPECT_SAME_BYTES; the texts are the two
// expressions as written in the test.
testing::AssertionResult same_bytes(const char* actual_text, const char* expected_text,
                                    const Bytes& actual, const Bytes& expected);
// Files as read_file gives them: both absent, or both there and equal.
testing::AssertionResult same_bytes(const char* actual_text, const char* expected_text,
                                    const std::optional<Bytes>& actual,
                                    const std::optional<Bytes>& expected);

// Varied bytes, about half of them 0 (so that dots are both clear and set),
// the same for the same length and seed on every run.
Bytes sample_bytes(std::size_t length, unsigned seed = 1);

// A fresh, empty directory that is removed with everything in it when the
// object goes out of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace harness

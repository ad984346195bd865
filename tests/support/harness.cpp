// SPDX-License-Identifier: MIT
#include "harness.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#ifdef __linux__
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif
// POSIX declares environ in no header (glibc does only for _GNU_SOURCE).
extern char** environ;  // NOLINT(readability-redundant-declaration)
#else
#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>
#endif

namespace harness {

namespace fs = std::filesystem;

namespace {

unsigned long process_id() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

}  // namespace

// An absent file gives nullopt and an empty one gives empty Bytes, a difference the optional
// overload of same_bytes reports.
std::optional<Bytes> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// Takes ints so that a value such as 0xFF can be listed without a cast; each keeps its low eight
// bits.
Bytes bytes(std::initializer_list<int> values) {
    Bytes result;
    for (int v : values)
        result.push_back(static_cast<char>(v));
    return result;
}

std::string hex(const Bytes& bytes) {
    std::string result;
    char cell[4];
    // The loop variable is unsigned so that a byte such as 0xFF prints as "FF"; a negative char
    // would be widened to FFFFFFFF and cut off by the cell. The cell holds a space, two digits and
    // the terminating null.
    for (unsigned char c : bytes) {
        std::snprintf(cell, sizeof cell, result.empty() ? "%02X" : " %02X", c);
        result += cell;
    }
    return result;
}

namespace {

// Bytes shown before and after the first difference.
constexpr std::size_t kContextBefore = 4;
constexpr std::size_t kContextAfter = 8;

// "from offset 28: 00 00 00 FF [12] 34 00": the bytes around `offset`, the
// one there in brackets, or "[end]" where the bytes end before it.
std::string bytes_around(const Bytes& bytes, std::size_t offset) {
    // Positions are unsigned, so the start is clamped before subtracting. Offset 2 starts at 0.
    // Offset 32 starts at 28 and, in a long enough input, runs up to but not including 41: four
    // bytes, the marked one, eight more.
    const std::size_t from = offset > kContextBefore ? offset - kContextBefore : 0;
    const std::size_t to = std::min(bytes.size(), offset + kContextAfter + 1);
    std::string text = "from offset " + std::to_string(from) + ":";
    char cell[8];
    for (std::size_t i = from; i < to; ++i) {
        std::snprintf(cell, sizeof cell, i == offset ? " [%02X]" : " %02X",
                      static_cast<unsigned char>(bytes[i]));
        text += cell;
    }
    // This happens where one input is a prefix of the other: the shorter one has no byte to mark
    // at the first difference.
    if (offset >= bytes.size())
        text += " [end]";
    return text;
}

}  // namespace

testing::AssertionResult same_bytes(const char* actual_text, const char* expected_text,
                                    const Bytes& actual, const Bytes& expected) {
    // The form of mismatch with both ends stops at the end of the shorter input, so inputs of
    // different lengths are never read past their end.
    const auto at =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end()).first;
    // Both tests are needed. With three actual bytes that equal the first three of five expected
    // ones, the mismatch is also at the end of actual, but the sizes differ; the failure then
    // names offset 3, with "[end]" on the actual side.
    if (actual.size() == expected.size() && at == actual.end())
        return testing::AssertionSuccess();
    const auto offset = static_cast<std::size_t>(at - actual.begin());
    char hex_offset[24];
    std::snprintf(hex_offset, sizeof hex_offset, "0x%zX", offset);
    return testing::AssertionFailure()
           << "the bytes of " << actual_text << " and " << expected_text << " differ\n"
           << "  sizes: " << actual.size() << " (actual) and " << expected.size()
           << " (expected) bytes\n"
           << "  first difference at offset " << offset << " (" << hex_offset << ")\n"
           << "  actual   " << bytes_around(actual, offset) << "\n"
           << "  expected " << bytes_around(expected, offset);
}

// Compares files that may be absent: two absent ones are equal, and one absent differs from any
// present one, even an empty one, which is shown as "0 bytes".
testing::AssertionResult same_bytes(const char* actual_text, const char* expected_text,
                                    const std::optional<Bytes>& actual,
                                    const std::optional<Bytes>& expected) {
    if (actual && expected)
        return same_bytes(actual_text, expected_text, *actual, *expected);
    if (!actual && !expected)
        return testing::AssertionSuccess();
    const auto size_of = [](const std::optional<Bytes>& file) {
        return file ? std::to_string(file->size()) + " bytes" : std::string("absent");
    };
    return testing::AssertionFailure()
           << actual_text << " and " << expected_text << " differ\n"
           << "  actual: " << size_of(actual) << ", expected: " << size_of(expected);
}

// The same length and seed give the same bytes, so a failing test can be repeated.
Bytes sample_bytes(std::size_t length, unsigned seed) {
    Bytes data(length, '\0');
    unsigned x = seed;
    for (char& c : data) {
        x = x * 1103515245u + 12345u;
        // Bit 30 of the state chooses between a zero byte and bits 16 to 23, so zeros are mixed
        // among varied bytes. From seed 0 the first state is 12345, whose bit 30 is clear, giving
        // 00; the next is 3554416254, whose bit 30 is set, giving DC.
        c = (x >> 30) & 1u ? static_cast<char>(x >> 16) : '\0';
    }
    return data;
}

const char* launcher() {
#ifdef CVT_TOOL_LAUNCHER
    return CVT_TOOL_LAUNCHER;
#else
    return nullptr;
#endif
}

// Turns a program and its argument vector into what is really executed. With a launcher L, the
// program /p/tool and the vector {"x", "-b"} become L -0 x /p/tool -b, so the program still sees
// "x" as its argv[0]. Without one both pass unchanged, an empty vector included.
Command command_for(const fs::path& program, const std::vector<std::string>& argv) {
#ifdef CVT_TOOL_LAUNCHER
    if (argv.empty())
        throw std::logic_error("the launcher cannot start a program with no argument vector");
    // qemu-user's -0 sets the program's argv[0]; the arguments after the
    // program's path pass unchanged.
    Command command{CVT_TOOL_LAUNCHER, {CVT_TOOL_LAUNCHER, "-0", argv[0], program.string()}};
    command.argv.insert(command.argv.end(), argv.begin() + 1, argv.end());
    return command;
#else
    return {program.string(), argv};
#endif
}

// Adds the launcher where the build has one, then hands over to run_exact, which starts precisely
// the file it is given.
RunResult run(const fs::path& program, const std::vector<std::string>& argv,
              const RunOptions& options, const ChildSetup& setup) {
    const Command command = command_for(program, argv);
    return run_exact(command.file, command.argv, options, setup);
}

RunResult run_tool(const fs::path& program, const std::vector<std::string>& args,
                   const RunOptions& options, const ChildSetup& setup) {
    // The stem drops an extension, so a program named tool.exe gets "tool" as its argv[0], as it
    // would on a system without the extension.
    std::vector<std::string> argv = {program.stem().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(program, argv, options, setup);
}

RunResult run_shell(const std::string& script, const fs::path& program, const RunOptions& options,
                    const ChildSetup& setup) {
#ifdef CVT_TOOL_LAUNCHER
    const std::string tool = std::string(CVT_TOOL_LAUNCHER) + " " + program.string();
#else
    const std::string tool = program.string();
#endif
    // The shell itself runs without the launcher; only TOOL carries it. The script must use $TOOL
    // unquoted when there is a launcher, so that it splits into launcher and program. The path
    // stands between single quotes here and so must contain none. The result's status is the
    // shell's.
    return run_exact("/bin/sh", {"sh", "-c", "TOOL='" + tool + "'; " + script}, options, setup);
}

TempDir::TempDir() {
    // CTest runs the cases as processes of their own, side by side; the
    // process number keeps their folders apart, a count each process's own.
    static int made = 0;
    fs::path base = fs::temp_directory_path();
    const std::string prefix = "cvt-test-" + std::to_string(process_id()) + "-";
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // The count goes up on failed attempts too, so no name is tried twice. A folder left by an
        // earlier process with the same number makes create_directory return false, and the next
        // name is tried.
        fs::path candidate = base / (prefix + std::to_string(made++));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
    // Errors go into a code that is not looked at, because an exception leaving a destructor would
    // end the test process.
    std::error_code ec;
    // A test may leave a directory without write permission behind.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

#ifndef _WIN32

namespace {

Bytes slurp_fd(int fd) {
    Bytes result;
    // The child wrote through the same open file, whose position it shares with this process, so
    // that position stands after the output and must go back to the start.
    lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        result.append(buffer, static_cast<size_t>(n));
    return result;
}

#if defined(__linux__) && defined(__x86_64__) && !defined(CVT_TOOL_LAUNCHER)
constexpr bool kCanFilterReads = true;

// Makes every read(2) of exactly `size` bytes fail with EIO from here on, in
// this process and what it executes. Returns false when the kernel refuses.
bool fail_reads_of(std::size_t size) {
    // The two numbers of a jump say how many instructions to skip when the test holds and when it
    // fails. Another architecture falls to the first ALLOW. The failing jumps of 5, 3 and 1 all
    // land on the last ALLOW, so each must be counted again if an instruction is added. The filter
    // loads 32 bits at a time, hence the two halves of the count.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_read, 0, 5),
        // The count, low half then high half (little-endian).
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(size), 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2]) + 4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(std::uint64_t{size} >> 32),
                 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // The order matters: without special privileges the kernel takes a filter only from a process
    // that has given up gaining new ones.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}
#else
constexpr bool kCanFilterReads = false;

// Without the filter, a run that asks for failing reads ends in set_up_child with status 126
// instead of running with reads that work.
bool fail_reads_of(std::size_t /*size*/) {
    return false;
}
#endif

// What the child does between fork and exec for `setup`; _exit(126) where
// it cannot be done.
void set_up_child(const ChildSetup& setup) {
    // Runs after the standard streams were redirected, so 0, 1 or 2 listed here is still closed
    // when the program starts.
    for (const int descriptor : setup.closed_descriptors)
        close(descriptor);
    if (setup.file_size_limit) {
        // Soft and hard limit are the same, so that a program without privileges cannot raise its
        // limit again.
        const rlimit limit{static_cast<rlim_t>(*setup.file_size_limit),
                           static_cast<rlim_t>(*setup.file_size_limit)};
        // An ignored signal stays ignored across exec. Back at its default, SIGXFSZ ends a program
        // that writes past the limit unless that program deals with it itself.
        signal(SIGXFSZ, SIG_DFL);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(126);
    }
    if (setup.failing_read_size && !fail_reads_of(*setup.failing_read_size))
        _exit(126);
    if (setup.file_mode_mask)
        umask(static_cast<mode_t>(*setup.file_mode_mask));
}

int temp_fd() {
    char name[] = "/tmp/cvt-capture-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    // The file lives on without a name until its last descriptor is closed, so nothing is left
    // behind even if the test crashes. Being a file and not a pipe, it also takes output of any
    // length without blocking the child.
    unlink(name);
    return fd;
}

}  // namespace

bool read_failures_injectable() {
    if (!kCanFilterReads)
        return false;
    // The attempt is made in a child because an installed filter cannot be removed and would stay
    // with the test process.
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be written twice.
    if (pid == 0)
        _exit(fail_reads_of(12345) ? 0 : 1);
    int wstatus = 0;
    return waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

// Feeds all of standard input, then reads the error pipe if there is one, then waits, and only
// then reads the captured files. A child that cannot be set up or started shows as status 126 or
// 127, not as an exception.
RunResult run_exact(const fs::path& program, const std::vector<std::string>& argv,
                    const RunOptions& options, const ChildSetup& setup) {
    int out_fd = temp_fd();
    // Under a file-size limit the child could not write its messages into
    // a file either: standard error is a pipe then, read after the child
    // has been fed (its messages are short).
    int err_pipe[2] = {-1, -1};
    if (setup.file_size_limit && pipe(err_pipe) != 0)
        throw std::runtime_error("pipe failed");
    int err_fd = setup.file_size_limit ? err_pipe[1] : temp_fd();
    int in_pipe[2] = {-1, -1};
    if (options.stdin_bytes && pipe(in_pipe) != 0)
        throw std::runtime_error("pipe failed");

    // The vector and strings are built before the fork, since the child of a process with threads
    // may not safely allocate. The pointers refer to strings of argv, which outlives their use.
    std::vector<char*> child_argv;
    for (const std::string& a : argv)
        child_argv.push_back(const_cast<char*>(a.c_str()));
    child_argv.push_back(nullptr);
    std::string program_path = program.string();
    std::string cwd = options.cwd.string();

    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The folder changes before exec, so a relative program path is looked up from the new
        // folder.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(127);
        int in_fd = options.stdin_bytes ? in_pipe[0] : open(kNullDevice, O_RDONLY);
        // After dup2 the original descriptors are surplus. The child's copy of in_pipe[1] above
        // all must be closed: while it is open the child would never see the end of its own input.
        // Pipes that were not made are -1 and are passed over with the standard three.
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        // The program starts with its three standard descriptors only.
        for (const int fd : {in_fd, in_pipe[1], out_fd, err_fd, err_pipe[0]})
            if (fd > 2)
                close(fd);
        set_up_child(setup);
        execve(program_path.c_str(), child_argv.data(), environ);
        _exit(127);
    }
    if (options.stdin_bytes) {
        // A child that stops reading must not kill the test with SIGPIPE.
        signal(SIGPIPE, SIG_IGN);
        // With the parent's read end closed, a write fails once the child has stopped reading,
        // instead of waiting on a full pipe for ever.
        close(in_pipe[0]);
        const Bytes& data = *options.stdin_bytes;
        size_t done = 0;
        while (done < data.size()) {
            // A write may take only part of the data, so the loop goes on from what was taken.
            ssize_t n = ::write(in_pipe[1], data.data() + done, data.size() - done);
            if (n <= 0)
                break;  // the child may stop reading early
            done += static_cast<size_t>(n);
        }
        // Closing the write end is what gives the child its end of input, also when there were no
        // bytes to send.
        close(in_pipe[1]);
    }
    Bytes piped_err;
    if (setup.file_size_limit) {
        // The parent's own write end must go first, or the loop below would never see the end of
        // the pipe.
        close(err_pipe[1]);
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(err_pipe[0], buffer, sizeof buffer)) > 0)
            piped_err.append(buffer, static_cast<size_t>(n));
        close(err_pipe[0]);
    }
    int wstatus = 0;
    struct rusage usage {};
    // wait4 gives the resource use of this one child, where getrusage would combine all children
    // waited for.
    if (wait4(pid, &wstatus, 0, &usage) != pid)
        throw std::runtime_error("wait4 failed");

    RunResult result;
    // A death by signal is reported as a shell does it: signal 11 gives 139.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.out = slurp_fd(out_fd);
    result.err = setup.file_size_limit ? piped_err : slurp_fd(err_fd);
    result.max_rss_kib = usage.ru_maxrss;
    close(out_fd);
    // Under a size limit err_fd is err_pipe[1], closed above; closing the number again could hit a
    // descriptor opened since.
    if (!setup.file_size_limit)
        close(err_fd);
    return result;
}

#else  // _WIN32

namespace {

// Quotes one argument so that the C runtime of the started program splits it
// back to exactly these bytes.
std::string quote_argument(const std::string& arg) {
    // An empty argument needs quotes or it would vanish from the command line. Backslashes alone
    // need none, so C:\a\b passes as it is.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos)
        return arg;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        // Backslashes are held back and counted, because their meaning depends on whether a quote
        // follows them.
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Before a quote each backslash is doubled and one more escapes the quote: two backslashes
        // and a quote become five backslashes and a quote. Before any other character they are
        // written as they are.
        if (c == '"')
            backslashes = backslashes * 2 + 1;
        quoted.append(backslashes, '\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    // Backslashes at the end stand before the closing quote, so they are doubled to keep it from
    // being escaped.
    quoted.append(backslashes * 2, '\\');
    quoted.push_back('"');
    return quoted;
}

// Under wine the build hands us Unix paths; drive Z: maps the Unix root.
std::string native_path(const fs::path& path) {
    std::string text = path.string();
    if (!text.empty() && text[0] == '/')
        text = "Z:" + text;
    return text;
}

HANDLE inheritable_temp_file(const fs::path& path) {
    // The TRUE makes the handle inheritable; without it the started program could not use it as a
    // standard stream.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    HANDLE handle = CreateFileA(path.string().c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &attributes,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot create " + path.string());
    return handle;
}

}  // namespace

bool read_failures_injectable() {
    return false;
}

RunResult run_exact(const fs::path& program, const std::vector<std::string>& argv,
                    const RunOptions& options, const ChildSetup& setup) {
    // Refused outright, so that no test passes here without the condition it asked for.
    if (!setup.closed_descriptors.empty() || setup.file_size_limit || setup.failing_read_size ||
        setup.file_mode_mask)
        throw std::runtime_error("a child setup is not supported here");
    // The folder goes when this function returns; the captured output is copied into the result
    // before that.
    TempDir capture;
    HANDLE out = inheritable_temp_file(capture / "stdout");
    HANDLE err = inheritable_temp_file(capture / "stderr");
    // Standard input comes from a file that holds the bytes, or from NUL.
    std::string input = kNullDevice;
    if (options.stdin_bytes) {
        write_file(capture / "stdin", *options.stdin_bytes);
        input = (capture / "stdin").string();
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    HANDLE in = CreateFileA(input.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            &attributes, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open " + input);

    // Windows passes one string, not a vector, so the arguments are quoted and joined by spaces.
    // The first quoted argument is never empty, at least a pair of quotes, so the test for a
    // separator holds for an empty argv[0] too.
    std::string command_line;
    for (const std::string& a : argv) {
        if (!command_line.empty())
            command_line += ' ';
        command_line += quote_argument(a);
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // Without this flag the three handles set below would be ignored.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    std::string application = native_path(program);
    std::string cwd = options.cwd.empty() ? std::string() : native_path(options.cwd);
    // wine on a loaded machine of one processor now and then refuses a start
    // it makes a moment later: a few tries, a pause between them.
    bool started = false;
    for (int tries = 0; tries < 5 && !started; ++tries) {
        if (tries > 0)
            Sleep(200);
        started =
            CreateProcessA(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                           nullptr, cwd.empty() ? nullptr : cwd.c_str(), &startup, &process) != 0;
    }
    if (!started)
        throw std::runtime_error("cannot start " + application);
    // There is no time limit. The output goes to files, so the child cannot block on a reader
    // while this waits.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    // Under wine a busy machine sometimes answers with nothing for a process
    // that has just ended; that is "unknown", not a peak of 0.
    const bool memory_known = GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory) &&
                              memory.PeakWorkingSetSize > 0;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);

    RunResult result;
    // Keeps the low byte, as a POSIX exit status does: a program that returns -1 gives 255 on both
    // systems.
    result.status = static_cast<int>(code & 0xFF);
    result.out = read_file(capture / "stdout").value_or(Bytes());
    result.err = read_file(capture / "stderr").value_or(Bytes());
    // The peak comes in bytes: 3145728 gives 3072 KiB, and -1 stands for unknown.
    result.max_rss_kib = memory_known ? static_cast<long>(memory.PeakWorkingSetSize / 1024) : -1;
    return result;
}

#endif

}  // namespace harness

// SPDX-License-Identifier: MIT
// The system's side on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "file_info.hpp"
#include "streams.hpp"
#include "system_calls.hpp"
#include "tool_start.hpp"

namespace platform {

// Built with 64-bit file offsets (and so 64-bit inode numbers): without them
// fstat fails for large files on 32-bit systems, and the check could not
// tell a large input from its output.
static_assert(sizeof(off_t) >= 8 && sizeof(ino_t) >= 8, "build with _FILE_OFFSET_BITS=64");

namespace {

FileInfo info_of(const struct stat& status) {
    const bool regular = S_ISREG(status.st_mode);
    return {static_cast<std::uint64_t>(status.st_dev),
            static_cast<std::uint64_t>(status.st_ino),
            regular ? FileKind::regular : FileKind::other,
            regular && status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0,
            !S_ISCHR(status.st_mode),
            static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
            static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec};
}

// A closed standard descriptor is opened on /dev/null. The lower ones are
// open by then, so open() gives the descriptor itself. Where even that
// fails, the tool goes on as it was started. Returns whether it was closed.
bool open_if_closed(int descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
        return false;
    const int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != descriptor) {
        dup2(opened, descriptor);
        close(opened);
    }
    return true;
}

}  // namespace

ClosedStreams start_tool() {
    ClosedStreams closed;
    closed.in = open_if_closed(0);
    closed.out = open_if_closed(1);
    closed.err = open_if_closed(2);
    std::signal(SIGXFSZ, SIG_IGN);
    return closed;
}

std::optional<FileInfo> examine_stream(std::FILE* stream) {
    struct stat status {};
    const int descriptor = fileno(stream);
    if (descriptor < 0 || fstat(descriptor, &status) != 0)
        return std::nullopt;
    return info_of(status);
}

std::optional<FileInfo> examine_path(const char* path) {
    struct stat status {};
    if (stat(path, &status) != 0)
        return std::nullopt;
    return info_of(status);
}

void binary_mode(std::FILE* /*stream*/) {}

std::int64_t tell_position(std::FILE* stream) {
    return ftello(stream);
}

bool seek_position(std::FILE* stream, std::int64_t offset, int origin) {
    return fseeko(stream, static_cast<off_t>(offset), origin) == 0;
}

std::FILE* open_temporary_file() {
    return std::tmpfile();
}

bool reserve_space(std::FILE* output, std::uint64_t length) {
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
    const int descriptor = fileno(output);
    // A length beyond what off_t holds cannot be reserved; nothing is asked.
    if (descriptor < 0 || length == 0 || length > std::uint64_t{INT64_MAX})
        return false;
    return fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length)) == 0;
#else
    static_cast<void>(output);
    static_cast<void>(length);
    return false;
#endif
}

namespace system {

namespace {

// `path` opened for writing in binary mode with `flags` besides, a new file
// getting the mode that fopen gives one; nullptr when it cannot be.
std::FILE* open_for_writing(const char* path, int flags) {
    const int descriptor = open(path, O_WRONLY | O_CREAT | flags, 0666);
    if (descriptor < 0)
        return nullptr;
    std::FILE* stream = fdopen(descriptor, "wb");
    if (stream == nullptr)
        close(descriptor);
    return stream;
}

}  // namespace

std::FILE* open_without_truncation(const char* path) {
    return open_for_writing(path, 0);
}

bool empty_file(std::FILE* stream) {
    return ftruncate(fileno(stream), 0) == 0;
}

std::FILE* create_new(const char* path, const char* like) {
    std::FILE* stream = open_for_writing(path, O_EXCL);
    struct stat existing {};
    if (stream != nullptr && stat(like, &existing) == 0 && S_ISREG(existing.st_mode))
        static_cast<void>(fchmod(fileno(stream), existing.st_mode & 0777));
    return stream;
}

unsigned long process_number() {
    return static_cast<unsigned long>(getpid());
}

std::string link_target(const std::string& path) {
    std::string target = path;
    for (int links = 0; links < 40; ++links) {
        struct stat status {};
        if (lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            break;
        std::string next(static_cast<std::size_t>(status.st_size) + 256, '\0');
        const ssize_t length = readlink(target.c_str(), next.data(), next.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= next.size())
            break;
        next.resize(static_cast<std::size_t>(length));
        const std::size_t slash = target.find_last_of('/');
        target = next.front() == '/' || slash == std::string::npos
                     ? next
                     : target.substr(0, slash + 1).append(next);
    }
    return target;
}

bool rename_over(const char* from, const char* to) {
    return rename(from, to) == 0;
}

namespace {

// The file a signal removes, kept where a handler can reach it without
// allocating.
char pending[4096];
volatile std::sig_atomic_t pending_set = 0;

extern "C" void remove_and_end(int signal_number) {
    if (pending_set != 0)
        unlink(pending);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

}  // namespace

void remove_on_signal(const char* path) {
    constexpr std::array<int, 5> kSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
    static bool handled = false;
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    pending_set = 0;
    if (path != nullptr && std::strlen(path) < sizeof pending) {
        std::strcpy(pending, path);  // NOLINT(clang-analyzer-security.insecureAPI.strcpy): fits
        pending_set = 1;
    }
    for (const int signal_number : kSignals) {
        struct sigaction action {};
        if (handled || sigaction(signal_number, nullptr, &action) != 0 ||
            action.sa_handler == SIG_IGN)
            continue;
        action.sa_handler = remove_and_end;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(signal_number, &action, nullptr);
    }
    handled = true;
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace system

}  // namespace platform

// SPDX-License-Identifier: MIT
// The system's side on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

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
            static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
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

std::FILE* create_new(const char* path) {
    return open_for_writing(path, O_EXCL);
}

unsigned long process_number() {
    return static_cast<unsigned long>(getpid());
}

bool link_new(const char* from, const char* to) {
    return link(from, to) == 0;
}

}  // namespace system

}  // namespace platform

// SPDX-License-Identifier: MIT
// What a few tests do to the system beyond starting a tool: a named pipe
// that delivers its bytes slowly, a path that another process keeps
// swapping, a standard descriptor of the test program closed for a while,
// and the disk room a file holds. POSIX systems only; a test that needs them
// skips on Windows (SKIP_ON_WINDOWS) before it makes one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "harness.hpp"

namespace harness {

// A named pipe at `path` whose writer, a thread of its own, sends `bytes` to
// the first reader in pieces of the sizes in `pieces` (in turn, over and
// over) with a short pause after each, so that the reader's reads come back
// with less than they asked.
class SlowPipe {
public:
    SlowPipe(const std::filesystem::path& path, Bytes bytes, std::vector<std::size_t> pieces);
    // Waits for the writer; where no reader ever opened the pipe, it takes
    // the reader's place so that the writer ends.
    ~SlowPipe();
    SlowPipe(const SlowPipe&) = delete;
    SlowPipe& operator=(const SlowPipe&) = delete;

private:
    std::filesystem::path path_;
    std::thread writer_;
};

// Another process that replaces `path`, again and again, by a symbolic link
// to `target` and back by a plain file, each time at once (by a rename),
// until the object goes. A process, not a thread: a test program with a
// second thread that forks can deadlock under qemu-user.
class PathSwapper {
public:
    PathSwapper(const std::filesystem::path& path, const std::filesystem::path& target);
    ~PathSwapper();
    PathSwapper(const PathSwapper&) = delete;
    PathSwapper& operator=(const PathSwapper&) = delete;

private:
    int process_ = -1;
};

// Another process that rewrites the file at `path` in place, again and
// again, with `first` and then `second` (of one length), a piece of
// `piece` bytes at a time, until the object goes. With `whole_seconds`, each
// piece leaves the file's time of modification at the second it is in, as a
// file system that keeps whole seconds does, and a pause follows it.
class FileRewriter {
public:
    FileRewriter(const std::filesystem::path& path, const Bytes& first, const Bytes& second,
                 std::size_t piece, bool whole_seconds = false);
    ~FileRewriter();
    FileRewriter(const FileRewriter&) = delete;
    FileRewriter& operator=(const FileRewriter&) = delete;

private:
    int process_ = -1;
};

// Descriptor `descriptor` of the test program itself closed until the object
// goes, then given back what it was.
class ClosedDescriptor {
public:
    explicit ClosedDescriptor(int descriptor);
    ~ClosedDescriptor();
    ClosedDescriptor(const ClosedDescriptor&) = delete;
    ClosedDescriptor& operator=(const ClosedDescriptor&) = delete;

private:
    int descriptor_;
    int saved_;
};

// File mode creation masks, each with the mode that a new file gets under it
// from a program that creates its files as fopen does (0666, less the mask).
struct MaskedMode {
    unsigned mask;
    std::filesystem::perms mode;
};
extern const MaskedMode kNewFileModes[2];

// The bytes of disk that the file at `path` holds (which may be more than its
// length where room was reserved); nothing where the system does not say.
std::optional<std::uint64_t> allocated_bytes(const std::filesystem::path& path);

}  // namespace harness

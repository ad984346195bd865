// SPDX-License-Identifier: MIT
#include "system_helpers.hpp"

#include <stdexcept>
#include <string>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#endif

namespace harness {

namespace fs = std::filesystem;

// Puts the tests into system conditions that seldom arise by themselves: a pipe fed in pieces, a
// path flipping between link and plain file, a closed descriptor. Each class sets its condition up
// in the constructor and ends it in the destructor, so it lasts as long as the object. On Windows
// the constructors throw and allocated_bytes gives no value. The table pairs a file mode mask with
// the permissions it leaves of 0666: 027 leaves 0640.
const MaskedMode kNewFileModes[2] = {
    {0, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
            fs::perms::group_write | fs::perms::others_read | fs::perms::others_write},
    {027, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read},
};

#ifndef _WIN32

namespace {

// Writes `bytes` into the pipe at `path` in the pieces given, once a reader
// opens it.
void feed_slowly(const std::string& path, const Bytes& bytes,
                 const std::vector<std::size_t>& pieces) {
    const int fd = open(path.c_str(), O_WRONLY);  // waits for the reader
    for (std::size_t done = 0, i = 0; fd >= 0 && done < bytes.size(); ++i) {
        // The pieces are used in turn and start over: 1 and 3 split six bytes into 1, 3, 1, 1. The
        // list must not be empty, nor hold only zeros.
        const std::size_t size = std::min(pieces[i % pieces.size()], bytes.size() - done);
        if (write(fd, bytes.data() + done, size) != static_cast<ssize_t>(size))
            break;
        done += size;
        // Gives the reader time to take this piece before the next one joins it in the pipe.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (fd >= 0)
        close(fd);
}

}  // namespace

SlowPipe::SlowPipe(const fs::path& path, Bytes bytes, std::vector<std::size_t> pieces)
    : path_(path) {
    if (mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make the named pipe " + path.string());
    signal(SIGPIPE, SIG_IGN);  // a reader that stops reading must not end the test
    writer_ = std::thread(feed_slowly, path.string(), std::move(bytes), std::move(pieces));
}

SlowPipe::~SlowPipe() {
    // Where no reader came, this one lets the waiting writer go on; where
    // one came, it finds the writer gone or reads what the writer has left.
    const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd >= 0) {
        // Back to blocking reads, so that the loop waits for the writer's next piece instead of
        // stopping at a moment without data.
        fcntl(fd, F_SETFL, 0);
        char sink[4096];
        while (read(fd, sink, sizeof sink) > 0) {
        }
        close(fd);
    }
    // Comes after the draining, as the writer may be held in open or by a full pipe until someone
    // reads.
    writer_.join();
}

PathSwapper::PathSwapper(const fs::path& path, const fs::path& target) {
    // All strings are built before the fork, so the child only makes system calls. The temporary
    // names lie beside the path, since rename works within one file system.
    const std::string link_tmp = path.string() + ".link";
    const std::string plain_tmp = path.string() + ".plain";
    const std::string out = path.string();
    const std::string link_target = target.string();
    const pid_t parent = getpid();
    process_ = fork();
    if (process_ < 0)
        throw std::runtime_error("cannot start the swapping process");
    if (process_ == 0) {
        // Ends when killed, or when the test program is gone.
        while (getppid() == parent) {
            static_cast<void>(symlink(link_target.c_str(), link_tmp.c_str()));
            // The rename replaces the path in one step, so it changes kind without being absent in
            // between.
            static_cast<void>(rename(link_tmp.c_str(), out.c_str()));
            const int plain = open(plain_tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (plain >= 0)
                close(plain);
            static_cast<void>(rename(plain_tmp.c_str(), out.c_str()));
        }
        // Leaves without running the exit handlers or flushing the stream buffers copied from the
        // test program.
        _exit(0);
    }
}

PathSwapper::~PathSwapper() {
    kill(process_, SIGKILL);
    // Waits until the child is gone, so that the path no longer changes once the destructor
    // returns.
    waitpid(process_, nullptr, 0);
}

FileRewriter::FileRewriter(const fs::path& path, const Bytes& first, const Bytes& second,
                           std::size_t piece, bool whole_seconds) {
    const pid_t parent = getpid();
    process_ = fork();
    if (process_ < 0)
        throw std::runtime_error("cannot start the rewriting process");
    if (process_ != 0)
        return;
    const int file = open(path.c_str(), O_WRONLY);
    for (bool second_next = true; file >= 0 && getppid() == parent; second_next = !second_next) {
        const Bytes& content = second_next ? second : first;
        for (std::size_t at = 0; at < content.size(); at += piece) {
            static_cast<void>(pwrite(file, content.data() + at,
                                     std::min(piece, content.size() - at), static_cast<off_t>(at)));
            timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
            clock_gettime(CLOCK_REALTIME, &times[1]);
            times[1].tv_nsec = 0;
            if (whole_seconds) {  // and mostly kept there, a pause after each piece
                static_cast<void>(futimens(file, times));
                const timespec pause = {0, 200000};
                nanosleep(&pause, nullptr);
            }
        }
    }
    _exit(0);  // the descriptor goes with the process
}

FileRewriter::~FileRewriter() {
    kill(process_, SIGKILL);
    waitpid(process_, nullptr, 0);
}

ClosedDescriptor::ClosedDescriptor(int descriptor)
    : descriptor_(descriptor), saved_(dup(descriptor)) {
    if (saved_ < 0)
        throw std::runtime_error("cannot keep descriptor " + std::to_string(descriptor));
    close(descriptor);
}

ClosedDescriptor::~ClosedDescriptor() {
    // Replaces whatever has since been opened under the old number, then drops the spare copy.
    dup2(saved_, descriptor_);
    close(saved_);
}

std::optional<std::uint64_t> allocated_bytes(const fs::path& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return std::nullopt;
    // st_blocks counts units of 512 bytes here, whatever the file system's block size; a file with
    // holes can take less than its length.
    return static_cast<std::uint64_t>(status.st_blocks) * 512;
}

#else  // _WIN32

SlowPipe::SlowPipe(const fs::path&, Bytes, std::vector<std::size_t>) {
    throw std::logic_error("no named pipes here");
}
SlowPipe::~SlowPipe() = default;

PathSwapper::PathSwapper(const fs::path&, const fs::path&) {
    throw std::logic_error("no symbolic links here");
}
PathSwapper::~PathSwapper() = default;

FileRewriter::FileRewriter(const fs::path&, const Bytes&, const Bytes&, std::size_t, bool) {
    throw std::logic_error("no other process rewrites files here");
}
FileRewriter::~FileRewriter() = default;

ClosedDescriptor::ClosedDescriptor(int descriptor) : descriptor_(descriptor), saved_(-1) {
    throw std::logic_error("the standard descriptors cannot be closed here");
}
ClosedDescriptor::~ClosedDescriptor() = default;

std::optional<std::uint64_t> allocated_bytes(const fs::path&) {
    return std::nullopt;
}

#endif

}  // namespace harness

// SPDX-License-Identifier: MIT
#include "console.hpp"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/types.h>
#endif

namespace cvinspect {

namespace {

// Text leaves in writes of about this size.
constexpr std::size_t kOutputGathering = std::size_t{64} * 1024;

#ifdef _WIN32
void binary_mode(std::FILE* stream) {
    _setmode(_fileno(stream), _O_BINARY);
}
#else
void binary_mode(std::FILE* /*stream*/) {}
#endif

// File positions of 64 bits on every system (long has 32 on Windows and on
// 32-bit Linux).
std::int64_t tell_position(std::FILE* stream) {
#ifdef _WIN32
    return _ftelli64(stream);
#else
    return ftello(stream);
#endif
}

bool seek_position(std::FILE* stream, std::int64_t offset, int origin) {
#ifdef _WIN32
    return _fseeki64(stream, offset, origin) == 0;
#else
    return fseeko(stream, static_cast<off_t>(offset), origin) == 0;
#endif
}

}  // namespace

std::FILE* open_temporary_file() {
#ifdef _WIN32
    // The C library's tmpfile makes its file in the root folder of the drive,
    // where a user may not write; this one lies in the user's folder for
    // temporary files and goes when it is closed ("D").
    char folder[MAX_PATH + 1];
    char name[MAX_PATH + 1];
    if (GetTempPathA(sizeof folder, folder) == 0 || GetTempFileNameA(folder, "cvi", 0, name) == 0)
        return nullptr;
    return std::fopen(name, "w+bD");
#else
    return std::tmpfile();
#endif
}

Console system_console() {
    binary_mode(stdin);
    binary_mode(stdout);
    binary_mode(stderr);
    return {stdin, stdout, stderr};
}

std::string path_message(std::string_view path, std::string_view reason) {
    std::string text = "cvinspect: ";
    text.append(path);
    text += ": ";
    text.append(reason);
    text += '\n';
    return text;
}

std::string usage_message(std::string_view reason) {
    std::string text = "cvinspect: ";
    text.append(reason);
    text += " (see cvinspect --help)\n";
    return text;
}

std::string system_reason(int error, std::string_view otherwise) {
    if (error == 0)
        return std::string(otherwise);
    return std::strerror(error);  // NOLINT(concurrency-mt-unsafe): one thread
}

void tell(const Console& console, std::string_view message) {
    std::fwrite(message.data(), 1, message.size(), console.err);
    std::fflush(console.err);
}

InputFile::InputFile(std::string_view path, const Console& console) {
    if (path == kStandardStream) {
        stream_ = console.in;
        return;
    }
    const std::string name(path);
    errno = 0;
    stream_ = std::fopen(name.c_str(), "rb");
    owned_ = stream_ != nullptr;
    if (stream_ == nullptr)
        open_error_ = errno;
}

bool opened_or_told(const InputFile& file, std::string_view path, const Console& console) {
    if (file.is_open())
        return true;
    tell(console, path_message(path, system_reason(file.open_error(), "cannot be opened")));
    return false;
}

InputFile::~InputFile() {
    if (owned_)
        std::fclose(stream_);
}

std::size_t InputFile::read(std::span<unsigned char> buffer) {
    if (stream_ == nullptr || read_failed_)
        return 0;
    std::size_t got = 0;
    while (got < buffer.size()) {
        errno = 0;
        const std::size_t n = std::fread(buffer.data() + got, 1, buffer.size() - got, stream_);
        got += n;
        if (n == 0 || std::ferror(stream_) != 0 || std::feof(stream_) != 0) {
            if (std::ferror(stream_) != 0) {
                read_failed_ = true;
                read_error_ = errno != 0 ? errno : EIO;
            }
            break;
        }
    }
    return got;
}

std::uint64_t InputFile::skip(std::uint64_t count) {
    // A regular file is passed over by seeking, up to its end; anything else
    // (a pipe, a terminal) is read through.
    const std::int64_t here = stream_ != nullptr ? tell_position(stream_) : -1;
    if (here >= 0 && seek_position(stream_, 0, SEEK_END)) {
        const std::int64_t end = tell_position(stream_);
        if (end >= here) {
            const auto left = static_cast<std::uint64_t>(end - here);
            const std::uint64_t passed = count < left ? count : left;
            if (seek_position(stream_, here + static_cast<std::int64_t>(passed), SEEK_SET))
                return passed;
        }
        std::clearerr(stream_);
        seek_position(stream_, here, SEEK_SET);
    }
    return ByteSource::skip(count);
}

bool InputFile::rewind() {
    if (stream_ == nullptr || read_failed_ || !seek_position(stream_, 0, SEEK_SET))
        return false;
    std::clearerr(stream_);
    return true;
}

void StreamOutput::write(std::string_view text) {
    if (failed_)
        return;
    pending_.append(text);
    if (pending_.size() >= kOutputGathering) {
        errno = 0;
        if (std::fwrite(pending_.data(), 1, pending_.size(), stream_) != pending_.size()) {
            failed_ = true;
            error_ = errno;
        }
        pending_.clear();
    }
}

bool StreamOutput::flush() {
    if (!failed_ && !pending_.empty()) {
        errno = 0;
        if (std::fwrite(pending_.data(), 1, pending_.size(), stream_) != pending_.size()) {
            failed_ = true;
            error_ = errno;
        }
        pending_.clear();
    }
    if (!failed_) {
        errno = 0;
        if (std::fflush(stream_) != 0) {
            failed_ = true;
            error_ = errno;
        }
    }
    return !failed_;
}

}  // namespace cvinspect

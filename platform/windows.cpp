// SPDX-License-Identifier: MIT
// The system's side on Windows.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <bit>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "file_info.hpp"
#include "streams.hpp"
#include "system_calls.hpp"
#include "tool_start.hpp"

namespace platform {

namespace {

// Volume and file index identify a file on Windows; st_ino is always 0 there.
std::optional<FileInfo> examine_handle(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    if (GetFileType(handle) != FILE_TYPE_DISK)
        return FileInfo{};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info))
        return std::nullopt;
    const bool directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    FileInfo file{
        info.dwVolumeSerialNumber, std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow,
        directory ? FileKind::other : FileKind::regular,
        directory ? 0 : std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow, true};
    // The times in units of 100 ns since 1601, as they are: only compared.
    FILE_BASIC_INFO times{};
    if (GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times)) {
        file.modified = times.LastWriteTime.QuadPart;
        file.changed = times.ChangeTime.QuadPart;
    }
    return file;
}

}  // namespace

namespace {

// A standard stream that the process was started without has no handle.
bool without_handle(std::FILE* stream) {
    return _fileno(stream) < 0 || _get_osfhandle(_fileno(stream)) < 0;
}

}  // namespace

ClosedStreams start_tool() {
    // Data and messages leave as stored. A stream without a handle has no
    // descriptor to set.
    binary_mode(stdin);
    binary_mode(stdout);
    binary_mode(stderr);
    return {without_handle(stdin), without_handle(stdout), without_handle(stderr)};
}

void binary_mode(std::FILE* stream) {
    if (_fileno(stream) >= 0)
        _setmode(_fileno(stream), _O_BINARY);
}

std::int64_t tell_position(std::FILE* stream) {
    return _ftelli64(stream);
}

bool seek_position(std::FILE* stream, std::int64_t offset, int origin) {
    return _fseeki64(stream, offset, origin) == 0;
}

std::FILE* open_temporary_file() {
    // The C library's tmpfile makes its file in the root folder of the drive,
    // where a user may not write; this one lies in the user's folder for
    // temporary files and goes when it is closed ("D").
    char folder[MAX_PATH + 1];
    char name[MAX_PATH + 1];
    if (GetTempPathA(sizeof folder, folder) == 0 || GetTempFileNameA(folder, "cvi", 0, name) == 0)
        return nullptr;
    return std::fopen(name, "w+bD");
}

bool reserve_space(std::FILE* /*output*/, std::uint64_t /*length*/) {
    return false;
}

std::optional<FileInfo> examine_stream(std::FILE* stream) {
    const int descriptor = _fileno(stream);
    if (descriptor < 0)
        return std::nullopt;
    // The C library gives the handle as a number of a pointer's width.
    return examine_handle(std::bit_cast<HANDLE>(_get_osfhandle(descriptor)));
}

std::optional<FileInfo> examine_path(const char* path) {
    // Opened for no access at all: only to ask what the path names.
    HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const std::optional<FileInfo> info = examine_handle(handle);
    CloseHandle(handle);
    return info;
}

namespace system {

namespace {

// `path` opened for writing in binary mode with `flags` besides; nullptr
// when it cannot be.
std::FILE* open_for_writing(const char* path, int flags) {
    const int descriptor =
        _open(path, _O_WRONLY | _O_CREAT | _O_BINARY | flags, _S_IREAD | _S_IWRITE);
    if (descriptor < 0)
        return nullptr;
    std::FILE* stream = _fdopen(descriptor, "wb");
    if (stream == nullptr)
        _close(descriptor);
    return stream;
}

}  // namespace

std::FILE* open_without_truncation(const char* path) {
    return open_for_writing(path, 0);
}

bool empty_file(std::FILE* stream) {
    return _chsize(_fileno(stream), 0) == 0;
}

std::FILE* create_new(const char* path, const char* /*like*/) {
    return open_for_writing(path, _O_EXCL);
}

unsigned long process_number() {
    return GetCurrentProcessId();
}

std::string link_target(const std::string& path) {
    return path;
}

bool rename_over(const char* from, const char* to) {
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING))
        return true;
    errno = EACCES;
    return false;
}

namespace {

char pending[MAX_PATH + 1];
volatile std::sig_atomic_t pending_set = 0;

extern "C" void remove_and_end(int signal_number) {
    if (pending_set != 0)
        _unlink(pending);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

}  // namespace

void remove_on_signal(const char* path) {
    static bool handled = false;
    pending_set = 0;
    if (path != nullptr && std::strlen(path) < sizeof pending) {
        std::strcpy(pending, path);  // NOLINT(clang-analyzer-security.insecureAPI.strcpy): fits
        pending_set = 1;
    }
    if (!handled)
        for (const int signal_number : {SIGINT, SIGTERM, SIGBREAK})
            std::signal(signal_number, remove_and_end);
    handled = true;
}

}  // namespace system

}  // namespace platform

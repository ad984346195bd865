// SPDX-License-Identifier: MIT
// The system's side on Windows.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <bit>
#include <cerrno>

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
    return FileInfo{
        info.dwVolumeSerialNumber, std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow,
        directory ? FileKind::other : FileKind::regular,
        directory ? 0 : std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow, true};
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

std::FILE* create_new(const char* path) {
    return open_for_writing(path, _O_EXCL);
}

unsigned long process_number() {
    return GetCurrentProcessId();
}

bool link_new(const char* from, const char* to) {
    // A move that replaces nothing: it fails where `to` names a file.
    if (MoveFileExA(from, to, 0))
        return true;
    const DWORD error = GetLastError();
    errno = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? EEXIST : EACCES;
    return false;
}

}  // namespace system

}  // namespace platform

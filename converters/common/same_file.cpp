// SPDX-License-Identifier: MIT
// The system's side of the identity check: what an open stream and a path
// are, as FileIdentity values that judge_output compares.
#include "same_file.hpp"

#ifdef _WIN32

#include <io.h>
#include <windows.h>

namespace converters {

namespace {

// Volume and file index identify a file on Windows; st_ino is always 0 there.
std::optional<FileIdentity> identify_handle(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    if (GetFileType(handle) != FILE_TYPE_DISK)
        return FileIdentity{0, 0, FileKind::other};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info))
        return std::nullopt;
    const bool directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return FileIdentity{info.dwVolumeSerialNumber,
                        std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow,
                        directory ? FileKind::other : FileKind::regular};
}

}  // namespace

std::optional<FileIdentity> identify_stream(std::FILE* stream) {
    const int descriptor = _fileno(stream);
    if (descriptor < 0)
        return std::nullopt;
    return identify_handle(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)));
}

OutputPath identify_path(const char* path) {
    // Opened for no access at all: only to ask what the path names.
    HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        const bool absent = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return {absent ? PathState::absent : PathState::unknown, {}};
    }
    const std::optional<FileIdentity> identity = identify_handle(handle);
    CloseHandle(handle);
    if (!identity)
        return {PathState::unknown, {}};
    return {PathState::present, *identity};
}

}  // namespace converters

#else

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>

namespace converters {

// Built with 64-bit file offsets (and so 64-bit inode numbers): without them
// stat fails for large files on 32-bit systems, and the check could not
// tell a large input from its output.
static_assert(sizeof(off_t) >= 8 && sizeof(ino_t) >= 8, "build with _FILE_OFFSET_BITS=64");

namespace {

FileIdentity identity_of(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            S_ISREG(status.st_mode) ? FileKind::regular : FileKind::other};
}

}  // namespace

std::optional<FileIdentity> identify_stream(std::FILE* stream) {
    struct stat status {};
    const int descriptor = fileno(stream);
    if (descriptor < 0 || fstat(descriptor, &status) != 0)
        return std::nullopt;
    return identity_of(status);
}

OutputPath identify_path(const char* path) {
    struct stat status {};
    if (stat(path, &status) == 0)
        return {PathState::present, identity_of(status)};
    // Only a path that names nothing is known not to be the input; any other
    // failure (a file too large for this build's stat, no permission to look)
    // leaves it open.
    return {errno == ENOENT ? PathState::absent : PathState::unknown, {}};
}

}  // namespace converters

#endif

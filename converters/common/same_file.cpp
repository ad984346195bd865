// SPDX-License-Identifier: MIT
// Identity of files: the open input and the output path are compared by what
// they are, not by their names, so hard and symbolic links are seen through.
#include "same_file.hpp"

#ifdef _WIN32

#include <io.h>
#include <windows.h>

namespace converters {

namespace {

// Volume and file index identify a file on Windows; st_ino is always 0 there.
bool disk_file_identity(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(handle, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

bool same_regular_file(std::FILE* input, const char* output_path) {
    BY_HANDLE_FILE_INFORMATION in{};
    BY_HANDLE_FILE_INFORMATION out{};
    auto input_handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(input)));
    if (!disk_file_identity(input_handle, in))
        return false;
    // Opened for no access at all: only to ask what the path names.
    HANDLE output_handle =
        CreateFileA(output_path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (output_handle == INVALID_HANDLE_VALUE)
        return false;
    bool same = disk_file_identity(output_handle, out) &&
                in.dwVolumeSerialNumber == out.dwVolumeSerialNumber &&
                in.nFileIndexHigh == out.nFileIndexHigh && in.nFileIndexLow == out.nFileIndexLow;
    CloseHandle(output_handle);
    return same;
}

}  // namespace converters

#else

#include <sys/stat.h>

namespace converters {

bool same_regular_file(std::FILE* input, const char* output_path) {
    struct stat in {};
    struct stat out {};
    if (fstat(fileno(input), &in) != 0 || stat(output_path, &out) != 0)
        return false;
    return S_ISREG(in.st_mode) && S_ISREG(out.st_mode) && in.st_dev == out.st_dev &&
           in.st_ino == out.st_ino;
}

}  // namespace converters

#endif

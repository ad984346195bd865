// SPDX-License-Identifier: MIT
#include "output_space.hpp"

#ifdef _WIN32

#include <io.h>
#include <windows.h>

namespace converters {

std::optional<std::uint64_t> regular_file_length(std::FILE* stream) {
    const int descriptor = _fileno(stream);
    if (descriptor < 0)
        return std::nullopt;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK)
        return std::nullopt;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle, &size) || size.QuadPart < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

// No reservation on Windows: the frame only writes in order, as everywhere.
bool reserve_output_space(std::FILE* /*output*/, std::uint64_t /*length*/) {
    return false;
}

}  // namespace converters

#else

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace converters {

std::optional<std::uint64_t> regular_file_length(std::FILE* stream) {
    struct stat status {};
    const int descriptor = fileno(stream);
    if (descriptor < 0 || fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
}

bool reserve_output_space(std::FILE* output, std::uint64_t length) {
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

}  // namespace converters

#endif

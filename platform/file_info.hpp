// SPDX-License-Identifier: MIT
// What a file is, apart from its names: an open stream or a path is
// examined once, and its identity, kind and length come from that one look.
// Files are compared by identity, not by name, so hard and symbolic links
// are seen through.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

namespace platform {

// Only regular files can be emptied by opening them for writing; devices,
// pipes and the like may be read and written at once, and a directory cannot
// be opened for writing at all.
enum class FileKind {
    regular,
    other,
};

struct FileInfo {
    std::uint64_t device = 0;  // the device (volume) it lies on
    std::uint64_t number = 0;  // its number there (inode or file index)
    FileKind kind = FileKind::other;
    std::uint64_t length = 0;  // in bytes, for a regular file
    // Whether device and number tell it from every other file that can feed
    // what is written to it back as what is read: a regular file, a FIFO, a
    // socket, a block device. A character device (a terminal, the null
    // device) never does, and on Windows only a disk file has an identity.
    bool identified = false;
    // When its bytes were last written, and when it last changed in any way
    // (its bytes, its times or its names: a time no one can set back), in
    // nanoseconds since 1970; -1 where the system keeps no such time.
    std::int64_t modified = -1;
    std::int64_t changed = -1;
};

// True when both name one and the same regular file: the same number on the
// same device. The same number on another device is another file.
constexpr bool same_regular_file(const FileInfo& a, const FileInfo& b) {
    return a.kind == FileKind::regular && b.kind == FileKind::regular && a.device == b.device &&
           a.number == b.number;
}

// True when both are one and the same file of any kind that has an
// identity: reading one while writing the other would read the run's own
// output, or empty its input.
constexpr bool same_file(const FileInfo& a, const FileInfo& b) {
    return a.identified && b.identified && a.device == b.device && a.number == b.number;
}

// What the open `stream` is; nothing when the system cannot tell (a stream
// without a file descriptor, for one).
std::optional<FileInfo> examine_stream(std::FILE* stream);

// What `path` names, following symbolic links, without opening it for
// reading or writing; nothing when it names nothing or cannot be examined.
std::optional<FileInfo> examine_path(const char* path);

}  // namespace platform

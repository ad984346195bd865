// SPDX-License-Identifier: MIT
// Identity of files: the open input and the output path are compared by what
// they are, not by their names, so hard and symbolic links are seen through.
// Opening the input's own file with "wb" would empty it before it is read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

namespace converters {

// Only regular files can be emptied by opening them for writing; devices,
// pipes and the like may be read and written at once, and a directory cannot
// be opened for writing at all.
enum class FileKind {
    regular,
    other,
};

// What a file is, apart from its names: the device (volume) it lies on, its
// number there (inode or file index) and its kind.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t number = 0;
    FileKind kind = FileKind::other;
};

// True when both name one and the same regular file: the same number on the
// same device. The same number on another device is another file.
constexpr bool same_regular_file(const FileIdentity& a, const FileIdentity& b) {
    return a.kind == FileKind::regular && b.kind == FileKind::regular && a.device == b.device &&
           a.number == b.number;
}

// What stands at the output path before it is opened.
enum class PathState {
    absent,   // nothing: opening it creates a new file
    present,  // a file whose identity is known
    unknown,  // something that could not be examined
};

struct OutputPath {
    PathState state = PathState::unknown;
    FileIdentity identity;  // when present
};

// What the frame does about the output path.
enum class OutputVerdict {
    open,            // it cannot be the input's file
    same_file,       // it is the input's file
    cannot_compare,  // it might be: refuse rather than risk emptying the input
};

// The one decision of the check. An output that exists but cannot be
// examined, or a regular file at the output while the input's own identity
// is unknown, may be the input, so it is refused.
constexpr OutputVerdict judge_output(const std::optional<FileIdentity>& input,
                                     const OutputPath& output) {
    switch (output.state) {
    case PathState::absent:
        return OutputVerdict::open;
    case PathState::unknown:
        return OutputVerdict::cannot_compare;
    case PathState::present:
        break;
    }
    if (output.identity.kind != FileKind::regular)
        return OutputVerdict::open;
    if (!input)
        return OutputVerdict::cannot_compare;
    return same_regular_file(*input, output.identity) ? OutputVerdict::same_file
                                                      : OutputVerdict::open;
}

// The identity of an open stream's file, or nothing when the system cannot
// tell (a stream without a file descriptor, for one).
std::optional<FileIdentity> identify_stream(std::FILE* stream);

// What stands at `path`, without opening it for reading or writing.
OutputPath identify_path(const char* path);

}  // namespace converters

// SPDX-License-Identifier: MIT
// Opening an output that must never be its input's own file. Opening the
// input's file with "wb" would empty it before it is read, and a check of
// the output path before the open could be raced (the path replaced by a
// link to the input in between). So the output is opened without
// truncation, the file actually opened is compared with the input, and it
// is emptied only once it passed. A refused output is closed untouched.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "file_info.hpp"

namespace platform {

// What becomes of an output opened against an input.
enum class OutputVerdict {
    open,            // it cannot be the input's file
    same_file,       // it is the input's file
    cannot_compare,  // it might be: refuse rather than risk emptying the input
};

// The one decision of the check. An output that cannot be examined, or a
// regular output while the input's own identity is unknown, may be the
// input, so it is refused. Devices, pipes and the like are never the same
// file.
constexpr OutputVerdict judge_output(const std::optional<FileInfo>& input,
                                     const std::optional<FileInfo>& output) {
    if (!output)
        return OutputVerdict::cannot_compare;
    if (output->kind != FileKind::regular)
        return OutputVerdict::open;
    if (!input)
        return OutputVerdict::cannot_compare;
    return same_regular_file(*input, *output) ? OutputVerdict::same_file : OutputVerdict::open;
}

enum class OutputOpening {
    opened,     // `stream` is open for writing, from an empty file where it is regular
    same_file,  // refused: the input's own file, closed untouched
    failed,     // the path could not be opened, examined (and so compared) or emptied
};

struct OpenedOutput {
    OutputOpening opening = OutputOpening::failed;
    std::FILE* stream = nullptr;  // when opened: binary, buffered, the caller's to close
    FileInfo file;                // when opened: what the output is (before it was emptied)
};

// Opens `path` for writing as "wb" would, creating it if needed, unless it
// is the file `input` describes (nothing: an input whose identity is
// unknown). A new file that is then refused stays behind, empty; it can only
// be refused when the system cannot examine what it has just created.
OpenedOutput open_output_against(const char* path, const std::optional<FileInfo>& input);

// An output that does not exist yet, written whole before it takes its
// name, so that a run that stops short leaves no file: a new file beside
// `path` (in its folder), open for writing with the mode of a new file of
// fopen's, its name in `name`; nullptr (errno) when none can be made. Once
// it is written and finished, put_in_place gives it the name `path`, unless
// that names a file by then or the system cannot (false, errno; the new file
// stays as `name`).
std::FILE* open_beside(const std::string& path, std::string& name);
bool put_in_place(const std::string& name, const std::string& path);

}  // namespace platform

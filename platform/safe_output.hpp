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

// An output staged: written into a new file in the output's folder (its
// target's, where the path is a symbolic link), which takes the output's
// name by rename only once the run has succeeded, so that a run that
// refuses, fails or is stopped leaves the output as it was. The new file has
// the permission bits of the file it replaces; until it is put in place or
// discarded, SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE remove it before
// they end the process (SIGKILL cannot be caught, and leaves it).
struct StagedOutput {
    std::FILE* stream = nullptr;  // binary, the caller's to write and finish
    std::string staged;           // the new file's name
    std::string target;           // the name it takes
};

// Stages an output for `path`; false (errno) when no new file can be made
// beside its target.
bool open_staged(const std::string& path, StagedOutput& output);
// Gives the finished (closed) staged file the target's name, replacing what
// stood there; false (errno) when the system cannot, the file removed.
bool put_in_place(StagedOutput& output);
// Closes the staged file, where it is open, and removes it.
void discard(StagedOutput& output);

}  // namespace platform

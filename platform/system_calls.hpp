// SPDX-License-Identifier: MIT
// The system calls behind open_output_against, one body for each platform
// (posix.cpp, windows.cpp). Inside the platform library only.
#pragma once

#include <cstdio>

namespace platform::system {

// Opens `path` for writing in binary mode, creating it (readable and
// writable, within the process's mask) where it does not exist and leaving
// an existing file's bytes as they are; nullptr when it cannot be opened.
std::FILE* open_without_truncation(const char* path);

// Empties the regular file behind `stream`, just opened; false when the
// system refused.
bool empty_file(std::FILE* stream);

}  // namespace platform::system

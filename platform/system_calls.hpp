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

// Creates `path`, which must not exist yet, for writing in binary mode with
// the mode that fopen gives a new file; nullptr (errno) when it exists or
// cannot be made.
std::FILE* create_new(const char* path);

// The number of this process, to make names of its own.
unsigned long process_number();

// Gives the file `from` the name `to`, which must name nothing yet; false
// (errno) when it does or the system cannot.
bool link_new(const char* from, const char* to);

}  // namespace platform::system

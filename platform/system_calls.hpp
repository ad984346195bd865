// SPDX-License-Identifier: MIT
// The system calls behind open_output_against, one body for each platform
// (posix.cpp, windows.cpp). Inside the platform library only.
#pragma once

#include <cstdio>
#include <string>

namespace platform::system {

// Opens `path` for writing in binary mode, creating it (readable and
// writable, within the process's mask) where it does not exist and leaving
// an existing file's bytes as they are; nullptr when it cannot be opened.
std::FILE* open_without_truncation(const char* path);

// Empties the regular file behind `stream`, just opened; false when the
// system refused.
bool empty_file(std::FILE* stream);

// Creates `path`, which must not exist yet, for writing in binary mode,
// with the permission bits (read, write, execute) of the regular file
// `like` where there is one, else those fopen gives a new file; nullptr
// (errno) when it exists or cannot be made.
std::FILE* create_new(const char* path, const char* like);

// The number of this process, to make names of its own.
unsigned long process_number();

// Where `path` leads: itself, or where it is a symbolic link, the path its
// links lead to (which may name nothing yet).
std::string link_target(const std::string& path);

// Gives the file `from` the name `to`, replacing any file of that name;
// false (errno) when the system cannot.
bool rename_over(const char* from, const char* to);

// The one file that a signal that ends the process removes first; nullptr
// for none. The handlers are set the first time, for the signals the
// process does not ignore.
void remove_on_signal(const char* path);

}  // namespace platform::system

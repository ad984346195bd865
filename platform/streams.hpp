// SPDX-License-Identifier: MIT
// What the tools do with open streams that differs between the systems:
// binary mode, 64-bit positions, a temporary file, room reserved ahead of
// the writes, and the one way every output is finished. One body for each
// system, in posix.cpp and windows.cpp (finish_output in streams.cpp).
#pragma once

#include <cstdint>
#include <cstdio>

namespace platform {

// Puts `stream` into binary mode, so that its bytes pass unchanged ("\n"
// never becomes "\r\n" on Windows); nothing to do elsewhere.
void binary_mode(std::FILE* stream);

// The position of `stream` in bytes, in 64 bits on every system (long has
// 32 on Windows and on 32-bit Linux); -1 where the stream cannot tell.
std::int64_t tell_position(std::FILE* stream);

// Moves `stream` to `offset` from `origin` (SEEK_SET, SEEK_CUR, SEEK_END);
// false where it cannot be moved.
bool seek_position(std::FILE* stream, std::int64_t offset, int origin);

// A new temporary file open for reading and writing in binary mode, removed
// when it is closed, in the user's folder for temporary files; nullptr when
// none can be made (errno says why).
std::FILE* open_temporary_file();

// Asks the file system to reserve `length` bytes from the start of `output`
// without changing its length (Linux: fallocate with FALLOC_FL_KEEP_SIZE),
// so that a run that ends early leaves no padding behind. Elsewhere it does
// nothing. Returns whether the room was reserved; a caller goes on either
// way.
bool reserve_space(std::FILE* output, std::uint64_t length);

// Finishes an output: writes out what its buffer holds and closes it. A
// full disk, or a file system that writes late, may show only here. Returns
// 0, or the error number of the first failure (EIO where the system gave
// none). The stream is closed either way.
int finish_output(std::FILE* stream);

}  // namespace platform

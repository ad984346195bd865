// SPDX-License-Identifier: MIT
// Room for the output ahead of its writes: when the input and the output are
// both regular files, the output's final length is known before the first
// write, and telling the file system lets it lay the file out at once
// instead of extending it write by write.
#pragma once

#include <cstdint>
#include <cstdio>

namespace converters {

// Asks the file system to reserve `length` bytes from the start of `output`
// without changing its length: on Linux fallocate with FALLOC_FL_KEEP_SIZE,
// so a run that ends early leaves no holes and no padding behind. Elsewhere
// it does nothing. Returns whether the system reserved the room; the frame
// goes on either way.
bool reserve_output_space(std::FILE* output, std::uint64_t length);

}  // namespace converters

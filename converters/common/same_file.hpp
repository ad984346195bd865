// SPDX-License-Identifier: MIT
// Whether the output path names the regular file that is already open as the
// input. Opening that path with "wb" would empty the input before it is read.
#pragma once

#include <cstdio>

namespace converters {

// True only when the output exists, both are regular files and they are the
// same file (same path, a hard link or a symbolic link). Devices such as
// /dev/null are never "the same file".
bool same_regular_file(std::FILE* input, const char* output_path);

}  // namespace converters

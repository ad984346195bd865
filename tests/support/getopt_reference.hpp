// SPDX-License-Identifier: MIT
// The option string with which the C library's getopt scans quarnel's
// options as quarnel's own scanner does: "+" to stop at the first argument
// that is not an option, ":" to leave the diagnostics to the caller, then
// each of quarnel's option letters followed by ":" for its value. The unit
// test and the fuzz target hold the scanner against getopt with it where the
// C library is glibc. Header only, for the fuzz targets as well.
#pragma once

namespace harness {

inline constexpr char kGetoptString[] = "+:b:A:B:";

}  // namespace harness

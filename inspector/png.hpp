// SPDX-License-Identifier: MIT
// PNG pictures in and out, through stb_image and stb_image_write.
//
// Reading checks what stb leaves unchecked, then hands stb the chunks it
// reads: the file is read whole, no further than its header's picture can
// need, and its chunks walked (each whole, its CRC right; at most one PLTE
// and one tRNS, the IDAT chunks one run under their cap; the layout record
// from a tEXt, zTXt or iTXt chunk); the image data's zlib header checked,
// the data inflated into a buffer of exactly the size the header declares
// and its Adler-32 checked. The palette is filled up to every index the bit
// depth holds with a colour no entry has, so that a pixel of that colour is
// an index past the palette. Each pixel becomes grey and alpha by the colour
// rule.
//
// Writing: render's three states as a palette of 2 bits a pixel, entry 0 the
// dot, 1 the ground, 2 the ground fully transparent, deflated by stb.
//
// A file refused is a Refusal without a path, whatever an earlier failure
// left in stb; memory running short is std::bad_alloc. Not for use from
// more than one thread at once.
#pragma once

#include <cstddef>
#include <cstdio>
#include <span>
#include <vector>

#include "pictures.hpp"

namespace cvinspect {

// The signature and the IHDR chunk (length, type, 13 bytes of data, CRC).
inline constexpr std::size_t kPngHeaderSize = 8 + 4 + 4 + 13 + 4;

// The picture of a whole PNG file read from `in`, or of a file's bytes, as
// grey and alpha with the layout record it carries.
Picture read_png(std::FILE* in);
Picture decode_png(std::span<const unsigned char> file);

// The PNG file of a picture that render drew, with its layout record when it
// has one.
std::vector<unsigned char> encode_png(const Picture& picture);

}  // namespace cvinspect

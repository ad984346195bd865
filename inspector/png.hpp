// SPDX-License-Identifier: MIT
// PNG pictures in and out, through stb_image and stb_image_write.
//
// Reading checks what stb leaves unchecked, then hands stb a file it can
// only read right. The file is read whole, no further than its header's
// picture can need, and its chunks walked: the signature; the header, its
// size against the picture limit; every chunk whole, its CRC right and its
// place in the file (one IHDR first, at most one PLTE and one tRNS, both
// before the image data, the IDAT chunks one run, IEND last, no critical
// chunk of a kind PNG does not define); the tRNS values within the bit
// depth; the layout record. The image data's zlib header is checked as PNG
// requires, the data inflated into a buffer of exactly the size that the
// header declares (one byte more is refused), and its Adler-32 checked.
// stb then decodes a file of those chunks alone, IHDR, PLTE, tRNS, one IDAT
// and IEND, its palette filled up to every index the bit depth can hold with
// colours of no entry's, so that a pixel of such a colour is an index past
// the palette. Each pixel becomes grey and alpha by the colour rule
// (picture_import.hpp).
//
// Writing: render's pictures have three states, so they are written with a
// palette of 2 bits a pixel, entry 0 the dot's colour, 1 the ground and 2
// the ground fully transparent, its rows unfiltered and deflated by stb,
// with the layout record after the palette.
//
// Every refusal is a PngProblem with its own reason, whatever an earlier
// failure left in stb; memory running short is one too ("not enough memory
// to decode the picture"). Not for use from more than one thread at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "pictures.hpp"
#include "png_chunks.hpp"

namespace cvinspect {

// The picture of a whole PNG file read from `in`, as grey and alpha with the
// layout record it carries, or why not. A failed read gives the system's
// reason.
std::variant<Picture, PngProblem> read_png(std::FILE* in);

// The same of a file's bytes in memory (for the tests and the fuzz target).
std::variant<Picture, PngProblem> decode_png(std::span<const unsigned char> file);

// The PNG file of a picture that render drew, with its layout record when it
// has one; empty when there was not enough memory to encode it.
std::vector<unsigned char> encode_png(const Picture& picture);

}  // namespace cvinspect

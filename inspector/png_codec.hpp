// SPDX-License-Identifier: MIT
// PNG pictures in and out. A file is read chunk by chunk and checked as it
// comes: the signature; the header, its size against the picture limit; every
// chunk whole, its CRC right and its place in the file (one IHDR first, at
// most one PLTE and one tRNS, both before the image data, the IDAT chunks one
// run, IEND last, no critical chunk of a kind PNG does not define); the file
// no larger than its picture can need. Only the image data, the palette, the
// transparency and our layout record are held; other chunks are passed over,
// so that what a file holds besides costs no memory. The image data is then
// inflated into a buffer of exactly the size that the header declares (data
// that inflates past it is refused when it reaches the end of that buffer),
// its Adler-32 and its row filters checked, unfiltered by stb_image one
// interlace pass at a time, and made grey and alpha by the colour rule of
// picture_import.hpp, each palette index checked against the palette.
// Nothing else reads the file: a hostile one costs no more memory and time
// than the picture its header declares, about 66 MiB at the most (16-bit
// RGBA of the largest size), and a small picture little more than its
// samples, whatever else its file holds.
//
// The layout record (layout_record.hpp) is a tEXt chunk; encode_png writes
// it right after IHDR, and decode_png takes it from wherever it stands.
//
// Every refusal is a PngProblem with its own reason. Memory running short is
// one too, with out_of_memory set and the reason "not enough memory to decode
// the picture"; nothing aborts. The encoder gives an empty file then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "picture_layout.hpp"

namespace cvinspect {

inline constexpr std::size_t kPngSignatureSize = 8;
// The signature and the IHDR chunk (length, type, 13 bytes of data, CRC).
inline constexpr std::size_t kPngHeaderSize = kPngSignatureSize + 4 + 4 + 13 + 4;

struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned bit_depth = 0;
    unsigned colour_type = 0;
    bool interlaced = false;
};

// A reason that a file is refused; the text says what was expected.
struct PngProblem {
    std::string reason;
    bool out_of_memory = false;  // the reason is then not_enough_memory_to(...)
};

// "not enough memory to " + task: the reason when memory runs short.
std::string not_enough_memory_to(std::string_view task);

// The CRC-32 of PNG chunks (ISO 3309, as in zlib), over `bytes` after `crc`.
std::uint32_t crc32(std::span<const unsigned char> bytes, std::uint32_t crc = 0);

// The header of a PNG file from its first kPngHeaderSize bytes (or fewer,
// for a short file), checked: the signature, the IHDR chunk, a colour type
// and bit depth that PNG allows, and the size against the picture limit. A
// JPEG, GIF, BMP or WebP file is named as what it is.
std::variant<PngHeader, PngProblem> read_png_header(std::span<const unsigned char> start);

// The bytes that the image data of this header inflates to: each row of the
// picture, or of each interlace pass, with its filter type byte.
std::uint64_t png_image_data_size(const PngHeader& header);

// The most bytes of compressed image data (all IDAT chunks) taken for this
// header: half as much again as it inflates to, and 64 KiB. More is refused
// before it is read.
std::uint64_t png_image_data_limit(const PngHeader& header);

// The most bytes a PNG file of this header is taken to need: its image data
// at most, with room for the other chunks around it. A longer file is
// refused at the chunk that would pass it.
std::uint64_t png_file_limit(const PngHeader& header);

// The picture of a whole PNG file read from `in` as it goes, as grey and
// alpha, 8 bits each, with the layout record it carries: checked and decoded
// as above (any colour type, bit depth, filter and interlacing). A failed
// read gives the system's reason.
std::variant<Picture, PngProblem> read_png(std::FILE* in);

// The same of a file's bytes in memory (for the tests and the fuzz target),
// read through a temporary file.
std::variant<Picture, PngProblem> decode_png(std::span<const unsigned char> file);

// The PNG file of a picture (grey and alpha, 8 bits each), with its layout
// record when it has one; empty when there was not enough memory to encode
// it (a PNG file is never empty).
std::vector<unsigned char> encode_png(const Picture& picture);

// The most bytes that the decoder's and encoder's stb parts may hold at once
// (64 MiB unless set); gives the one it replaces. Tests lower it to reach the
// paths where memory runs short.
std::size_t set_png_memory_budget(std::size_t bytes);

}  // namespace cvinspect

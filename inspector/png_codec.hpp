// SPDX-License-Identifier: MIT
// PNG pictures in and out, through stb_image and stb_image_write. Before any
// pixel is decoded the file's structure is checked here: the signature, the
// header's size against the picture limit, every chunk whole and its CRC
// right, and the file no larger than its picture can need. Only then does the
// decoder run, so that a hostile header costs no memory and no time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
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
};

// The CRC-32 of PNG chunks (ISO 3309, as in zlib), over `bytes` after `crc`.
std::uint32_t crc32(std::span<const unsigned char> bytes, std::uint32_t crc = 0);

// The header of a PNG file from its first kPngHeaderSize bytes (or fewer,
// for a short file), checked: the signature, the IHDR chunk, a colour type
// and bit depth that PNG allows, and the size against the picture limit.
std::variant<PngHeader, PngProblem> read_png_header(std::span<const unsigned char> start);

// The most bytes a PNG file of this header is taken to need: its image data
// at worst, with room for the other chunks around it. A longer file is
// refused unread.
std::uint64_t png_file_limit(const PngHeader& header);

// The picture of a whole PNG file as grey and alpha, 8 bits each: checked as
// above, then decoded (any colour type, bit depth, filter and interlacing).
std::variant<Picture, PngProblem> decode_png(std::span<const unsigned char> file);

// Reads a PNG file from `in` with no more memory than its header allows and
// decodes it. A failed read gives the system's reason.
std::variant<Picture, PngProblem> read_png(std::FILE* in);

// The PNG file of a picture (grey and alpha, 8 bits each); empty when the
// encoder could not get the memory it needs.
std::vector<unsigned char> encode_png(const Picture& picture);

}  // namespace cvinspect

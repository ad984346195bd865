// SPDX-License-Identifier: MIT
// A small PNG writer for the tests, independent of the code under test: any
// colour type and bit depth, any of the five row filters or a mix, Adam7
// interlacing, a palette with or without transparency, all in stored
// (uncompressed) zlib blocks. Also the pieces to build broken files by hand.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "harness.hpp"

namespace harness {

struct PngLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned colour_type = 0;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    unsigned bit_depth = 8;
    bool interlaced = false;
    // 0 to 4 for that filter on every row; 5 cycles through all five.
    unsigned filter = 0;
    // Palette entries as RGBA; a tRNS chunk is written when any alpha is not 255.
    std::vector<std::array<std::uint8_t, 4>> palette;
    // For grey and RGB: the sample values (one, or R G B) that are transparent.
    std::optional<std::array<std::uint16_t, 3>> transparent;
    // The largest IDAT chunk; the image data is split into chunks of this size.
    std::size_t idat_size = 1000;
};

// Samples per pixel for a colour type: 1, 3, 1 (index), 2 or 4.
unsigned png_channels(unsigned colour_type);

// The PNG file of `samples`: width * height * png_channels values, row after
// row, each within the bit depth (palette indices for type 3).
Bytes write_png(const PngLayout& png, const std::vector<std::uint16_t>& samples);

std::uint32_t png_crc32(const Bytes& bytes);
std::uint32_t adler32(const Bytes& bytes);
// One chunk: length, type, data, CRC.
Bytes png_chunk(const std::string& type, const Bytes& data);
// The 8-byte signature.
Bytes png_signature();
// The 13 bytes of an IHDR chunk's data.
Bytes png_ihdr_data(std::uint32_t width, std::uint32_t height, unsigned bit_depth,
                    unsigned colour_type, bool interlaced);

}  // namespace harness

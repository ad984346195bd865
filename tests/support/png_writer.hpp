// SPDX-License-Identifier: MIT
// A small PNG writer for the tests, independent of the code under test: any
// colour type and bit depth, any of the five row filters or a mix, Adam7
// interlacing, a palette with or without transparency, all in stored
// (uncompressed) zlib blocks, with chunks of the test's own before the image
// data. Also the pieces to build broken files by hand: a wrong Adler-32, no
// PLTE, a zlib stream of the test's own such as a bomb, and the ways an image
// editor changes a picture before it saves it.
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
    // Chunks (type and data) written after IHDR, PLTE and tRNS, before IDAT.
    std::vector<std::pair<std::string, Bytes>> extra_chunks;
    // For a palette picture: whether its PLTE chunk is written.
    bool write_palette = true;
    // The zlib stream written in place of the image data's own, when given.
    std::optional<Bytes> zlib_stream;
    // The Adler-32 at the end of the image data's zlib stream made wrong.
    bool wrong_adler = false;
};

// Samples per pixel for a colour type: 1, 3, 1 (index), 2 or 4.
unsigned png_channels(unsigned colour_type);

// The PNG file of `samples`: width * height * png_channels values, row after
// row, each within the bit depth (palette indices for type 3).
Bytes write_png(const PngLayout& png, const std::vector<std::uint16_t>& samples);

// The zlib stream of `data` in stored blocks, with its Adler-32.
Bytes zlib_stored(const Bytes& data);

// A zlib stream that inflates to at least `inflated` zero bytes (1 + 258 n)
// from about inflated / 1032 of its own: one dynamic Huffman block of a
// literal 0 and then matches of 258 bytes at distance 1, each two bits long.
Bytes zlib_bomb(std::uint64_t inflated);

// A picture as an image editor holds it: 8-bit RGBA pixels, row after row.
struct RgbaPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::array<std::uint8_t, 4>> pixels;
};

// What editors do to a picture. enlarged: each pixel n x n, as nearest
// neighbour scaling does; smoothed: enlarged n times with each new pixel the
// average of the two-by-two pixels nearest it (bilinear scaling), so that
// edges become greys between; flattened: laid over an opaque ground colour;
// cleared: every pixel lighter than half made fully transparent, as erasing
// the paper of a drawing on a layer of its own leaves it; alpha_dropped:
// every pixel made opaque in the colour it has, as an editor that writes no
// alpha does; marked: a square of `side` black pixels with its top left
// corner at (x, y), as a pencil wider than a pixel paints it.
RgbaPicture enlarged(const RgbaPicture& picture, unsigned times);
RgbaPicture smoothed(const RgbaPicture& picture, unsigned times);
RgbaPicture flattened(const RgbaPicture& picture, std::uint8_t ground);
RgbaPicture cleared(const RgbaPicture& picture);
RgbaPicture alpha_dropped(const RgbaPicture& picture);
RgbaPicture marked(const RgbaPicture& picture, std::uint32_t x, std::uint32_t y,
                   std::uint32_t side);

// The PNG file of an RGBA picture (colour type 6, 8 bits), with `png`'s
// filter, interlacing, chunks and faults.
Bytes write_rgba_png(const RgbaPicture& picture, PngLayout png = {});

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

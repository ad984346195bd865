// SPDX-License-Identifier: MIT
// The chunks of a PNG file, for png.cpp: its header read and checked, every
// chunk walked and checked in memory (what stb leaves unchecked), and the
// pieces of writing a chunk. No I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pictures.hpp"

namespace cvinspect {

// The signature and the IHDR chunk (length, type, 13 bytes of data, CRC).
inline constexpr std::size_t kPngHeaderSize = 8 + 4 + 4 + 13 + 4;

// A reason that a file is refused; the text says what was expected.
struct PngProblem {
    std::string reason;
};

// The CRC-32 of PNG chunks (ISO 3309, as in zlib), over `bytes` after `crc`.
std::uint32_t crc32(std::span<const unsigned char> bytes, std::uint32_t crc = 0);

}  // namespace cvinspect

namespace cvinspect::chunks {

using Bytes = std::vector<unsigned char>;

inline constexpr std::array<unsigned char, 8> kSignature = {0x89, 'P',  'N',  'G',
                                                            '\r', '\n', 0x1A, '\n'};
inline constexpr std::size_t kChunkOverhead = 12;  // length, type and CRC

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned depth = 0;
    unsigned colour_type = 0;
    bool interlaced = false;
};

// What the chunks of a file give.
struct Parts {
    Header header;
    Bytes palette;       // PLTE's data
    Bytes transparency;  // tRNS's data, where it makes pixels transparent
    Bytes image_data;    // the IDAT chunks' data, one after another
    std::optional<LayoutRecord> layout;
};

std::uint32_t big_endian_32(const unsigned char* bytes);
void append_32(Bytes& out, std::uint32_t value);
// One chunk onto `out`: length, type, data and CRC.
void append_chunk(Bytes& out, std::string_view type, std::span<const unsigned char> data);
std::uint32_t adler32(std::span<const unsigned char> bytes);
// Whether a chunk's CRC or the image data's Adler-32 is right. A fuzzing
// build takes every check as passed, so that mutated inputs reach the
// decoder instead of stopping here.
bool check_matches(std::uint32_t computed, std::uint32_t stored);
// The picture's form, as the reasons about its image data name it.
std::string form_text(const Header& header);
// The bytes the image data inflates to: each row of the picture, or of each
// interlace pass, with its filter type byte.
std::uint64_t image_data_size(const Header& header);
// The most bytes a file of this header may have.
std::uint64_t file_limit(const Header& header);
// The header of a PNG file from its first kPngHeaderSize bytes (or fewer,
// for a short file), checked: the signature, the IHDR chunk, a colour type
// and bit depth that PNG allows, and the size against the picture limit.
std::variant<Header, PngProblem> read_header(std::span<const unsigned char> start);
// Walks the chunks after IHDR up to IEND, checking each, into `parts`.
std::optional<PngProblem> walk_chunks(std::span<const unsigned char> file, Parts& parts);

}  // namespace cvinspect::chunks

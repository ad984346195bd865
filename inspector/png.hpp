// SPDX-License-Identifier: MIT
// PNG pictures in and out, through stb_image and stb_image_write.
//
// Reading checks what stb leaves unchecked, then hands stb the chunks it
// reads: the file is read whole, no further than its header's picture can
// need, and its chunks walked (each whole, its CRC right; at most one PLTE
// and one tRNS, the IDAT chunks one run under their cap; the layout record);
// the image data's zlib header checked, the data inflated into a buffer of
// exactly the size the header declares and its Adler-32 checked. The palette
// is filled up to every index the bit depth holds with a colour no entry
// has, so that a pixel of that colour is an index past the palette. Each
// pixel becomes grey and alpha by the colour rule.
//
// Writing: render's three states as a palette of 2 bits a pixel, entry 0 the
// dot, 1 the ground, 2 the ground fully transparent, deflated by stb.
//
// Every refusal is a PngProblem with its own reason, whatever an earlier
// failure left in stb. Not for use from more than one thread at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// The picture of a whole PNG file read from `in`, or of a file's bytes, as
// grey and alpha with the layout record it carries, or why not.
std::variant<Picture, PngProblem> read_png(std::FILE* in);
std::variant<Picture, PngProblem> decode_png(std::span<const unsigned char> file);

// The PNG file of a picture that render drew, with its layout record when it
// has one; empty when there was not enough memory to encode it.
std::vector<unsigned char> encode_png(const Picture& picture);

}  // namespace cvinspect

// The chunks, for png.cpp: no I/O.
namespace cvinspect::chunks {

using Bytes = std::vector<unsigned char>;

inline constexpr std::array<unsigned char, 8> kSignature = {0x89, 'P',  'N',  'G',
                                                            '\r', '\n', 0x1A, '\n'};

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned depth = 0;
    unsigned colour_type = 0;
    bool interlaced = false;
};

// What the walk through a file's chunks gives: the chunks that stb decodes
// but the image data (IHDR, PLTE filled up, a tRNS that makes pixels
// transparent and IEND, in the file's order), where the image data goes in
// them as one IDAT chunk, and what is checked besides.
struct Walked {
    Header header;
    Bytes file;
    std::size_t idat_at = 0;
    Bytes image_data;             // the IDAT chunks' data, one after another
    std::size_t entries = 0;      // of a palette of whole entries, before it was filled up
    unsigned char past_blue = 0;  // the blue of the entries that fill it up
    std::optional<LayoutRecord> layout;
};

std::uint32_t big_endian_32(const unsigned char* bytes);
void append_32(Bytes& out, std::uint32_t value);
// One chunk onto `out`: length, type, data and CRC.
void append_chunk(Bytes& out, std::string_view type, std::span<const unsigned char> data);
std::uint32_t adler32(std::span<const unsigned char> bytes);
// At most `limit` bytes of what a zlib stream inflates to (a text chunk's),
// and whether that is all of it; nothing when the stream is not valid.
struct Inflated {
    Bytes bytes;
    bool whole = false;
};
std::optional<Inflated> inflate_up_to(std::span<const unsigned char> stream, std::size_t limit);
// Whether a CRC or the Adler-32 is right; a fuzzing build takes every one as
// right, so that mutated inputs reach the decoder.
bool check_matches(std::uint32_t computed, std::uint32_t stored);
// The picture's form, as the reasons about its image data name it.
std::string form_text(const Header& header);
// The bytes the image data inflates to: each row of the picture, or of each
// interlace pass, with its filter type byte.
std::uint64_t image_data_size(const Header& header);
// The most bytes a file of this header may have.
std::uint64_t file_limit(const Header& header);
// The header of a PNG file from its first kPngHeaderSize bytes (or fewer),
// checked: the signature, the IHDR chunk, a form PNG allows, the size
// against the picture limit.
std::variant<Header, PngProblem> read_header(std::span<const unsigned char> start);
// Walks the chunks after IHDR up to IEND, checking each, into `walked`.
std::optional<PngProblem> walk_chunks(std::span<const unsigned char> file, Walked& walked);

}  // namespace cvinspect::chunks

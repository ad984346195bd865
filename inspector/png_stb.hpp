// SPDX-License-Identifier: MIT
// The parts of stb_image and stb_image_write that the PNG codec uses, behind
// functions of ours (png_stb.cpp compiles the libraries): its inflater, run
// into a buffer of a size fixed in advance; its row unfiltering, run on image
// data already inflated and checked, one interlace pass at a time; and its
// encoder. The chunks, the zlib stream's Adler-32, the palette indexes and
// the colours are png_codec.cpp's: stb checks none of them.
//
// Every allocation stb makes goes through one heap of ours, which holds at
// most a budget at once and records each failure. stb_image checks every
// allocation it makes, so there a failure is a null pointer. stb_image_write
// does not check its reallocations (it goes on writing through the pointer
// it had), so for it an allocation never returns null: it throws instead,
// out through the encoder, which is compiled as C++ and holds no state of its
// own that could be left half made, and the encoder's blocks still held are
// freed after it. Not for use from more than one thread at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace cvinspect::stb {

// The most bytes that stb may hold at once by default: more than the largest
// picture needs to be decoded (the samples of 16-bit RGBA, 32 MiB) or encoded
// (about 30 MiB).
inline constexpr std::size_t kDefaultBudget = std::size_t{64} << 20;

// Sets the budget; gives the one it replaces.
std::size_t set_budget(std::size_t bytes);

// Frees what stb allocated.
void release(void* block) noexcept;
struct Release {
    void operator()(unsigned char* block) const noexcept { release(block); }
};
using Buffer = std::unique_ptr<unsigned char, Release>;

// How an inflation ended.
enum class InflateEnd {
    whole,     // the stream's last block ended
    past_end,  // the stream holds more than the buffer
    corrupt,   // the stream is not valid deflate data (or no zlib header)
};
struct Inflated {
    InflateEnd end = InflateEnd::corrupt;
    std::size_t length = 0;    // bytes written
    std::size_t consumed = 0;  // when whole: bytes of the stream up to the end of its last block
    std::string reason;        // when corrupt: stb's word for the fault
};

// Bytes past the stream that the inflater may read ahead into; they must be
// there and zero, so that where the stream ends is known to the byte.
inline constexpr std::size_t kInflatePadding = 8;

// Inflates the zlib stream `stream` (followed by kInflatePadding zero bytes)
// into `out`, writing no more than it holds.
Inflated inflate(std::span<const unsigned char> stream, std::span<unsigned char> out);

// The samples of a PNG picture, or of one interlace pass of it, from its
// inflated image data, whose length and filter types have been checked:
// unfiltered, `channels` samples to a pixel, row after row. 16-bit samples
// are native 16-bit words; samples of fewer than 8 bits take a byte each,
// grey ones spread over 0 to 255 and palette indexes as they are. Null when
// memory ran out.
struct ImageForm {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned channels = 1;
    unsigned bit_depth = 8;
    unsigned colour_type = 0;
};
Buffer unfilter(std::span<unsigned char> image_data, const ImageForm& form);

// The PNG file of 8-bit pixels of 1 to 4 channels (grey, grey and alpha, RGB,
// RGBA), IHDR first and IEND last. Null when memory ran out.
struct Encoded {
    Buffer bytes;
    std::size_t size = 0;
};
Encoded encode(const unsigned char* pixels, std::uint32_t width, std::uint32_t height,
               unsigned channels);

}  // namespace cvinspect::stb

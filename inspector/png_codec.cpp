// SPDX-License-Identifier: MIT
#include "png_codec.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include <stb_image.h>
#include <stb_image_write.h>

namespace cvinspect {

namespace {

constexpr std::array<unsigned char, kPngSignatureSize> kSignature = {0x89, 'P',  'N',  'G',
                                                                     '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kChunkOverhead = 12;  // length, type and CRC
// Room beyond the image data for the chunks that editors add (text, colour
// profiles, a thumbnail).
constexpr std::uint64_t kRoomForOtherChunks = std::uint64_t{8} << 20;

std::uint32_t big_endian_32(const unsigned char* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

std::array<std::uint32_t, 256> crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

// The bits a pixel takes for the PNG colour type and bit depth, or 0 where
// PNG allows no such pair.
unsigned bits_per_pixel(unsigned colour_type, unsigned bit_depth) {
    const auto depth_in = [&](std::initializer_list<unsigned> depths) {
        return std::find(depths.begin(), depths.end(), bit_depth) != depths.end();
    };
    switch (colour_type) {
    case 0:  // grey
        return depth_in({1, 2, 4, 8, 16}) ? bit_depth : 0;
    case 2:  // RGB
        return depth_in({8, 16}) ? 3 * bit_depth : 0;
    case 3:  // palette
        return depth_in({1, 2, 4, 8}) ? bit_depth : 0;
    case 4:  // grey and alpha
        return depth_in({8, 16}) ? 2 * bit_depth : 0;
    case 6:  // RGBA
        return depth_in({8, 16}) ? 4 * bit_depth : 0;
    default:
        return 0;
    }
}

// Whether the chunk's type and data `typed` have the CRC stored at `stored`.
// A fuzzing build takes every CRC as right, so that mutated inputs reach the
// decoder instead of stopping here.
bool crc_matches(std::span<const unsigned char> typed, const unsigned char* stored) {
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    static_cast<void>(typed);
    static_cast<void>(stored);
    return true;
#else
    return crc32(typed) == big_endian_32(stored);
#endif
}

std::string at_byte(std::size_t offset) {
    return " at byte " + std::to_string(offset);
}

// Every chunk whole, with its CRC right, from IHDR to IEND.
std::optional<std::string> chunks_problem(std::span<const unsigned char> file) {
    std::size_t offset = kPngSignatureSize;
    while (true) {
        if (file.size() - offset < kChunkOverhead)
            return "the PNG data is cut short" + at_byte(file.size()) +
                   "; expected chunks up to IEND";
        const std::uint32_t length = big_endian_32(&file[offset]);
        if (length > file.size() - offset - kChunkOverhead)
            return "the PNG data is cut short" + at_byte(file.size()) + "; its chunk" +
                   at_byte(offset) + " claims " + std::to_string(length) + " bytes";
        const auto typed = file.subspan(offset + 4, 4 + std::size_t{length});
        if (!crc_matches(typed, &file[offset + 8 + length]))
            return "the PNG data is corrupt: the chunk" + at_byte(offset) + " fails its CRC check";
        const std::string type(typed.begin(), typed.begin() + 4);
        offset += kChunkOverhead + length;
        if (type == "IEND")
            return std::nullopt;
    }
}

}  // namespace

std::uint32_t crc32(std::span<const unsigned char> bytes, std::uint32_t crc) {
    static const std::array<std::uint32_t, 256> table = crc_table();
    crc = ~crc;
    for (unsigned char b : bytes)
        crc = table[(crc ^ b) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

std::variant<PngHeader, PngProblem> read_png_header(std::span<const unsigned char> start) {
    if (start.size() < kPngSignatureSize ||
        !std::equal(kSignature.begin(), kSignature.end(), start.begin()))
        return PngProblem{"not a PNG picture (expected a file that starts with the PNG "
                          "signature, 89 50 4E 47 0D 0A 1A 0A)"};
    if (start.size() < kPngHeaderSize)
        return PngProblem{"the PNG data is cut short" + at_byte(start.size()) +
                          "; expected its IHDR chunk"};
    const unsigned char* ihdr = &start[kPngSignatureSize];
    if (big_endian_32(ihdr) != 13 || std::memcmp(ihdr + 4, "IHDR", 4) != 0)
        return PngProblem{"not a PNG picture (expected an IHDR chunk of 13 bytes first)"};
    if (!crc_matches(start.subspan(kPngSignatureSize + 4, 17), ihdr + 21))
        return PngProblem{"the PNG data is corrupt: the IHDR chunk fails its CRC check"};
    PngHeader header;
    header.width = big_endian_32(ihdr + 8);
    header.height = big_endian_32(ihdr + 12);
    header.bit_depth = ihdr[16];
    header.colour_type = ihdr[17];
    header.interlaced = ihdr[20] == 1;
    if (header.width == 0 || header.height == 0)
        return PngProblem{"the PNG header gives an empty picture (" + std::to_string(header.width) +
                          " x " + std::to_string(header.height) +
                          " pixels); expected at least 1 x 1"};
    if (bits_per_pixel(header.colour_type, header.bit_depth) == 0 || ihdr[18] != 0 ||
        ihdr[19] != 0 || ihdr[20] > 1)
        return PngProblem{"the PNG header is not valid (colour type " +
                          std::to_string(header.colour_type) + ", bit depth " +
                          std::to_string(header.bit_depth) + ")"};
    if (const auto problem = size_limit_problem({header.width, header.height}))
        return PngProblem{"the picture of " + *problem};
    return header;
}

std::uint64_t png_file_limit(const PngHeader& header) {
    const std::uint64_t row_bytes =
        (std::uint64_t{header.width} * bits_per_pixel(header.colour_type, header.bit_depth) + 7) /
        8;
    // One filter byte to each row, and to each row of the seven passes of an
    // interlaced picture. Compression can make data longer: by an eighth with
    // fixed Huffman codes, which simple writers use, so half as much again
    // leaves room to spare.
    const std::uint64_t filtered = static_cast<std::uint64_t>(header.height) * (row_bytes + 1) +
                                   (header.interlaced ? 7 * (std::uint64_t{header.height} + 7) : 0);
    return filtered + filtered / 2 + kRoomForOtherChunks;
}

std::variant<Picture, PngProblem> decode_png(std::span<const unsigned char> file) {
    const auto header_or_problem = read_png_header(file);
    if (const auto* problem = std::get_if<PngProblem>(&header_or_problem))
        return *problem;
    const PngHeader& header = std::get<PngHeader>(header_or_problem);
    if (file.size() > png_file_limit(header))
        return PngProblem{"the file is larger than a PNG picture of " +
                          std::to_string(header.width) + " x " + std::to_string(header.height) +
                          " pixels can be (at most " + std::to_string(png_file_limit(header)) +
                          " bytes)"};
    if (const auto problem = chunks_problem(file))
        return PngProblem{*problem};

    int width = 0;
    int height = 0;
    int channels_in_file = 0;
    const std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height,
                              &channels_in_file, static_cast<int>(kChannels)),
        stbi_image_free);
    if (!pixels || static_cast<std::uint32_t>(width) != header.width ||
        static_cast<std::uint32_t>(height) != header.height)
        return PngProblem{"the PNG image data is corrupt or incomplete (expected " +
                          std::to_string(header.width) + " x " + std::to_string(header.height) +
                          " pixels of compressed data)"};
    Picture picture;
    picture.width = header.width;
    picture.height = header.height;
    const std::size_t size = std::size_t{header.width} * header.height * kChannels;
    picture.pixels.assign(pixels.get(), pixels.get() + size);
    return picture;
}

std::variant<Picture, PngProblem> read_png(std::FILE* in) {
    const auto read_error = [] {
        return PngProblem{std::strerror(errno)};
    };
    std::vector<unsigned char> file(kPngHeaderSize);
    errno = 0;
    file.resize(std::fread(file.data(), 1, file.size(), in));
    if (std::ferror(in))
        return read_error();
    const auto header_or_problem = read_png_header(file);
    if (const auto* problem = std::get_if<PngProblem>(&header_or_problem))
        return *problem;
    // The rest of the file, up to one byte more than its header allows: a
    // longer file is refused without being read further.
    const std::uint64_t limit = png_file_limit(std::get<PngHeader>(header_or_problem));
    constexpr std::size_t kPiece = 1 << 16;
    while (file.size() <= limit && !std::feof(in)) {
        const std::size_t old_size = file.size();
        file.resize(old_size + kPiece);
        file.resize(old_size + std::fread(file.data() + old_size, 1, kPiece, in));
        if (std::ferror(in))
            return read_error();
    }
    return decode_png(file);
}

std::vector<unsigned char> encode_png(const Picture& picture) {
    std::vector<unsigned char> file;
    const auto append = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<unsigned char>*>(context);
        const auto* bytes = static_cast<const unsigned char*>(data);
        out->insert(out->end(), bytes, bytes + size);
    };
    if (stbi_write_png_to_func(append, &file, static_cast<int>(picture.width),
                               static_cast<int>(picture.height), static_cast<int>(kChannels),
                               picture.pixels.data(),
                               static_cast<int>(picture.width * kChannels)) == 0)
        file.clear();
    return file;
}

}  // namespace cvinspect

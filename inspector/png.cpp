// SPDX-License-Identifier: MIT
// The one place where the stb image libraries are compiled: PNG only, with
// no file access of their own (we hand them bytes). See png.hpp.
#include "png.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <new>
#include <optional>

#include "console.hpp"
#include "file_info.hpp"

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS (static_cast<int>(cvinspect::kMaxPictureSide))
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

// The encoder does not check its allocations: it takes them from an arena
// that throws when memory runs short and frees them all at once.
namespace cvinspect {
namespace {
std::pmr::memory_resource* encoder_arena = nullptr;
void* encoder_resize(void* block, std::size_t old_size, std::size_t size) {
    void* moved = encoder_arena->allocate(size, alignof(std::max_align_t));
    if (block != nullptr)
        std::memcpy(moved, block, std::min(old_size, size));
    return moved;
}
}  // namespace
}  // namespace cvinspect
#define STBIW_MALLOC(size) cvinspect::encoder_resize(nullptr, 0, size)
#define STBIW_REALLOC_SIZED(block, old_size, size) cvinspect::encoder_resize(block, old_size, size)
#define STBIW_FREE(block) static_cast<void>(block)
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace cvinspect {

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::array<unsigned char, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kChunkOverhead = 12;  // length, type and CRC
// Room beyond the image data for the chunks that editors add (text, colour
// profiles, a thumbnail): read and checked, never handed to stb.
constexpr std::uint64_t kRoomForOtherChunks = std::uint64_t{8} << 20;

std::uint32_t big_endian_32(const unsigned char* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

void append_32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

void append_chunk(Bytes& out, std::string_view type, std::span<const unsigned char> data) {
    append_32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    append_32(out, crc32(std::span(out).subspan(start)));
}

std::uint32_t adler32(std::span<const unsigned char> bytes) {
    constexpr std::size_t kRun = 5552;  // the most bytes before the sums can pass 32 bits
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::size_t at = 0; at < bytes.size(); at += kRun) {
        for (const unsigned char byte : bytes.subspan(at, std::min(kRun, bytes.size() - at))) {
            a += byte;
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    return (b << 16) | a;
}

// Whether a chunk's CRC or the image data's Adler-32 is right. A fuzzing
// build takes every check as passed, so that mutated inputs reach the
// decoder instead of stopping here.
bool check_matches(std::uint32_t computed, std::uint32_t stored) {
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    static_cast<void>(computed);
    static_cast<void>(stored);
    return true;
#else
    return computed == stored;
#endif
}

std::string at_byte(std::uint64_t offset) {
    return " at byte " + std::to_string(offset);
}

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned depth = 0;
    unsigned colour_type = 0;
    bool interlaced = false;
};

// Samples to a pixel, or 0 where PNG allows no such colour type and depth.
unsigned channels_of(const Header& header) {
    const unsigned depth = header.depth;
    const bool whole = depth == 8 || depth == 16;
    const bool low = depth == 1 || depth == 2 || depth == 4;
    constexpr std::array<unsigned, 7> kChannelsOf = {1, 0, 3, 1, 2, 0, 4};
    if (header.colour_type >= kChannelsOf.size() || (!whole && !low) ||
        (header.colour_type == 3 && depth == 16) ||
        (header.colour_type != 0 && header.colour_type != 3 && !whole))
        return 0;
    return kChannelsOf[header.colour_type];
}

std::string form_text(const Header& header) {
    return dimensions(header.width, header.height) + " pixels, colour type " +
           std::to_string(header.colour_type) + ", bit depth " + std::to_string(header.depth) +
           (header.interlaced ? ", interlaced" : "");
}

// The bytes the image data inflates to: each row of the picture, or of each
// interlace pass, with its filter type byte.
std::uint64_t image_data_size(const Header& header) {
    const auto rows = [&](std::uint64_t width, std::uint64_t height) {
        return width == 0 ? 0 : height * ((width * channels_of(header) * header.depth + 7) / 8 + 1);
    };
    if (!header.interlaced)
        return rows(header.width, header.height);
    constexpr std::array<std::array<std::uint32_t, 4>, 7> kAdam7 = {{{0, 0, 8, 8},
                                                                     {4, 0, 8, 8},
                                                                     {0, 4, 4, 8},
                                                                     {2, 0, 4, 4},
                                                                     {0, 2, 2, 4},
                                                                     {1, 0, 2, 2},
                                                                     {0, 1, 1, 2}}};
    const auto count = [](std::uint32_t side, std::uint32_t first, std::uint32_t step) {
        return side > first ? (side - first + step - 1) / step : 0;
    };
    std::uint64_t size = 0;
    for (const auto& [x0, y0, dx, dy] : kAdam7)
        size += rows(count(header.width, x0, dx), count(header.height, y0, dy));
    return size;
}

// The most compressed image data taken: half as much again as it inflates
// to, and 64 KiB; and the most bytes the file may have.
std::uint64_t image_data_limit(const Header& header) {
    return image_data_size(header) * 3 / 2 + (std::uint64_t{64} << 10);
}
std::uint64_t file_limit(const Header& header) {
    return kPngHeaderSize + image_data_limit(header) + kRoomForOtherChunks;
}

// Why a file that does not start with the signature is no PNG picture,
// naming a JPEG, GIF, BMP or WebP file as what it is.
PngProblem not_png(std::span<const unsigned char> start) {
    const auto starts_with = [&](std::string_view magic, std::size_t at = 0) {
        return start.size() >= at + magic.size() &&
               std::memcmp(start.data() + at, magic.data(), magic.size()) == 0;
    };
    std::string reason = "not a PNG picture";
    if (starts_with("\xFF\xD8\xFF"))
        reason = "a JPEG picture, not a PNG one";
    else if (starts_with("GIF87a") || starts_with("GIF89a"))
        reason = "a GIF picture, not a PNG one";
    else if (starts_with("RIFF") && starts_with("WEBP", 8))
        reason = "a WebP picture, not a PNG one";
    else if (starts_with("BM") && starts_with({"\0\0\0\0", 4}, 6))
        reason = "a BMP picture, not a PNG one";
    return {reason + " (expected a file that starts with the PNG signature, 89 50 4E 47 0D 0A "
                     "1A 0A)"};
}

std::variant<Header, PngProblem> read_header(std::span<const unsigned char> start) {
    if (start.size() < kSignature.size() ||
        !std::equal(kSignature.begin(), kSignature.end(), start.begin()))
        return not_png(start);
    if (start.size() < kPngHeaderSize)
        return PngProblem{"the PNG data is cut short" + at_byte(start.size()) +
                          "; expected its IHDR chunk"};
    const unsigned char* ihdr = &start[kSignature.size()];
    if (big_endian_32(ihdr) != 13 || std::memcmp(ihdr + 4, "IHDR", 4) != 0)
        return PngProblem{"not a PNG picture (expected an IHDR chunk of 13 bytes first)"};
    if (!check_matches(crc32(start.subspan(kSignature.size() + 4, 17)), big_endian_32(ihdr + 21)))
        return PngProblem{"the PNG data is corrupt: the IHDR chunk fails its CRC check"};
    const Header header{big_endian_32(ihdr + 8), big_endian_32(ihdr + 12), ihdr[16], ihdr[17],
                        ihdr[20] == 1};
    if (header.width == 0 || header.height == 0)
        return PngProblem{"the PNG header gives an empty picture (" +
                          dimensions(header.width, header.height) +
                          " pixels); expected at least 1 x 1"};
    if (channels_of(header) == 0 || ihdr[18] != 0 || ihdr[19] != 0 || ihdr[20] > 1)
        return PngProblem{"the PNG header is not valid (colour type " +
                          std::to_string(header.colour_type) + ", bit depth " +
                          std::to_string(header.depth) + ")"};
    if (const auto problem = size_limit_problem({header.width, header.height}))
        return PngProblem{"the picture of " + *problem};
    return header;
}

// What the chunks of a file give.
struct Parts {
    Header header;
    Bytes palette;       // PLTE's data
    Bytes transparency;  // tRNS's data, where it makes pixels transparent
    Bytes image_data;    // the IDAT chunks' data, one after another
    std::optional<LayoutRecord> layout;
};

// Why a tRNS chunk does not fit its picture, by its length.
std::optional<std::string> transparency_problem(unsigned type, std::size_t entries,
                                                std::size_t length) {
    if ((type == 0 && length != 2) || (type == 2 && length != 6))
        return "; expected " + std::to_string(type == 0 ? 2 : 6);
    if (type == 3 && length > entries)
        return "; expected at most one to each of the " + std::to_string(entries) +
               " palette entries";
    return std::nullopt;
}

// Whether a grey or colour picture's tRNS colour is one its pixels can have:
// one outside the bit depth makes no pixel transparent (and is not handed to
// stb, which would take its low bits).
bool key_in_depth(const Header& header, std::span<const unsigned char> data) {
    for (std::size_t at = 0; at + 1 < data.size(); at += 2)
        if (((unsigned{data[at]} << 8) | data[at + 1]) >= (1u << header.depth))
            return false;
    return true;
}

// A chunk, whole and sound: its type, its data and where it starts.
struct Chunk {
    std::string type;
    std::span<const unsigned char> data;
    std::string where;  // " chunk at byte N"
};

// The chunk at `at`, or why it is none: a length that PNG allows within the
// file's limit, all there, a type of four letters, its CRC right.
std::variant<Chunk, PngProblem> chunk_at(std::span<const unsigned char> file, std::size_t at,
                                         const Header& header) {
    Chunk chunk{"", {}, " chunk" + at_byte(at)};
    const std::size_t left = file.size() - at;
    const std::uint32_t length = left >= 8 ? big_endian_32(&file[at]) : 0;
    const std::uint64_t limit = file_limit(header);
    if (length > 0x7FFFFFFFu)
        return PngProblem{"the PNG data is corrupt: the" + chunk.where + " claims " +
                          std::to_string(length) + " bytes, more than a chunk can hold"};
    if (at + kChunkOverhead + length > limit)
        return PngProblem{"the file is larger than a PNG picture of " +
                          dimensions(header.width, header.height) + " pixels can be (at most " +
                          std::to_string(limit) + " bytes)"};
    if (left < kChunkOverhead + length)
        return PngProblem{"the PNG data is cut short" + at_byte(file.size()) +
                          (left < kChunkOverhead
                               ? std::string("; expected chunks up to IEND")
                               : "; its" + chunk.where + " claims " + counted(length, "byte"))};
    chunk.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
    if (!std::all_of(chunk.type.begin(), chunk.type.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }))
        return PngProblem{"the PNG data is corrupt: the" + chunk.where +
                          " has no chunk type of four letters"};
    chunk.data = file.subspan(at + 8, length);
    if (!check_matches(crc32(file.subspan(at + 4, 4 + std::size_t{length})),
                       big_endian_32(&file[at + 8 + length])))
        return PngProblem{"the PNG data is corrupt: the" + chunk.where + " fails its CRC check"};
    return chunk;
}

// The walk through a file's chunks: what it has seen, and what it keeps.
struct Walk {
    Parts& parts;
    bool palette = false;
    bool transparency = false;
    bool idat = false;
    bool idat_ended = false;
};

std::optional<PngProblem> take_palette(Walk& walk, const Chunk& chunk) {
    if (chunk.data.empty() || chunk.data.size() % 3 != 0 ||
        chunk.data.size() > std::size_t{256} * 3)
        return PngProblem{"the PNG data's PLTE" + chunk.where + " holds " +
                          counted(chunk.data.size(), "byte") +
                          "; expected 3 to 768, a multiple of 3"};
    walk.palette = true;
    walk.parts.palette.assign(chunk.data.begin(), chunk.data.end());
    return std::nullopt;
}

std::optional<PngProblem> take_transparency(Walk& walk, const Chunk& chunk) {
    const Header& header = walk.parts.header;
    if (header.colour_type == 3 && !walk.palette)
        return PngProblem{"the PNG data's tRNS" + chunk.where + " comes before its PLTE chunk"};
    if (auto expected = transparency_problem(header.colour_type, walk.parts.palette.size() / 3,
                                             chunk.data.size()))
        return PngProblem{"the PNG data's tRNS" + chunk.where + " holds " +
                          counted(chunk.data.size(), "byte") + *expected};
    walk.transparency = true;
    // With an alpha channel it is passed over.
    if (header.colour_type == 3 ||
        (header.colour_type != 4 && header.colour_type != 6 && key_in_depth(header, chunk.data)))
        walk.parts.transparency.assign(chunk.data.begin(), chunk.data.end());
    return std::nullopt;
}

std::optional<PngProblem> take_image_data(Walk& walk, const Chunk& chunk) {
    const Header& header = walk.parts.header;
    if (walk.idat_ended)
        return PngProblem{"the PNG data's IDAT chunks are not one run: the IDAT" + chunk.where +
                          " follows other chunks"};
    if (header.colour_type == 3 && !walk.palette)
        return PngProblem{"the PNG data has no PLTE chunk before its image data" +
                          chunk.where.substr(6) + "; a palette picture needs one"};
    walk.idat = true;
    Bytes& image_data = walk.parts.image_data;
    if (image_data.size() + chunk.data.size() > image_data_limit(header))
        return PngProblem{"the PNG image data is larger than a picture of " + form_text(header) +
                          " can need: more than " + std::to_string(image_data_limit(header)) +
                          " bytes by the IDAT" + chunk.where};
    image_data.insert(image_data.end(), chunk.data.begin(), chunk.data.end());
    return std::nullopt;
}

std::optional<PngProblem> take_text(Walk& walk, const Chunk& chunk) {
    const auto record =
        layout_of_text(chunk.data.first(std::min(chunk.data.size(), kMaxLayoutChunk)),
                       chunk.data.size() <= kMaxLayoutChunk);
    if (!record)
        return std::nullopt;
    if (const auto* problem = std::get_if<std::string>(&*record))
        return PngProblem{*problem};
    if (walk.parts.layout && *walk.parts.layout != std::get<LayoutRecord>(*record))
        return PngProblem{"the picture has two layout records that differ"};
    walk.parts.layout = std::get<LayoutRecord>(*record);
    return std::nullopt;
}

// What a chunk tells, by its type and where it stands.
std::optional<PngProblem> take_chunk(Walk& walk, const Chunk& chunk) {
    const std::string& type = chunk.type;
    walk.idat_ended = walk.idat_ended || (walk.idat && type != "IDAT");
    if (type == "IHDR" || (type == "PLTE" && walk.palette) || (type == "tRNS" && walk.transparency))
        return PngProblem{"the PNG data has a second " + type + chunk.where};
    if ((type == "PLTE" || type == "tRNS") && walk.idat)
        return PngProblem{"the PNG data's " + type + chunk.where + " comes after the image data"};
    if (type == "PLTE")
        return take_palette(walk, chunk);
    if (type == "tRNS")
        return take_transparency(walk, chunk);
    if (type == "IDAT")
        return take_image_data(walk, chunk);
    if (type == "tEXt")
        return take_text(walk, chunk);
    if (type[0] >= 'A' && type[0] <= 'Z' && type != "IEND")
        return PngProblem{"the PNG data has a critical chunk '" + type + "'" +
                          chunk.where.substr(6) + " that PNG does not define"};
    return std::nullopt;
}

// Walks the chunks after IHDR up to IEND, checking each, into `parts`.
std::optional<PngProblem> walk_chunks(std::span<const unsigned char> file, Parts& parts) {
    Walk walk{parts};
    for (std::size_t at = kPngHeaderSize;;) {
        auto chunk = chunk_at(file, at, parts.header);
        if (auto* problem = std::get_if<PngProblem>(&chunk))
            return std::move(*problem);
        const Chunk& sound = std::get<Chunk>(chunk);
        if (auto problem = take_chunk(walk, sound))
            return problem;
        if (sound.type == "IEND")
            break;
        at += kChunkOverhead + sound.data.size();
    }
    if (!walk.idat)
        return PngProblem{"the PNG data has no image data: no IDAT chunk before IEND"};
    if (parts.image_data.empty())
        return PngProblem{"the PNG image data is empty: its IDAT chunks hold no bytes"};
    return std::nullopt;
}

// stb keeps the reason of its last failure, but gives none for some faults
// (a deflate block of the reserved type): each call that may fail is made
// after one that fails for a reason the call itself never gives, so that a
// reason read after it is its own. The call's result, and the reason.
template <typename Call>
auto with_reason(Call call) {
    const unsigned char byte = 0;
    int x = 0;
    int y = 0;
    int channels = 0;
    static_cast<void>(stbi_info_from_memory(&byte, 1, &x, &y, &channels));
    auto result = call();
    const std::string_view reason = stbi_failure_reason();
    return std::pair(std::move(result), reason == "unknown image type"
                                            ? std::optional<std::string>()
                                            : std::optional<std::string>(reason));
}

PngProblem out_of_memory() {
    return PngProblem{"not enough memory to decode the picture"};
}

// The image data's zlib header checked as PNG and RFC 1950 require, the
// data inflated into a buffer one byte larger than the header declares, so
// that more is refused, and its Adler-32 held against the bytes it gave.
std::optional<PngProblem> inflate_problem(const Parts& parts) {
    const std::span<const unsigned char> stream = parts.image_data;
    const std::uint64_t declared = image_data_size(parts.header);
    const std::string header_declares =
        " bytes that its header declares (" + form_text(parts.header) + ")";
    if (stream.size() < 2 || (stream[0] & 0x0F) != 8 || stream[0] >> 4 > 7 ||
        (stream[0] * 256u + stream[1]) % 31 != 0 || (stream[1] & 0x20) != 0)
        return PngProblem{"the PNG image data is not a valid zlib stream (its header " +
                          hex_bytes(stream.first(std::min<std::size_t>(2, stream.size()))) +
                          " is not deflate with a window of at most 32 KiB, no preset "
                          "dictionary and its check bits right)"};
    Bytes out(static_cast<std::size_t>(declared) + 1);
    const auto [got, reason] = with_reason([&] {
        return stbi_zlib_decode_buffer(
            reinterpret_cast<char*>(out.data()), static_cast<int>(out.size()),
            reinterpret_cast<const char*>(stream.data()), static_cast<int>(stream.size()));
    });
    if (got > static_cast<std::int64_t>(declared) || (got < 0 && reason == "output buffer limit"))
        return PngProblem{"the PNG image data inflates to more than the " +
                          std::to_string(declared) + header_declares};
    if (got < 0)
        return PngProblem{"the PNG image data is not a valid zlib stream (" +
                          reason.value_or("its deflate data is not valid") + ")"};
    if (got < static_cast<std::int64_t>(declared))
        return PngProblem{"the PNG image data inflates to " +
                          counted(static_cast<std::uint64_t>(got), "byte") + ", fewer than the " +
                          std::to_string(declared) + header_declares};
    if (stream.size() < 6 ||
        !check_matches(adler32(std::span(out).first(static_cast<std::size_t>(declared))),
                       big_endian_32(stream.data() + stream.size() - 4)))
        return PngProblem{"the PNG image data is corrupt: it fails its Adler-32 check"};
    return std::nullopt;
}

// The picture that stb decodes of a file of the chunks alone, its palette
// filled up to every index the bit depth holds with entries of a blue that
// no entry has (their red their index, their green 0): a pixel of such a
// colour is an index past the palette.
std::variant<Picture, PngProblem> decode_parts(Parts parts) {
    const Header& header = parts.header;
    Bytes made(kSignature.begin(), kSignature.end());
    Bytes ihdr;
    append_32(ihdr, header.width);
    append_32(ihdr, header.height);
    ihdr.insert(ihdr.end(), {static_cast<unsigned char>(header.depth),
                             static_cast<unsigned char>(header.colour_type), 0, 0,
                             static_cast<unsigned char>(header.interlaced ? 1 : 0)});
    append_chunk(made, "IHDR", ihdr);
    const std::size_t entries = parts.palette.size() / 3;
    std::array<bool, 256> blues{};
    for (std::size_t at = 2; at < parts.palette.size(); at += 3)
        blues[parts.palette[at]] = true;
    const auto past_blue =
        static_cast<unsigned char>(std::find(blues.begin(), blues.end(), false) - blues.begin());
    for (std::size_t index = entries; header.colour_type == 3 && index < (1u << header.depth);
         ++index)
        parts.palette.insert(parts.palette.end(),
                             {static_cast<unsigned char>(index), 0, past_blue});
    if (header.colour_type == 3)
        append_chunk(made, "PLTE", parts.palette);
    if (!parts.transparency.empty())
        append_chunk(made, "tRNS", parts.transparency);
    append_chunk(made, "IDAT", parts.image_data);
    Bytes().swap(parts.image_data);
    append_chunk(made, "IEND", {});
    int width = 0;
    int height = 0;
    int channels = 0;
    const auto [rgba, reason] = with_reason([&] {
        return std::unique_ptr<unsigned char, void (*)(void*)>(
            stbi_load_from_memory(made.data(), static_cast<int>(made.size()), &width, &height,
                                  &channels, 4),
            stbi_image_free);
    });
    Bytes().swap(made);
    if (!rgba)
        return reason == "outofmem" ? out_of_memory()
                                    : PngProblem{"the PNG image data is not valid (" +
                                                 reason.value_or("stb cannot decode it") + ")"};
    Picture picture{header.width, header.height, {}, parts.layout};
    picture.pixels.resize(std::size_t{header.width} * header.height * kChannels);
    for (std::size_t i = 0; i < std::size_t{header.width} * header.height; ++i) {
        const unsigned char* pixel = rgba.get() + 4 * i;
        if (header.colour_type == 3 && pixel[2] == past_blue && pixel[1] == 0 && pixel[3] == 0xFF &&
            pixel[0] >= entries)
            return PngProblem{"the PNG image data uses palette entry " + std::to_string(pixel[0]) +
                              " at pixel (" + std::to_string(i % header.width) + ", " +
                              std::to_string(i / header.width) + "), but the PLTE chunk has only " +
                              std::to_string(entries) + " entries"};
        picture.pixels[kChannels * i] = grey_of(pixel[0], pixel[1], pixel[2]);
        picture.pixels[kChannels * i + 1] = pixel[3];
    }
    return picture;
}

// The picture of a file's bytes; `done` lets go of them once they are
// walked, so that they are not held beside what stb is handed.
template <typename Done>
std::variant<Picture, PngProblem> decode(std::span<const unsigned char> file, Done&& done) {
    auto header = read_header(file.first(std::min(file.size(), kPngHeaderSize)));
    if (auto* problem = std::get_if<PngProblem>(&header))
        return std::move(*problem);
    Parts parts{std::get<Header>(header), {}, {}, {}, {}};
    auto problem = walk_chunks(file, parts);
    done();
    if (!problem)
        problem = inflate_problem(parts);
    if (problem)
        return std::move(*problem);
    return decode_parts(std::move(parts));
}

}  // namespace

std::uint32_t crc32(std::span<const unsigned char> bytes, std::uint32_t crc) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    crc = ~crc;
    for (const unsigned char b : bytes)
        crc = table[(crc ^ b) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

std::variant<Picture, PngProblem> decode_png(std::span<const unsigned char> file) {
    try {
        return decode(file, [] {});
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
}

std::variant<Picture, PngProblem> read_png(std::FILE* in) {
    try {
        // The header first, then the rest no further than its picture can
        // need: a regular file's in one read, one byte past its length.
        Bytes file(kPngHeaderSize);
        std::uint64_t limit = file.size();
        std::size_t got = 0;
        for (bool header = true;; header = false) {
            errno = 0;
            got += std::fread(file.data() + got, 1, file.size() - got, in);
            if (std::ferror(in) != 0)
                return PngProblem{std::strerror(errno != 0 ? errno : EIO)};
            if (header) {
                const auto read = read_header(std::span(file).first(got));
                if (const auto* problem = std::get_if<PngProblem>(&read))
                    return *problem;
                limit = file_limit(std::get<Header>(read));
            }
            if (got < file.size() || got == limit)
                break;
            const auto known = platform::examine_stream(in);
            const std::uint64_t length = known && known->kind == platform::FileKind::regular
                                             ? std::max<std::uint64_t>(known->length + 1, got + 1)
                                             : 2 * got + 65536;
            file.resize(static_cast<std::size_t>(std::min(limit, length)));
        }
        file.resize(got);
        return decode(file, [&] { Bytes().swap(file); });
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
}

std::vector<unsigned char> encode_png(const Picture& picture) {
    std::pmr::monotonic_buffer_resource arena;
    encoder_arena = &arena;
    try {
        const bool invert = picture.layout && picture.layout->invert;
        const unsigned char dot = invert ? 0xFF : 0x00;
        const unsigned char ground = invert ? 0x00 : 0xFF;
        // Each row its filter type 0 and four pixels to a byte, the leftmost
        // highest: 0 a dot, 1 the ground, 2 the ground fully transparent.
        const std::size_t stride = (std::size_t{picture.width} + 3) / 4 + 1;
        Bytes rows(stride * picture.height, 0);
        for (std::size_t y = 0; y < picture.height; ++y)
            for (std::size_t x = 0; x < picture.width; ++x) {
                const unsigned char* pixel = &picture.pixels[(y * picture.width + x) * kChannels];
                const unsigned index = pixel[1] == 0 ? 2 : pixel[0] == dot ? 0 : 1;
                rows[y * stride + 1 + x / 4] |=
                    static_cast<unsigned char>(index << (6 - 2 * (x % 4)));
            }
        int length = 0;
        const unsigned char* deflated =
            stbi_zlib_compress(rows.data(), static_cast<int>(rows.size()), &length, 8);
        Bytes file(kSignature.begin(), kSignature.end());
        Bytes ihdr;
        append_32(ihdr, picture.width);
        append_32(ihdr, picture.height);
        ihdr.insert(ihdr.end(), {2, 3, 0, 0, 0});
        append_chunk(file, "IHDR", ihdr);
        append_chunk(file, "PLTE",
                     std::array{dot, dot, dot, ground, ground, ground, ground, ground, ground});
        append_chunk(file, "tRNS", std::array<unsigned char, 3>{0xFF, 0xFF, 0x00});
        if (picture.layout) {
            const std::string record = layout_chunk_data(*picture.layout);
            append_chunk(file, "tEXt",
                         {reinterpret_cast<const unsigned char*>(record.data()), record.size()});
        }
        append_chunk(file, "IDAT", {deflated, static_cast<std::size_t>(length)});
        append_chunk(file, "IEND", {});
        encoder_arena = nullptr;
        return file;
    } catch (const std::bad_alloc&) {
        encoder_arena = nullptr;
        return {};
    }
}

}  // namespace cvinspect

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
#include "pictures.hpp"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#endif

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS (static_cast<int>(cvinspect::kMaxPictureSide))
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

// The encoder does not check its allocations, so it takes them from an arena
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

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace cvinspect {

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::array<unsigned char, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::string_view kExpectedSignature =
    "(expected a file that starts with the PNG signature, 89 50 4E 47 0D 0A 1A 0A)";
constexpr std::size_t kChunkOverhead = 12;  // length, type and CRC
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFFu;
// Room beyond the image data for the chunks that editors add (text, colour
// profiles, a thumbnail): read and checked, never handed to stb.
constexpr std::uint64_t kRoomForOtherChunks = std::uint64_t{8} << 20;
constexpr std::uint64_t kImageDataSlack = std::uint64_t{64} << 10;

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

std::span<const unsigned char> bytes_of(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

std::uint32_t adler32(std::span<const unsigned char> bytes) {
    constexpr std::uint32_t kModulus = 65521;
    constexpr std::size_t kRun = 5552;  // the most bytes before the sums can pass 32 bits
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::size_t at = 0; at < bytes.size(); at += kRun) {
        for (const unsigned char byte : bytes.subspan(at, std::min(kRun, bytes.size() - at))) {
            a += byte;
            b += a;
        }
        a %= kModulus;
        b %= kModulus;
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

// Samples to a pixel for the colour type, or 0 where PNG allows no such
// pair of colour type and bit depth.
unsigned channels_of(unsigned colour_type, unsigned depth) {
    const bool low = depth == 1 || depth == 2 || depth == 4;
    const bool whole = depth == 8 || depth == 16;
    switch (colour_type) {
    case 0:
        return low || whole ? 1 : 0;
    case 3:
        return low || depth == 8 ? 1 : 0;
    case 2:
    case 4:
    case 6:
        return whole ? (colour_type == 4 ? 2 : colour_type == 2 ? 3 : 4) : 0;
    default:
        return 0;
    }
}

std::string form_text(const Header& header) {
    return dimensions(header.width, header.height) + " pixels, colour type " +
           std::to_string(header.colour_type) + ", bit depth " + std::to_string(header.depth) +
           (header.interlaced ? ", interlaced" : "");
}

// The bytes the image data inflates to: each row of the picture, or of each
// interlace pass, with its filter type byte.
std::uint64_t image_data_size(const Header& header) {
    constexpr std::array<std::array<std::uint32_t, 4>, 7> kAdam7 = {{{0, 0, 8, 8},
                                                                     {4, 0, 8, 8},
                                                                     {0, 4, 4, 8},
                                                                     {2, 0, 4, 4},
                                                                     {0, 2, 2, 4},
                                                                     {1, 0, 2, 2},
                                                                     {0, 1, 1, 2}}};
    const auto rows = [&](std::uint64_t width, std::uint64_t height) {
        const std::uint64_t bits =
            width * channels_of(header.colour_type, header.depth) * header.depth;
        return width == 0 ? 0 : height * ((bits + 7) / 8 + 1);
    };
    if (!header.interlaced)
        return rows(header.width, header.height);
    std::uint64_t size = 0;
    for (const auto& [x0, y0, dx, dy] : kAdam7) {
        const auto count = [](std::uint32_t side, std::uint32_t first, std::uint32_t step) {
            return side > first ? (side - first + step - 1) / step : 0;
        };
        size += rows(count(header.width, x0, dx), count(header.height, y0, dy));
    }
    return size;
}

// The most compressed image data taken: half as much again as it inflates
// to, and 64 KiB; and the most bytes the file may have, with room for the
// other chunks around it.
std::uint64_t image_data_limit(const Header& header) {
    const std::uint64_t size = image_data_size(header);
    return size + size / 2 + kImageDataSlack;
}
std::uint64_t file_limit(const Header& header) {
    return kPngHeaderSize + image_data_limit(header) + kRoomForOtherChunks;
}

// The kind of picture that a file of another format is, by its first bytes.
std::optional<std::string_view> other_format(std::span<const unsigned char> start) {
    const auto starts_with = [&](std::string_view magic, std::size_t at = 0) {
        return start.size() >= at + magic.size() &&
               std::memcmp(start.data() + at, magic.data(), magic.size()) == 0;
    };
    if (starts_with("\xFF\xD8\xFF"))
        return "JPEG";
    if (starts_with("GIF87a") || starts_with("GIF89a"))
        return "GIF";
    if (starts_with("RIFF") && starts_with("WEBP", 8))
        return "WebP";
    if (starts_with("BM") && starts_with(std::string_view("\0\0\0\0", 4), 6))
        return "BMP";
    return std::nullopt;
}

std::variant<Header, PngProblem> read_header(std::span<const unsigned char> start) {
    if (start.size() < kSignature.size() ||
        !std::equal(kSignature.begin(), kSignature.end(), start.begin())) {
        if (const auto format = other_format(start))
            return PngProblem{"a " + std::string(*format) + " picture, not a PNG one " +
                              std::string(kExpectedSignature)};
        return PngProblem{"not a PNG picture " + std::string(kExpectedSignature)};
    }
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
    if (channels_of(header.colour_type, header.depth) == 0 || ihdr[18] != 0 || ihdr[19] != 0 ||
        ihdr[20] > 1)
        return PngProblem{"the PNG header is not valid (colour type " +
                          std::to_string(header.colour_type) + ", bit depth " +
                          std::to_string(header.depth) + ")"};
    if (const auto problem = size_limit_problem({header.width, header.height}))
        return PngProblem{"the picture of " + *problem};
    return header;
}

// What stb is handed of a file: the file of IHDR, PLTE, tRNS, one IDAT and
// IEND that it is made into as it is walked, and what is checked beside it.
struct Parts {
    Header header;
    Bytes palette;               // PLTE's data
    Bytes transparency;          // tRNS's data, for a picture without alpha
    Bytes made;                  // the file for stb, up to its image data so far
    std::size_t image_data = 0;  // where the image data starts in `made`
    std::size_t image_end = 0;   // and where it ends, once it does
    // For a palette picture: the entries, and the blue of no entry, which
    // the entries past them have (their red their index, their green 0).
    std::size_t entries = 0;
    unsigned char past_blue = 0;
    std::optional<LayoutRecord> layout;

    std::span<const unsigned char> image() const {
        return std::span(made).subspan(image_data,
                                       (image_end != 0 ? image_end : made.size()) - image_data);
    }
};

// The file for stb up to its image data, made at the first IDAT chunk,
// after which no PLTE or tRNS may come: the header, the palette filled up to
// every index that the bit depth holds, the transparency, and the IDAT
// chunk's length and type (its length set at the end).
void begin_made(Parts& parts) {
    const Header& header = parts.header;
    Bytes& made = parts.made;
    made.assign(kSignature.begin(), kSignature.end());
    Bytes ihdr;
    append_32(ihdr, header.width);
    append_32(ihdr, header.height);
    ihdr.insert(ihdr.end(), {static_cast<unsigned char>(header.depth),
                             static_cast<unsigned char>(header.colour_type), 0, 0,
                             static_cast<unsigned char>(header.interlaced ? 1 : 0)});
    append_chunk(made, "IHDR", ihdr);
    if (header.colour_type == 3) {
        Bytes palette = parts.palette;
        parts.entries = palette.size() / 3;
        for (unsigned blue = 0; blue < 256; ++blue) {
            bool used = false;
            for (std::size_t at = 2; at < palette.size() && !used; at += 3)
                used = palette[at] == blue;
            if (!used) {
                parts.past_blue = static_cast<unsigned char>(blue);
                break;
            }
        }
        for (std::size_t index = parts.entries; index < (std::size_t{1} << header.depth); ++index)
            palette.insert(palette.end(), {static_cast<unsigned char>(index), 0, parts.past_blue});
        append_chunk(made, "PLTE", palette);
    }
    if (!parts.transparency.empty())
        append_chunk(made, "tRNS", parts.transparency);
    made.insert(made.end(), {0, 0, 0, 0, 'I', 'D', 'A', 'T'});
    parts.image_data = made.size();
}

// Why a tRNS chunk does not fit its picture: its place or its length.
std::optional<PngProblem> transparency_problem(const Header& header, std::size_t entries,
                                               bool palette, std::span<const unsigned char> data,
                                               const std::string& where) {
    const unsigned type = header.colour_type;
    if (type == 3 && !palette)
        return PngProblem{"the PNG data's tRNS" + where + " comes before its PLTE chunk"};
    const bool fits = type == 0   ? data.size() == 2
                      : type == 2 ? data.size() == 6
                      : type == 3 ? data.size() <= entries
                                  : true;  // with an alpha channel: passed over
    if (!fits)
        return PngProblem{"the PNG data's tRNS" + where + " holds " + counted(data.size(), "byte") +
                          "; expected " +
                          (type == 0   ? std::string("2")
                           : type == 2 ? std::string("6")
                                       : "at most one to each of the " + std::to_string(entries) +
                                             " palette entries")};
    return std::nullopt;
}

// Whether a grey or colour picture's tRNS colour is one its pixels can have:
// one outside the bit depth makes no pixel transparent (and is not handed to
// stb, which would take only its low bits).
bool key_in_depth(const Header& header, std::span<const unsigned char> data) {
    for (std::size_t at = 0; at + 1 < data.size(); at += 2)
        if (((unsigned{data[at]} << 8) | data[at + 1]) >= (1u << header.depth))
            return false;
    return true;
}

// Walks the chunks after IHDR, checking each, into `parts`.
std::optional<PngProblem> walk_chunks(std::span<const unsigned char> file, Parts& parts) {
    const Header& header = parts.header;
    const std::uint64_t limit = file_limit(header);
    bool palette = false, transparency = false, idat = false, idat_ended = false;
    for (std::size_t at = kPngHeaderSize;;) {
        const std::string where = " chunk" + at_byte(at);
        const auto larger = [&](std::uint64_t end) {
            return end > limit
                       ? std::optional(PngProblem{"the file is larger than a PNG picture of " +
                                                  dimensions(header.width, header.height) +
                                                  " pixels can be (at most " +
                                                  std::to_string(limit) + " bytes)"})
                       : std::nullopt;
        };
        if (file.size() - at < 8) {
            if (auto problem = larger(at + kChunkOverhead))
                return problem;
            return PngProblem{"the PNG data is cut short" + at_byte(file.size()) +
                              "; expected chunks up to IEND"};
        }
        const std::uint32_t length = big_endian_32(&file[at]);
        const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        if (length > kMaxChunkLength)
            return PngProblem{"the PNG data is corrupt: the" + where + " claims " +
                              std::to_string(length) + " bytes, more than a chunk can hold"};
        if (auto problem = larger(at + kChunkOverhead + length))
            return problem;
        if (!std::all_of(type.begin(), type.end(),
                         [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }))
            return PngProblem{"the PNG data is corrupt: the" + where +
                              " has no chunk type of four letters"};
        if (file.size() - at < kChunkOverhead + length)
            return PngProblem{"the PNG data is cut short" + at_byte(file.size()) +
                              (file.size() - at < kChunkOverhead
                                   ? std::string("; expected chunks up to IEND")
                                   : "; its" + where + " claims " + counted(length, "byte"))};
        const auto data = file.subspan(at + 8, length);
        if (!check_matches(crc32(file.subspan(at + 4, 4 + std::size_t{length})),
                           big_endian_32(&file[at + 8 + length])))
            return PngProblem{"the PNG data is corrupt: the" + where + " fails its CRC check"};
        at += kChunkOverhead + length;
        if (type != "IDAT" && idat)
            idat_ended = true;
        if (type == "IEND")
            break;
        if (type == "IHDR")
            return PngProblem{"the PNG data has a second IHDR" + where};
        if (type == "PLTE") {
            if (palette)
                return PngProblem{"the PNG data has a second PLTE" + where};
            if (idat)
                return PngProblem{"the PNG data's PLTE" + where + " comes after the image data"};
            if (length == 0 || length % 3 != 0 || length > 256 * 3)
                return PngProblem{"the PNG data's PLTE" + where + " holds " +
                                  counted(length, "byte") + "; expected 3 to 768, a multiple of 3"};
            palette = true;
            parts.palette.assign(data.begin(), data.end());
        } else if (type == "tRNS") {
            if (transparency)
                return PngProblem{"the PNG data has a second tRNS" + where};
            if (idat)
                return PngProblem{"the PNG data's tRNS" + where + " comes after the image data"};
            transparency = true;
            if (auto problem =
                    transparency_problem(header, parts.palette.size() / 3, palette, data, where))
                return problem;
            if (header.colour_type == 3 ||
                (header.colour_type != 4 && header.colour_type != 6 && key_in_depth(header, data)))
                parts.transparency.assign(data.begin(), data.end());
        } else if (type == "IDAT") {
            if (idat_ended)
                return PngProblem{"the PNG data's IDAT chunks are not one run: the IDAT" + where +
                                  " follows other chunks"};
            if (header.colour_type == 3 && !palette)
                return PngProblem{"the PNG data has no PLTE chunk before its image data" +
                                  at_byte(at - kChunkOverhead - length) +
                                  "; a palette picture needs one"};
            if (!idat)
                begin_made(parts);
            idat = true;
            if (parts.image().size() + std::uint64_t{length} > image_data_limit(header))
                return PngProblem{"the PNG image data is larger than a picture of " +
                                  form_text(header) + " can need: more than " +
                                  std::to_string(image_data_limit(header)) + " bytes by the IDAT" +
                                  where};
            parts.made.insert(parts.made.end(), data.begin(), data.end());
        } else if (type == "tEXt") {
            if (auto record =
                    layout_of_text(data.first(std::min<std::size_t>(length, kMaxLayoutChunk)),
                                   length <= kMaxLayoutChunk)) {
                if (auto* problem = std::get_if<std::string>(&*record))
                    return PngProblem{std::move(*problem)};
                const LayoutRecord found = std::get<LayoutRecord>(*record);
                if (parts.layout && *parts.layout != found)
                    return PngProblem{"the picture has two layout records that differ"};
                parts.layout = found;
            }
        } else if (type[0] >= 'A' && type[0] <= 'Z') {
            return PngProblem{"the PNG data has a critical chunk '" + type + "'" +
                              at_byte(at - kChunkOverhead - length) + " that PNG does not define"};
        }
    }
    if (!idat)
        return PngProblem{"the PNG data has no image data: no IDAT chunk before IEND"};
    if (parts.image().empty())
        return PngProblem{"the PNG image data is empty: its IDAT chunks hold no bytes"};
    const auto length = static_cast<std::uint32_t>(parts.image().size());
    for (std::size_t i = 0; i < 4; ++i)
        parts.made[parts.image_data - 8 + i] = static_cast<unsigned char>(length >> (24 - 8 * i));
    parts.image_end = parts.made.size();
    append_32(parts.made, 0);  // a CRC that stb does not read
    append_chunk(parts.made, "IEND", {});
    return std::nullopt;
}

// stb keeps the reason of its last failure, but gives none for some faults
// (a deflate block of the reserved type): each call that may fail is made
// after one that fails for a reason that the call itself never gives, so
// that a reason read after it is its own.
constexpr std::string_view kNoReason = "unknown image type";

void forget_reason() {
    const unsigned char byte = 0;
    int x = 0, y = 0, channels = 0;
    static_cast<void>(stbi_info_from_memory(&byte, 1, &x, &y, &channels));
}

std::optional<std::string> reason_given() {
    const char* reason = stbi_failure_reason();
    if (reason == nullptr || reason == kNoReason)
        return std::nullopt;
    return std::string(reason);
}

PngProblem out_of_memory() {
    return PngProblem{"not enough memory to decode the picture"};
}

// The image data inflated into a buffer one byte larger than the header
// declares, so that more is refused, its zlib header checked as PNG and RFC
// 1950 require and its Adler-32 held against the bytes it gave.
std::optional<PngProblem> inflate_problem(const Parts& parts) {
    const std::span<const unsigned char> stream = parts.image();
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
    forget_reason();
    const int got = stbi_zlib_decode_buffer(
        reinterpret_cast<char*>(out.data()), static_cast<int>(out.size()),
        reinterpret_cast<const char*>(stream.data()), static_cast<int>(stream.size()));
    const std::optional<std::string> reason = got < 0 ? reason_given() : std::nullopt;
    if (got > static_cast<std::int64_t>(declared) || reason == "output buffer limit")
        return PngProblem{"the PNG image data inflates to more than the " +
                          std::to_string(declared) + header_declares};
    if (got < 0)
        return PngProblem{"the PNG image data is not a valid zlib stream (" +
                          reason.value_or("its deflate data is not valid") + ")"};
    if (got < static_cast<std::int64_t>(declared))
        return PngProblem{"the PNG image data inflates to " +
                          counted(static_cast<std::uint64_t>(got), "byte") + ", fewer than the " +
                          std::to_string(declared) + header_declares};
    if (stream.size() < 6)
        return PngProblem{"the PNG image data is cut short: its zlib stream ends without its "
                          "Adler-32 check"};
    if (!check_matches(adler32(std::span(out).first(static_cast<std::size_t>(declared))),
                       big_endian_32(stream.data() + stream.size() - 4)))
        return PngProblem{"the PNG image data is corrupt: it fails its Adler-32 check"};
    return std::nullopt;
}

struct FreeStb {
    void operator()(unsigned char* pixels) const { stbi_image_free(pixels); }
};

// The picture that stb decodes of the file made for it, each pixel grey and
// alpha by the colour rule, a palette index past the palette refused.
std::variant<Picture, PngProblem> decode_made(Parts parts) {
    int width = 0, height = 0, channels = 0;
    forget_reason();
    const std::unique_ptr<unsigned char, FreeStb> rgba(stbi_load_from_memory(
        parts.made.data(), static_cast<int>(parts.made.size()), &width, &height, &channels, 4));
    Bytes().swap(parts.made);
    if (!rgba) {
        const std::optional<std::string> reason = reason_given();
        if (reason == "outofmem")
            return out_of_memory();
        return PngProblem{"the PNG image data is not valid (" +
                          reason.value_or("stb cannot decode it") + ")"};
    }
    Picture picture;
    picture.width = parts.header.width;
    picture.height = parts.header.height;
    picture.layout = parts.layout;
    picture.pixels.resize(std::size_t{picture.width} * picture.height * kChannels);
    const bool palette = parts.header.colour_type == 3;
    for (std::size_t i = 0; i < std::size_t{picture.width} * picture.height; ++i) {
        const unsigned char* pixel = rgba.get() + 4 * i;
        if (palette && pixel[2] == parts.past_blue && pixel[1] == 0 && pixel[3] == 0xFF &&
            pixel[0] >= parts.entries)
            return PngProblem{"the PNG image data uses palette entry " + std::to_string(pixel[0]) +
                              " at pixel (" + std::to_string(i % picture.width) + ", " +
                              std::to_string(i / picture.width) +
                              "), but the PLTE chunk has only " + std::to_string(parts.entries) +
                              " entries"};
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
    Parts parts;
    parts.header = std::get<Header>(header);
    if (auto problem = walk_chunks(file, parts))
        return std::move(*problem);
    done();
    if (auto problem = inflate_problem(parts))
        return std::move(*problem);
    return decode_made(std::move(parts));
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
        // need, in pieces of growing size.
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
            // A regular file's length is known: read at once, one byte past it.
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
        if (picture.layout)
            append_chunk(file, "tEXt", bytes_of(layout_chunk_data(*picture.layout)));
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

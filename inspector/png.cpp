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

// At most `limit` bytes of what a zlib stream inflates to (a text chunk's),
// and whether that is all of it; nothing when the stream is not valid.
struct Inflated {
    // cppcheck-suppress unusedStructMember ; read through an optional, which cppcheck misses
    Bytes bytes;
    bool whole = false;
};
std::optional<Inflated> inflate_up_to(std::span<const unsigned char> stream, std::size_t limit);

[[noreturn]] void fail(std::string reason) {
    throw Refusal{"", std::move(reason)};
}

// Room beyond the image data for the chunks that editors add (text, colour
// profiles, a thumbnail): read and checked, never handed to stb.
constexpr std::uint64_t kRoomForOtherChunks = std::uint64_t{8} << 20;
constexpr std::size_t kChunkOverhead = 12;  // length, type and CRC
constexpr std::size_t kLookahead = 8;       // zero bytes after the image data for stb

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

// Samples to a pixel, or 0 where PNG allows no such colour type and depth.
unsigned channels_of(const Header& header) {
    // By colour type: its samples, and the depths it allows, a bit each.
    constexpr std::array<unsigned, 7> kSamples = {1, 0, 3, 1, 2, 0, 4};
    constexpr std::array<std::uint32_t, 7> kDepths = {0x10116, 0, 0x10100, 0x116,
                                                      0x10100, 0, 0x10100};
    const unsigned type = header.colour_type;
    return type < 7 && header.depth < 32 && (kDepths[type] >> header.depth & 1) != 0
               ? kSamples[type]
               : 0;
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
    // The seven passes of Adam7: the first column and row, and the steps.
    constexpr std::array<std::uint32_t, 7> kX0 = {0, 4, 0, 2, 0, 1, 0};
    constexpr std::array<std::uint32_t, 7> kY0 = {0, 0, 4, 0, 2, 0, 1};
    constexpr std::array<std::uint32_t, 7> kDx = {8, 8, 4, 4, 2, 2, 1};
    constexpr std::array<std::uint32_t, 7> kDy = {8, 8, 8, 4, 4, 2, 2};
    const auto count = [](std::uint32_t side, std::uint32_t first, std::uint32_t step) {
        return side > first ? (side - first + step - 1) / step : 0;
    };
    std::uint64_t size = 0;
    for (std::size_t pass = 0; pass < kX0.size(); ++pass)
        size += rows(count(header.width, kX0[pass], kDx[pass]),
                     count(header.height, kY0[pass], kDy[pass]));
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
[[noreturn]] void not_png(std::span<const unsigned char> start) {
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
    fail(reason + " (expected a file that starts with the PNG signature, 89 50 4E 47 0D 0A "
                  "1A 0A)");
}

// The header of a PNG file from its first kPngHeaderSize bytes (or fewer),
// checked: the signature, the IHDR chunk, a form PNG allows, the size
// against the picture limit.
Header read_header(std::span<const unsigned char> start) {
    if (start.size() < kSignature.size() ||
        !std::equal(kSignature.begin(), kSignature.end(), start.begin()))
        not_png(start);
    if (start.size() < kPngHeaderSize)
        fail("the PNG data is cut short" + at_byte(start.size()) + "; expected its IHDR chunk");
    const unsigned char* ihdr = &start[kSignature.size()];
    if (big_endian_32(ihdr) != 13 || std::memcmp(ihdr + 4, "IHDR", 4) != 0)
        fail("not a PNG picture (expected an IHDR chunk of 13 bytes first)");
    if (!check_matches(crc32(start.subspan(kSignature.size() + 4, 17)), big_endian_32(ihdr + 21)))
        fail("the PNG data is corrupt: the IHDR chunk fails its CRC check");
    const Header header{big_endian_32(ihdr + 8), big_endian_32(ihdr + 12), ihdr[16], ihdr[17],
                        ihdr[20] == 1};
    if (header.width == 0 || header.height == 0)
        fail("the PNG header gives an empty picture (" + dimensions(header.width, header.height) +
             " pixels); expected at least 1 x 1");
    if (channels_of(header) == 0)
        fail("the PNG header is not valid (colour type " + std::to_string(header.colour_type) +
             ", bit depth " + std::to_string(header.depth) + ")");
    if (ihdr[18] != 0 || ihdr[19] != 0 || ihdr[20] > 1)
        fail("the PNG header is not valid (compression method " + std::to_string(ihdr[18]) +
             ", filter method " + std::to_string(ihdr[19]) + ", interlace method " +
             std::to_string(ihdr[20]) + "; PNG defines 0, 0, and 0 or 1)");
    if (const auto problem = size_limit_problem({header.width, header.height}))
        fail("the picture of " + *problem);
    return header;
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
    std::string where;       // " chunk at byte N"
    std::uint64_t rest = 0;  // the file's bytes from it on
};

// The chunk at `at`, or why it is none: a length that PNG allows within the
// file's limit, all there, a type of four letters, its CRC right.
Chunk chunk_at(std::span<const unsigned char> file, std::size_t at, const Header& header) {
    Chunk chunk{"", {}, " chunk" + at_byte(at), file.size() - at};
    const std::size_t left = file.size() - at;
    const std::uint32_t length = left >= 8 ? big_endian_32(&file[at]) : 0;
    const std::uint64_t limit = file_limit(header);
    if (length > 0x7FFFFFFFu)
        fail("the PNG data is corrupt: the" + chunk.where + " claims " + std::to_string(length) +
             " bytes, more than a chunk can hold");
    if (at + kChunkOverhead + length > limit)
        fail("the file is larger than a PNG picture of " + dimensions(header.width, header.height) +
             " pixels can be (at most " + std::to_string(limit) + " bytes)");
    if (left < kChunkOverhead + length)
        fail("the PNG data is cut short" + at_byte(file.size()) +
             (left < kChunkOverhead
                  ? std::string("; expected chunks up to IEND")
                  : "; its" + chunk.where + " claims " + counted(length, "byte")));
    chunk.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
    if (!std::all_of(chunk.type.begin(), chunk.type.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }))
        fail("the PNG data is corrupt: the" + chunk.where + " has no chunk type of four letters");
    chunk.data = file.subspan(at + 8, length);
    if (!check_matches(crc32(file.subspan(at + 4, 4 + std::size_t{length})),
                       big_endian_32(&file[at + 8 + length])))
        fail("the PNG data is corrupt: the" + chunk.where + " fails its CRC check");
    return chunk;
}

// The palette filled up to every index the bit depth holds with entries of
// a blue that no entry has (their red their index, their green 0).
Bytes filled_palette(std::span<const unsigned char> palette, Walked& walked) {
    Bytes filled(palette.begin(), palette.end());
    walked.entries = palette.size() / 3;
    std::array<bool, 256> blues{};
    for (std::size_t at = 2; at < palette.size(); at += 3)
        blues[palette[at]] = true;
    walked.past_blue =
        static_cast<unsigned char>(std::find(blues.begin(), blues.end(), false) - blues.begin());
    for (std::size_t index = walked.entries; index < (1u << walked.header.depth); ++index)
        filled.insert(filled.end(), {static_cast<unsigned char>(index), 0, walked.past_blue});
    return filled;
}

// The chunks met so far.
struct Seen {
    bool palette = false;
    bool transparency = false;
    bool idat = false;
    bool idat_ended = false;
};

// The keyword and text of a text chunk in tEXt's form (keyword, NUL,
// text), the text of a zTXt or iTXt chunk inflated where it is compressed,
// at most kMaxLayoutChunk bytes of it; whether that is all; or why the
// chunk is refused.
struct Text {
    Bytes data;
    bool whole = true;
};
Text text_of(const Chunk& chunk) {
    const std::span<const unsigned char> data = chunk.data;
    const auto nul = std::find(data.begin(), data.end(), 0);
    const std::size_t keyword = static_cast<std::size_t>(nul - data.begin());
    Text text{Bytes(data.begin(), nul), true};
    text.data.push_back(0);
    std::span<const unsigned char> rest = data.subspan(std::min(keyword + 1, data.size()));
    bool compressed = chunk.type == "zTXt";
    if (chunk.type == "zTXt")
        rest = rest.subspan(std::min<std::size_t>(1, rest.size()));  // its compression method
    if (chunk.type == "iTXt") {
        // The compression flag and method, the language and the translated keyword.
        compressed = !rest.empty() && rest[0] != 0;
        rest = rest.subspan(std::min<std::size_t>(2, rest.size()));
        for (int field = 0; field < 2; ++field)
            rest = rest.subspan(std::min<std::size_t>(
                std::find(rest.begin(), rest.end(), 0) - rest.begin() + 1, rest.size()));
    }
    const std::size_t room = kMaxLayoutChunk - std::min(kMaxLayoutChunk, text.data.size());
    if (compressed) {
        auto inflated = inflate_up_to(rest, room);
        if (!inflated)
            fail("the PNG data's " + chunk.type + chunk.where.substr(6) +
                 " holds no valid zlib stream");
        text.data.insert(text.data.end(), inflated->bytes.begin(), inflated->bytes.end());
        text.whole = inflated->whole;
    } else {
        text.data.insert(text.data.end(), rest.begin(),
                         rest.begin() + static_cast<std::ptrdiff_t>(std::min(room, rest.size())));
        text.whole = rest.size() <= room;
    }
    return text;
}

// The layout record a text chunk may be.
void take_text(Walked& walked, const Chunk& chunk) {
    const std::span<const unsigned char> data = chunk.data;
    const std::string_view keyword(reinterpret_cast<const char*>(data.data()),
                                   std::find(data.begin(), data.end(), 0) - data.begin());
    if (!layout_keyword(keyword))
        return;
    const Text text = text_of(chunk);
    const auto record = layout_of_text(text.data, text.whole);
    if (record && walked.layout && *walked.layout != *record)
        fail("the picture has two layout records that differ");
    if (record)
        walked.layout = record;
}

bool critical_known(const std::string& type) {
    return type == "IHDR" || type == "PLTE" || type == "IDAT" || type == "IEND";
}

// Whether stb is handed a chunk as it is: those it reads but the image
// data, which goes as one chunk, and a tRNS with an alpha channel or of a
// colour outside the bit depth, which is passed over.
bool handed_on(const std::string& type, const Header& header, std::span<const unsigned char> data) {
    if (type == "tRNS")
        return header.colour_type == 3 ||
               ((header.colour_type == 0 || header.colour_type == 2) && key_in_depth(header, data));
    return critical_known(type) && type != "IDAT";
}

// The faults of a chunk in its place that stb does not refuse itself.
void check_place(const Walked& walked, const Chunk& chunk, Seen& seen) {
    const std::string& type = chunk.type;
    const Header& header = walked.header;
    seen.idat_ended = seen.idat_ended || (seen.idat && type != "IDAT");
    if ((type == "PLTE" && seen.palette) || (type == "tRNS" && seen.transparency))
        fail("the PNG data has a second " + type + chunk.where);
    if (type == "PLTE" && (header.colour_type == 0 || header.colour_type == 4))
        fail("the PNG data has a PLTE" + chunk.where + " in a grey picture, which PNG forbids");
    if (type == "IEND" && !chunk.data.empty())
        fail("the PNG data's IEND" + chunk.where + " carries " +
             counted(chunk.data.size(), "byte") + "; expected none");
    if (type == "acTL" || type == "fcTL")
        fail("the picture is animated (its " + type + chunk.where +
             "): save one image of it as a PNG picture");
    if (type == "IDAT" && seen.idat_ended)
        fail("the PNG data's IDAT chunks are not one run: the IDAT" + chunk.where +
             " follows other chunks");
    if (type == "tRNS" && walked.entries > 0 && chunk.data.size() > walked.entries)
        fail("the PNG data's tRNS" + chunk.where + " holds " + counted(chunk.data.size(), "byte") +
             "; expected at most one to each of the " + std::to_string(walked.entries) +
             " palette entries");
}

// What a chunk tells, by its type; the chunks stb reads go on to its file.
// stb checks their order and their lengths itself, but not these.
void take_chunk(Walked& walked, const Chunk& chunk, Seen& seen) {
    const std::string& type = chunk.type;
    const Header& header = walked.header;
    const bool palette = header.colour_type == 3;
    check_place(walked, chunk, seen);
    seen.palette = seen.palette || type == "PLTE";
    seen.transparency = seen.transparency || type == "tRNS";
    seen.idat = seen.idat || type == "IDAT";
    if (type == "PLTE" && palette && !chunk.data.empty() && chunk.data.size() % 3 == 0 &&
        chunk.data.size() <= std::size_t{256} * 3) {
        append_chunk(walked.file, type, filled_palette(chunk.data, walked));
        return;
    }
    if (type == "IDAT" && walked.image_data.size() + chunk.data.size() > image_data_limit(header))
        fail("the PNG image data is larger than a picture of " + form_text(header) +
             " can need: more than " + std::to_string(image_data_limit(header)) +
             " bytes by the IDAT" + chunk.where);
    if (type == "IDAT" && walked.image_data.empty()) {
        walked.idat_at = walked.file.size();
        // All the data the file can still hold, and the room stb reads past
        // it, so that the data is never moved as it grows.
        walked.image_data.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
                                      image_data_limit(header), chunk.rest)) +
                                  kLookahead);
    }
    if (type == "IDAT")
        walked.image_data.insert(walked.image_data.end(), chunk.data.begin(), chunk.data.end());
    if (type == "tEXt" || type == "zTXt" || type == "iTXt")
        take_text(walked, chunk);
    if (type[0] >= 'A' && type[0] <= 'Z' && !critical_known(type))
        fail("the PNG data has a critical chunk '" + type + "'" + chunk.where.substr(6) +
             " that PNG does not define");
    if (handed_on(type, header, chunk.data))
        append_chunk(walked.file, type, chunk.data);
}

// Walks the chunks after IHDR up to IEND, checking each, into `walked`.
void walk_chunks(std::span<const unsigned char> file, Walked& walked) {
    walked.file.assign(file.begin(), file.begin() + kSignature.size());
    Seen seen;
    for (std::size_t at = kSignature.size();;) {
        const Chunk sound = chunk_at(file, at, walked.header);
        take_chunk(walked, sound, seen);
        if (sound.type == "IEND")
            break;
        at += kChunkOverhead + sound.data.size();
    }
    if (!seen.idat)
        fail("the PNG data has no image data: no IDAT chunk before IEND");
    if (walked.image_data.empty())
        fail("the PNG image data is empty: its IDAT chunks hold no bytes");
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

std::optional<Inflated> inflate_up_to(std::span<const unsigned char> stream, std::size_t limit) {
    // stb stops short of a run that would pass the buffer's end, and a run
    // is at most a stored block of 65535 bytes: a buffer that much larger
    // than the limit holds the first `limit` bytes of any longer text.
    constexpr std::size_t kLongestRun = 65535;
    Bytes out(limit + kLongestRun + 1);
    const auto [got, reason] = with_reason([&] {
        return stbi_zlib_decode_buffer(
            reinterpret_cast<char*>(out.data()), static_cast<int>(out.size()),
            reinterpret_cast<const char*>(stream.data()), static_cast<int>(stream.size()));
    });
    if (got < 0 && reason != "output buffer limit")
        return std::nullopt;
    const std::size_t size = got < 0 ? out.size() : static_cast<std::size_t>(got);
    out.resize(std::min(size, limit));
    return Inflated{std::move(out), size <= limit};
}

// The image data's zlib header checked as PNG and RFC 1950 require, the
// data inflated into a buffer one byte larger than the header declares, so
// that more is refused, and its Adler-32 held against the bytes it gave.
// stb reads a little past the deflate data's end as it decodes, so it is
// handed the data with room of zero bytes after it: a stream cut before
// its Adler-32 then fails that check, as it should.
void check_inflated(Walked& walked) {
    const std::span<const unsigned char> stream = walked.image_data;
    walked.image_data.insert(walked.image_data.end(), kLookahead, 0);
    const std::span<const unsigned char> padded = walked.image_data;
    const std::uint64_t declared = image_data_size(walked.header);
    const std::string header_declares =
        " bytes that its header declares (" + form_text(walked.header) + ")";
    if (stream.size() < 2 || (stream[0] & 0x0F) != 8 || stream[0] >> 4 > 7 ||
        (stream[0] * 256u + stream[1]) % 31 != 0 || (stream[1] & 0x20) != 0)
        fail("the PNG image data is not a valid zlib stream (its header " +
             hex_bytes(stream.first(std::min<std::size_t>(2, stream.size()))) +
             " is not deflate with a window of at most 32 KiB, no preset "
             "dictionary and its check bits right)");
    Bytes out(static_cast<std::size_t>(declared) + 1);
    const auto [got, reason] = with_reason([&] {
        return stbi_zlib_decode_buffer(
            reinterpret_cast<char*>(out.data()), static_cast<int>(out.size()),
            reinterpret_cast<const char*>(padded.data()), static_cast<int>(padded.size()));
    });
    walked.image_data.resize(stream.size());
    if (got > static_cast<std::int64_t>(declared) || (got < 0 && reason == "output buffer limit"))
        fail("the PNG image data inflates to more than the " + std::to_string(declared) +
             header_declares);
    if (got < 0)
        fail("the PNG image data is not a valid zlib stream (" +
             reason.value_or("its deflate data is not valid") + ")");
    if (got < static_cast<std::int64_t>(declared))
        fail("the PNG image data inflates to " + counted(static_cast<std::uint64_t>(got), "byte") +
             ", fewer than the " + std::to_string(declared) + header_declares);
    if (stream.size() < 6 ||
        !check_matches(adler32(std::span(out).first(static_cast<std::size_t>(declared))),
                       big_endian_32(stream.data() + stream.size() - 4)))
        fail("the PNG image data is corrupt: it fails its Adler-32 check, or ends before it");
}

// The picture that stb decodes of the walked file, a pixel of the colour of
// the entries that fill up the palette refused.
Picture decode_walked(Walked walked) {
    const Header& header = walked.header;
    const auto idat_at = walked.file.begin() + static_cast<std::ptrdiff_t>(walked.idat_at);
    Bytes made(walked.file.begin(), idat_at);
    append_chunk(made, "IDAT", walked.image_data);
    Bytes().swap(walked.image_data);
    made.insert(made.end(), idat_at, walked.file.end());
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
    if (!rgba && reason == "outofmem")
        throw std::bad_alloc();
    if (!rgba)
        fail("the PNG data is not valid (" + reason.value_or("stb cannot decode it") + ")");
    const std::size_t entries = walked.entries;
    const unsigned char past_blue = walked.past_blue;
    Picture picture{header.width, header.height, {}, walked.layout};
    picture.pixels.resize(std::size_t{header.width} * header.height * kChannels);
    for (std::size_t i = 0; i < std::size_t{header.width} * header.height; ++i) {
        const unsigned char* pixel = rgba.get() + 4 * i;
        if (header.colour_type == 3 && pixel[2] == past_blue && pixel[1] == 0 && pixel[3] == 0xFF &&
            pixel[0] >= entries)
            fail("the PNG image data uses palette entry " + std::to_string(pixel[0]) +
                 " at pixel (" + std::to_string(i % header.width) + ", " +
                 std::to_string(i / header.width) + "), but the PLTE chunk has only " +
                 std::to_string(entries) + " entries");
        picture.pixels[kChannels * i] = grey_of(pixel[0], pixel[1], pixel[2]);
        picture.pixels[kChannels * i + 1] = pixel[3];
    }
    return picture;
}

// The picture of a file's bytes; `done` lets go of them once they are
// walked, so that they are not held beside what stb is handed.
template <typename Done>
Picture decode(std::span<const unsigned char> file, Done&& done) {
    Walked walked;
    walked.header = read_header(file.first(std::min(file.size(), kPngHeaderSize)));
    walk_chunks(file, walked);
    done();
    check_inflated(walked);
    return decode_walked(std::move(walked));
}

}  // namespace

Picture decode_png(std::span<const unsigned char> file) {
    return decode(file, [] {});
}

Picture read_png(std::FILE* in) {
    // The header first, then the rest no further than its picture can need.
    Bytes file;
    int error = read_up_to(in, kPngHeaderSize, file);
    if (error == 0)
        error = read_up_to(in, file_limit(read_header(file)), file);
    if (error != 0)
        fail(system_reason(error, "read error"));
    return decode(file, [&] { Bytes().swap(file); });
}

std::vector<unsigned char> encode_png(const Picture& picture) {
    std::pmr::monotonic_buffer_resource arena;
    encoder_arena = &arena;
    struct Release {
        ~Release() { encoder_arena = nullptr; }
    } release;
    {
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
        return file;
    }
}

}  // namespace cvinspect

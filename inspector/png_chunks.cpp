// SPDX-License-Identifier: MIT
#include "png.hpp"

#include <algorithm>
#include <cstring>

#include "console.hpp"

namespace cvinspect {

namespace chunks {

namespace {

// Room beyond the image data for the chunks that editors add (text, colour
// profiles, a thumbnail): read and checked, never handed to stb.
constexpr std::uint64_t kRoomForOtherChunks = std::uint64_t{8} << 20;
constexpr std::size_t kChunkOverhead = 12;  // length, type and CRC

}  // namespace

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
std::variant<Text, PngProblem> text_of(const Chunk& chunk) {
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
            rest = rest.subspan(
                std::min<std::size_t>(std::find(rest.begin(), rest.end(), 0) - rest.begin() + 1,
                                      rest.size()));
    }
    const std::size_t room = kMaxLayoutChunk - std::min(kMaxLayoutChunk, text.data.size());
    if (compressed) {
        auto inflated = inflate_up_to(rest, room);
        if (!inflated)
            return PngProblem{"the PNG data's " + chunk.type + chunk.where.substr(6) +
                              " holds no valid zlib stream"};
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
std::optional<PngProblem> take_text(Walked& walked, const Chunk& chunk) {
    const std::span<const unsigned char> data = chunk.data;
    const std::string_view keyword(reinterpret_cast<const char*>(data.data()),
                                   std::find(data.begin(), data.end(), 0) - data.begin());
    if (!layout_keyword(keyword))
        return std::nullopt;
    auto text = text_of(chunk);
    if (auto* problem = std::get_if<PngProblem>(&text))
        return std::move(*problem);
    const Text& found = std::get<Text>(text);
    const auto record = layout_of_text(found.data, found.whole);
    if (record && std::holds_alternative<std::string>(*record))
        return PngProblem{std::get<std::string>(*record)};
    if (record && walked.layout && *walked.layout != std::get<LayoutRecord>(*record))
        return PngProblem{"the picture has two layout records that differ"};
    if (record)
        walked.layout = std::get<LayoutRecord>(*record);
    return std::nullopt;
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

// What a chunk tells, by its type; the chunks stb reads go on to its file.
// stb checks their order and their lengths itself, but not these.
std::optional<PngProblem> take_chunk(Walked& walked, const Chunk& chunk, Seen& seen) {
    const std::string& type = chunk.type;
    const Header& header = walked.header;
    const bool palette = header.colour_type == 3;
    seen.idat_ended = seen.idat_ended || (seen.idat && type != "IDAT");
    if ((type == "PLTE" && seen.palette) || (type == "tRNS" && seen.transparency))
        return PngProblem{"the PNG data has a second " + type + chunk.where};
    if (type == "IDAT" && seen.idat_ended)
        return PngProblem{"the PNG data's IDAT chunks are not one run: the IDAT" + chunk.where +
                          " follows other chunks"};
    if (type == "tRNS" && walked.entries > 0 && chunk.data.size() > walked.entries)
        return PngProblem{"the PNG data's tRNS" + chunk.where + " holds " +
                          counted(chunk.data.size(), "byte") +
                          "; expected at most one to each of the " +
                          std::to_string(walked.entries) + " palette entries"};
    seen.palette = seen.palette || type == "PLTE";
    seen.transparency = seen.transparency || type == "tRNS";
    seen.idat = seen.idat || type == "IDAT";
    if (type == "PLTE" && palette && !chunk.data.empty() && chunk.data.size() % 3 == 0 &&
        chunk.data.size() <= std::size_t{256} * 3) {
        append_chunk(walked.file, type, filled_palette(chunk.data, walked));
        return std::nullopt;
    }
    if (type == "IDAT" && walked.image_data.size() + chunk.data.size() > image_data_limit(header))
        return PngProblem{"the PNG image data is larger than a picture of " + form_text(header) +
                          " can need: more than " + std::to_string(image_data_limit(header)) +
                          " bytes by the IDAT" + chunk.where};
    if (type == "IDAT" && walked.image_data.empty())
        walked.idat_at = walked.file.size();
    if (type == "IDAT")
        walked.image_data.insert(walked.image_data.end(), chunk.data.begin(), chunk.data.end());
    if (type == "tEXt" || type == "zTXt" || type == "iTXt")
        return take_text(walked, chunk);
    if (type[0] >= 'A' && type[0] <= 'Z' && !critical_known(type))
        return PngProblem{"the PNG data has a critical chunk '" + type + "'" +
                          chunk.where.substr(6) + " that PNG does not define"};
    if (handed_on(type, header, chunk.data))
        append_chunk(walked.file, type, chunk.data);
    return std::nullopt;
}

std::optional<PngProblem> walk_chunks(std::span<const unsigned char> file, Walked& walked) {
    walked.file.assign(file.begin(), file.begin() + kSignature.size());
    Seen seen;
    for (std::size_t at = kSignature.size();;) {
        auto chunk = chunk_at(file, at, walked.header);
        if (auto* problem = std::get_if<PngProblem>(&chunk))
            return std::move(*problem);
        const Chunk& sound = std::get<Chunk>(chunk);
        if (auto problem = take_chunk(walked, sound, seen))
            return problem;
        if (sound.type == "IEND")
            break;
        at += kChunkOverhead + sound.data.size();
    }
    if (!seen.idat)
        return PngProblem{"the PNG data has no image data: no IDAT chunk before IEND"};
    if (walked.image_data.empty())
        return PngProblem{"the PNG image data is empty: its IDAT chunks hold no bytes"};
    return std::nullopt;
}

}  // namespace chunks

}  // namespace cvinspect

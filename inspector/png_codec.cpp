// SPDX-License-Identifier: MIT
#include "png_codec.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

#include "png_stb.hpp"
#include "streams.hpp"
#include "text_format.hpp"

namespace cvinspect {

namespace {

// Reads a PNG stream into a picture of grey and alpha, and writes such a picture back as PNG.
// ChunkReader checks each chunk's frame, place and CRC and gathers what decoding needs into
// PngParts; decode_parts then inflates the image data and checks its length, Adler-32 and filter
// types, and to_picture unfilters each pass and converts its samples. Later steps index memory on
// the strength of earlier checks, so their order matters. Limits worked out from the header bound
// what is allocated for image data. Bad input comes back as a PngProblem with a reason, while
// encode_png reports failure by an empty vector.
constexpr std::array<unsigned char, kPngSignatureSize> kSignature = {0x89, 'P',  'N',  'G',
                                                                     '\r', '\n', 0x1A, '\n'};
constexpr std::string_view kExpectedSignature =
    "(expected a file that starts with the PNG signature, 89 50 4E 47 0D 0A 1A 0A)";
constexpr std::size_t kChunkOverhead = 12;  // length, type and CRC
// PNG keeps chunk lengths below 2^31, so a length field with its top bit set is refused as
// corrupt.
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFFu;
constexpr std::size_t kMaxPaletteEntries = 256;
constexpr std::size_t kPaletteEntrySize = 3;
// Room beyond the image data for the chunks that editors add (text, colour
// profiles, a thumbnail): read and checked, never held.
constexpr std::uint64_t kRoomForOtherChunks = std::uint64_t{8} << 20;
constexpr std::uint64_t kImageDataSlack = std::uint64_t{64} << 10;

// Each byte is widened to 32 unsigned bits before its shift. As a plain int, a first byte of 0x80
// or more shifted by 24 would run into the sign bit.
std::uint32_t big_endian_32(const unsigned char* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

void store_big_endian_32(unsigned char* bytes, std::uint32_t value) {
    // The shifts run 24, 16, 8, 0, so the highest byte is stored first on a machine of either byte
    // order.
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>((value >> (24 - 8 * i)) & 0xFFu);
}

// One entry for each value of a byte: the remainder after its eight bits are shifted out, lowest
// bit first, with the polynomial in its reflected form. For n = 128, seven shifts bring the bit
// down to 1 and the eighth gives 0xEDB88320.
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

std::uint32_t adler32(std::span<const unsigned char> bytes) {
    constexpr std::uint32_t kModulus = 65521;
    // The worst case is all bytes 255 with both sums at 65520 to begin with: after 5552 bytes b is
    // at most 4294690200, just below 2^32. A longer run could wrap and give a wrong checksum.
    constexpr std::size_t kRun = 5552;  // the most bytes before the sums can pass 32 bits
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::size_t at = 0; at < bytes.size(); at += kRun) {
        // The last run is cut to the bytes that are left. Empty input skips the loop and gives 1,
        // the Adler-32 of no data.
        for (const unsigned char byte : bytes.subspan(at, std::min(kRun, bytes.size() - at))) {
            a += byte;
            b += a;
        }
        a %= kModulus;
        b %= kModulus;
    }
    return (b << 16) | a;
}

// The samples of a pixel for a PNG colour type (grey, RGB, a palette index,
// grey and alpha, RGBA).
unsigned channels_of(unsigned colour_type) {
    switch (colour_type) {
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    // Grey (0) and palette (3) pixels have one sample. Colour types that PNG lacks land here too,
    // but bits_per_pixel gives 0 for them and read_png_header refuses them on that.
    default:
        return 1;
    }
}

// The bits a pixel takes for the PNG colour type and bit depth, or 0 where
// PNG allows no such pair.
unsigned bits_per_pixel(unsigned colour_type, unsigned bit_depth) {
    const auto depth_in = [&](std::initializer_list<unsigned> depths) {
        return std::find(depths.begin(), depths.end(), bit_depth) != depths.end();
    };
    const bool allowed = colour_type == 0   ? depth_in({1, 2, 4, 8, 16})
                         : colour_type == 3 ? depth_in({1, 2, 4, 8})
                         : colour_type == 2 || colour_type == 4 || colour_type == 6
                             ? depth_in({8, 16})
                             : false;
    // RGBA at 16 bits gives 4 * 16 = 64 and a palette index at 2 bits gives 2. An allowed pair
    // never gives 0, so 0 can stand for a pair that is not allowed.
    return allowed ? channels_of(colour_type) * bit_depth : 0;
}

// Whether the chunk's type and data `typed` have the CRC `stored`, or the
// data the Adler-32 stored. A fuzzing build takes every check as passed, so
// that mutated inputs reach the decoder instead of stopping here.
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

// The picture's form, as the reasons about its image data name it.
std::string form_text(const PngHeader& header) {
    return dimensions(header.width, header.height) + " pixels, colour type " +
           std::to_string(header.colour_type) + ", bit depth " + std::to_string(header.bit_depth) +
           (header.interlaced ? ", interlaced" : "");
}

// The kind of picture that a file of another format is, by its first bytes.
std::optional<std::string_view> other_format(std::span<const unsigned char> start) {
    const auto starts_with = [&](std::string_view magic, std::size_t at = 0) {
        // The length is checked first, since `start` may hold fewer bytes than the magic needs.
        // The characters are compared as unsigned char, because 0xFF in a signed char is -1 and
        // would never equal the byte 255.
        return start.size() >= at + magic.size() &&
               std::equal(
                   magic.begin(), magic.end(), start.begin() + static_cast<long>(at),
                   [](char m, unsigned char b) { return static_cast<unsigned char>(m) == b; });
    };
    if (starts_with("\xFF\xD8\xFF"))
        return "JPEG";
    if (starts_with("GIF87a") || starts_with("GIF89a"))
        return "GIF";
    // RIFF is a container for other kinds of data too, so the form type at byte 8, after the four
    // bytes of size, has to match as well.
    if (starts_with("RIFF") && starts_with("WEBP", 8))
        return "WebP";
    // "BM", the file's size, then two reserved words of zero.
    if (starts_with("BM") && starts_with(std::string_view("\0\0\0\0", 4), 6))
        return "BMP";
    return std::nullopt;
}

// ---- reading the chunks ----------------------------------------------------

// The stream a file is read from, and the reason of its first failed read.
class Source {
public:
    explicit Source(std::FILE* in) : in_(in) {}
    // Up to `count` bytes; fewer only at the end of the data or on a read error.
    std::size_t read(unsigned char* into, std::size_t count) {
        // Cleared so that a value left by an earlier call is not reported as the reason. Where
        // fread fails without setting errno, EIO stands in for it.
        errno = 0;
        const std::size_t got = count == 0 ? 0 : std::fread(into, 1, count, in_);
        // A short read is a failure only if the stream's error flag is set; otherwise the data has
        // simply ended. The first reason is kept, so a later read cannot replace it.
        if (got < count && std::ferror(in_) && !failure_)
            failure_ = std::strerror(errno != 0 ? errno : EIO);
        return got;
    }
    const std::optional<std::string>& failure() const { return failure_; }

private:
    std::FILE* in_;
    std::optional<std::string> failure_;
};

// What decoding needs of a file's chunks.
struct PngParts {
    PngHeader header;
    std::vector<std::array<unsigned char, 4>> palette;        // RGBA, alpha from tRNS
    // Held at the file's own bit depth, as tRNS gives it. PixelReader scales it to match the
    // samples before it compares.
    std::optional<std::array<std::uint16_t, 3>> transparent;  // grey, or R G B
    std::vector<unsigned char> image_data;  // the IDAT chunks' data, then kInflatePadding zeros
    // The length without the padding. Code that needs the compressed stream has to use this and
    // not image_data.size().
    std::size_t image_data_length = 0;
    std::optional<LayoutRecord> layout;
};

// A file being read, chunk by chunk.
class ChunkReader {
public:
    // Keeps a reference, so the source must outlive the reader.
    explicit ChunkReader(Source& source) : source_(source) {}

    // Reads the header, then chunks until next_chunk sets `ended` at IEND, and moves the gathered
    // parts out. The reader is left emptied, so it serves for one call. Bytes after IEND are not
    // read.
    std::variant<PngParts, PngProblem> read() {
        std::array<unsigned char, kPngHeaderSize> start{};
        const std::size_t got = take(start.data(), start.size());
        // A failed read is told before the header is looked at; otherwise a device error would be
        // reported as a file that is cut short or not a PNG.
        if (got < start.size() && source_.failure())
            return PngProblem{*source_.failure()};
        auto header = read_png_header({start.data(), got});
        if (auto* problem = std::get_if<PngProblem>(&header))
            return std::move(*problem);
        parts_.header = std::get<PngHeader>(header);
        for (bool ended = false; !ended;)
            if (auto problem = next_chunk(ended))
                return std::move(*problem);
        // These two checks can only be made at the end: an IDAT chunk of length zero is allowed by
        // itself, as long as some other one holds data.
        if (!seen_idat_)
            return PngProblem{"the PNG data has no image data: no IDAT chunk before IEND"};
        if (parts_.image_data_length == 0)
            return PngProblem{"the PNG image data is empty: its IDAT chunks hold no bytes"};
        // grow_image_data has left room for the padding, so this adds the zeros without moving the
        // data.
        parts_.image_data.resize(parts_.image_data_length + stb::kInflatePadding, 0);
        return std::move(parts_);
    }

private:
    struct Chunk {
        std::uint64_t start = 0;  // of its length field
        std::uint32_t length = 0;
        std::string type;
    };

    // Every read of the file goes through here, which keeps offset_ equal to the position in the
    // data. Offsets in the reasons and the file limit both depend on that.
    std::size_t take(unsigned char* into, std::size_t count) {
        const std::size_t got = source_.read(into, count);
        offset_ += got;
        return got;
    }

    // The reason for a chunk that ends before its CRC does.
    PngProblem cut_short(const Chunk& chunk) const {
        if (source_.failure())
            return PngProblem{*source_.failure()};
        // With fewer than 12 bytes taken the chunk may not even have its length read, so no claim
        // is quoted. A chunk of length 0 that is cut short always ends here, so the reason below
        // is given only for chunks that claim data. For a chunk at byte 100, data ending at byte
        // 111 gives this reason and data ending at byte 112 the next one.
        if (offset_ - chunk.start < kChunkOverhead)
            return PngProblem{"the PNG data is cut short" + at_byte(offset_) +
                              "; expected chunks up to IEND"};
        return PngProblem{"the PNG data is cut short" + at_byte(offset_) + "; its chunk" +
                          at_byte(chunk.start) + " claims " + counted(chunk.length, "byte")};
    }

    // Takes one chunk in a fixed order: length and type, the checks that need only those, the
    // data, then the CRC. Refusing on length and place first means that nothing is allocated for a
    // chunk that cannot be accepted. Palette, transparency and text take effect only in use_chunk,
    // after the CRC has matched.
    std::optional<PngProblem> next_chunk(bool& ended) {
        Chunk chunk;
        chunk.start = offset_;
        std::array<unsigned char, 8> head{};
        if (take(head.data(), head.size()) < head.size())
            return cut_short(chunk);
        chunk.length = big_endian_32(head.data());
        chunk.type.assign(head.begin() + 4, head.end());
        if (auto problem = framing_problem(chunk))
            return problem;
        if (auto problem = placement_problem(chunk))
            return problem;
        // The CRC covers the type and the data but not the length, so it starts from the last four
        // bytes of `head`; take_data carries it on over the data.
        std::uint32_t crc = crc32({head.data() + 4, 4});
        std::vector<unsigned char> kept;
        if (auto problem = take_data(chunk, crc, kept))
            return problem;
        std::array<unsigned char, 4> stored{};
        if (take(stored.data(), stored.size()) < stored.size())
            return cut_short(chunk);
        if (!check_matches(crc, big_endian_32(stored.data())))
            return PngProblem{"the PNG data is corrupt: the chunk" + at_byte(chunk.start) +
                              " fails its CRC check"};
        // Set after the CRC check, so an IEND that fails it is refused and does not end the file.
        ended = chunk.type == "IEND";
        return use_chunk(chunk, kept);
    }

    // A length and a type that PNG allows, within the file's limit.
    std::optional<PngProblem> framing_problem(const Chunk& chunk) const {
        if (chunk.length > kMaxChunkLength)
            return PngProblem{"the PNG data is corrupt: the chunk" + at_byte(chunk.start) +
                              " claims " + std::to_string(chunk.length) +
                              " bytes, more than a chunk can hold"};
        const std::uint64_t limit = png_file_limit(parts_.header);
        // Counts where the chunk would end by its own claim, before any of its data is read. The
        // sum is made in 64 bits, so a large claimed length cannot wrap round and pass.
        if (chunk.start + kChunkOverhead + chunk.length > limit)
            return PngProblem{"the file is larger than a PNG picture of " +
                              dimensions(parts_.header.width, parts_.header.height) +
                              " pixels can be (at most " + std::to_string(limit) + " bytes)"};
        const auto letter = [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        };
        if (!std::all_of(chunk.type.begin(), chunk.type.end(), letter))
            return PngProblem{"the PNG data is corrupt: the chunk" + at_byte(chunk.start) +
                              " has no chunk type of four letters"};
        return std::nullopt;
    }

    // The chunk's kind where it stands: its order, count and length.
    std::optional<PngProblem> placement_problem(const Chunk& chunk) {
        // The reason's tail, such as " chunk at byte 33", which is where the first chunk after
        // IHDR starts.
        const std::string where = " chunk" + at_byte(chunk.start);
        // In PNG a capital first letter marks a chunk that a decoder must understand. An unknown
        // one is refused below, while an unknown one with a small first letter is read, checked
        // and passed over.
        const bool critical = chunk.type[0] >= 'A' && chunk.type[0] <= 'Z';
        // The first other chunk after an IDAT closes the run, so IDAT, tEXt, IDAT is refused at
        // the second IDAT.
        if (chunk.type != "IDAT" && seen_idat_)
            idat_ended_ = true;
        if (chunk.type == "IHDR")
            return PngProblem{"the PNG data has a second IHDR" + where};
        if (chunk.type == "PLTE")
            return palette_problem(chunk, where);
        if (chunk.type == "tRNS")
            return transparency_problem(chunk, where);
        if (chunk.type == "IDAT")
            return image_data_problem(chunk, where);
        if (critical && chunk.type != "IEND")
            return PngProblem{"the PNG data has a critical chunk '" + chunk.type + "'" +
                              at_byte(chunk.start) + " that PNG does not define"};
        return std::nullopt;
    }

    std::optional<PngProblem> palette_problem(const Chunk& chunk, const std::string& where) {
        if (seen_palette_)
            return PngProblem{"the PNG data has a second PLTE" + where};
        if (seen_idat_)
            return PngProblem{"the PNG data's PLTE" + where + " comes after the image data"};
        // The upper bound is 256 entries of 3 bytes, 768 in all. A length of 0 is tested by
        // itself, since it is a multiple of 3 too.
        if (chunk.length == 0 || chunk.length % kPaletteEntrySize != 0 ||
            chunk.length > kMaxPaletteEntries * kPaletteEntrySize)
            return PngProblem{"the PNG data's PLTE" + where + " holds " +
                              counted(chunk.length, "byte") +
                              "; expected 3 to 768, a multiple of 3"};
        seen_palette_ = true;
        return std::nullopt;
    }

    std::optional<PngProblem> transparency_problem(const Chunk& chunk, const std::string& where) {
        const unsigned type = parts_.header.colour_type;
        if (seen_transparency_)
            return PngProblem{"the PNG data has a second tRNS" + where};
        if (seen_idat_)
            return PngProblem{"the PNG data's tRNS" + where + " comes after the image data"};
        // The order matters beyond the format's rule: the alpha bytes are written into palette
        // entries, which have to exist by then.
        if (type == 3 && !seen_palette_)
            return PngProblem{"the PNG data's tRNS" + where + " comes before its PLTE chunk"};
        seen_transparency_ = true;
        // The PLTE chunk has already been through use_chunk, so this is the number of entries it
        // gave. A palette picture may have fewer alpha bytes than entries: with 4 entries and 3
        // bytes, the last entry stays opaque.
        const std::size_t entries = parts_.palette.size();
        const bool fits = type == 0   ? chunk.length == 2
                          : type == 2 ? chunk.length == 6
                          : type == 3 ? chunk.length <= entries
                                      : true;  // with an alpha channel: passed over
        if (!fits)
            return PngProblem{"the PNG data's tRNS" + where + " holds " +
                              counted(chunk.length, "byte") + "; expected " +
                              (type == 0   ? std::string("2")
                               : type == 2 ? std::string("6")
                                           : "at most one to each of the " +
                                                 std::to_string(entries) + " palette entries")};
        return std::nullopt;
    }

    std::optional<PngProblem> image_data_problem(const Chunk& chunk, const std::string& where) {
        if (idat_ended_)
            return PngProblem{"the PNG data's IDAT chunks are not one run: the IDAT" + where +
                              " follows other chunks"};
        if (parts_.header.colour_type == 3 && !seen_palette_)
            return PngProblem{"the PNG data has no PLTE chunk before its image data" +
                              at_byte(chunk.start) + "; a palette picture needs one"};
        seen_idat_ = true;
        // Checked against the sum of all IDAT data so far and before the new data is read, so that
        // many small chunks cannot pass a limit that one large chunk would not. It also keeps the
        // size asked of grow_image_data within its own cap.
        const std::uint64_t limit = png_image_data_limit(parts_.header);
        if (parts_.image_data_length + std::uint64_t{chunk.length} > limit)
            return PngProblem{"the PNG image data is larger than a picture of " +
                              form_text(parts_.header) + " can need: more than " +
                              std::to_string(limit) + " bytes by the IDAT" + where};
        return std::nullopt;
    }

    // Reads the chunk's data into its CRC: the image data onto what came
    // before, the first bytes of a chunk that is read into `kept`, the rest
    // passed over.
    std::optional<PngProblem> take_data(const Chunk& chunk, std::uint32_t& crc,
                                        std::vector<unsigned char>& kept) {
        if (chunk.type == "IDAT") {
            std::vector<unsigned char>& data = parts_.image_data;
            const std::size_t at = parts_.image_data_length;
            // The room is reserved first, so the resize stays within capacity and data from
            // earlier IDAT chunks is not moved again.
            grow_image_data(at + chunk.length);
            data.resize(at + chunk.length);
            const std::size_t got = take(data.data() + at, chunk.length);
            crc = crc32({data.data() + at, got}, crc);
            // Grows by what was read and not by what was claimed. A short read is refused on the
            // next line.
            parts_.image_data_length += got;
            return got < chunk.length ? std::optional(cut_short(chunk)) : std::nullopt;
        }
        const std::size_t keep = kept_length(chunk);
        std::size_t left = chunk.length;
        // Reads in pieces of at most 16384 bytes: a chunk of 40000 comes as 16384, 16384 and 7232.
        // All of it goes into the CRC, though only the first `keep` bytes are held. An empty chunk
        // skips the loop and keeps the CRC of its type.
        while (left > 0) {
            const std::size_t want = std::min(left, piece_.size());
            const std::size_t got = take(piece_.data(), want);
            crc = crc32({piece_.data(), got}, crc);
            // Once `kept` has reached `keep`, this is 0 and the rest of the chunk is only checked.
            const std::size_t more = std::min(got, keep - kept.size());
            kept.insert(kept.end(), piece_.begin(), piece_.begin() + static_cast<long>(more));
            if (got < want)
                return cut_short(chunk);
            left -= got;
        }
        return std::nullopt;
    }

    // How much of a chunk that is not image data is held: all of the palette
    // and of the transparency that applies, and of a text chunk as much as
    // our record's can be and one byte more.
    std::size_t kept_length(const Chunk& chunk) const {
        if (chunk.type == "PLTE")
            return chunk.length;
        // A picture with an alpha channel takes its opacity from there, so tRNS data is not held
        // for it and use_transparency has nothing to do.
        if (chunk.type == "tRNS")
            return parts_.header.colour_type == 4 || parts_.header.colour_type == 6 ? 0
                                                                                    : chunk.length;
        if (chunk.type == "tEXt")
            return std::min<std::size_t>(chunk.length, kMaxLayoutChunk);
        return 0;
    }

    // Room for the image data to come, grown by half at a time up to its limit.
    void grow_image_data(std::size_t needed) {
        std::vector<unsigned char>& data = parts_.image_data;
        // The padding is counted from the start, so that the zeros which read() adds at the end
        // need no new block.
        if (needed + stb::kInflatePadding <= data.capacity())
            return;
        const std::size_t most =
            static_cast<std::size_t>(png_image_data_limit(parts_.header)) + stb::kInflatePadding;
        // Growing by half keeps a file of many small IDAT chunks from copying all its data at each
        // one. With 100000 bytes of capacity and 100010 needed, 150000 are reserved, unless the
        // picture's limit is lower. The cap is never below what is needed, because
        // image_data_problem has already checked the total.
        data.reserve(std::min(
            most, std::max(needed + stb::kInflatePadding, data.capacity() + data.capacity() / 2)));
    }

    // What a chunk that was read whole tells.
    std::optional<PngProblem> use_chunk(const Chunk& chunk,
                                        const std::vector<unsigned char>& kept) {
        if (chunk.type == "PLTE") {
            // Entries start opaque; a tRNS chunk may lower their alpha later. The length is a
            // multiple of 3 by palette_problem, so no bytes are left over.
            for (std::size_t at = 0; at + kPaletteEntrySize <= kept.size(); at += kPaletteEntrySize)
                parts_.palette.push_back({kept[at], kept[at + 1], kept[at + 2], 0xFF});
        } else if (chunk.type == "tRNS") {
            use_transparency(kept);
        } else if (chunk.type == "tEXt") {
            return use_text(kept, chunk.length);
        }
        return std::nullopt;
    }

    void use_transparency(const std::vector<unsigned char>& kept) {
        const unsigned type = parts_.header.colour_type;
        if (type == 3) {
            // In bounds because transparency_problem has refused more alpha bytes than palette
            // entries.
            for (std::size_t i = 0; i < kept.size(); ++i)
                parts_.palette[i][3] = kept[i];
        } else if (type == 0 || type == 2) {
            std::array<std::uint16_t, 3> key{};
            // Pairs of bytes, high byte first: 01 2C gives 300. Grey fills only key[0] and RGB all
            // three, as the length was checked to be 2 or 6.
            for (std::size_t i = 0; i + 1 < kept.size(); i += 2)
                key[i / 2] = static_cast<std::uint16_t>((kept[i] << 8) | kept[i + 1]);
            parts_.transparent = key;
        }
    }

    // Our layout record, where the text chunk is one; a second one is
    // refused unless it says the same.
    std::optional<PngProblem> use_text(const std::vector<unsigned char>& kept,
                                       std::uint32_t length) {
        // The second argument tells whether the whole chunk was kept; it is false for a text chunk
        // longer than kept_length allows.
        auto record = layout_of_text(kept, kept.size() == length);
        // Text that is not a layout record is no error and is ignored. Text that is one but cannot
        // be used gives a string with the reason.
        if (!record)
            return std::nullopt;
        if (auto* problem = std::get_if<std::string>(&*record))
            return PngProblem{std::move(*problem)};
        const LayoutRecord found = std::get<LayoutRecord>(*record);
        if (parts_.layout && *parts_.layout != found)
            return PngProblem{"the picture has two layout records that differ"};
        parts_.layout = found;
        return std::nullopt;
    }

    Source& source_;
    // Bytes taken since the start of the data, signature included.
    std::uint64_t offset_ = 0;
    PngParts parts_;
    bool seen_palette_ = false;
    bool seen_transparency_ = false;
    bool seen_idat_ = false;
    // Set by the first chunk of another type after an IDAT; no IDAT is accepted from then on.
    bool idat_ended_ = false;
    // Working space for chunks other than IDAT, reused for each piece so that long chunks need no
    // memory of their own.
    std::array<unsigned char, 16384> piece_{};
};

// ---- decoding --------------------------------------------------------------

// The geometry of each interlace pass (or of the one pass of a picture that
// is not interlaced): its size in pixels, where its first pixel stands in the
// picture and the steps between its pixels there.
struct Pass {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t x0 = 0;
    std::uint32_t y0 = 0;
    std::uint32_t dx = 1;
    std::uint32_t dy = 1;
};

std::vector<Pass> passes_of(const PngHeader& header) {
    // The one pass keeps the default origin of 0, 0 and steps of 1, so pixels land where they are
    // read and callers need no separate path.
    if (!header.interlaced)
        return {{header.width, header.height}};
    // Adam7: each pass's first pixel and steps.
    constexpr std::array<std::array<std::uint32_t, 4>, 7> kAdam7 = {{{0, 0, 8, 8},
                                                                     {4, 0, 8, 8},
                                                                     {0, 4, 4, 8},
                                                                     {2, 0, 4, 4},
                                                                     {0, 2, 2, 4},
                                                                     {1, 0, 2, 2},
                                                                     {0, 1, 1, 2}}};
    std::vector<Pass> passes;
    for (const auto& [x0, y0, dx, dy] : kAdam7) {
        const auto count = [](std::uint32_t size, std::uint32_t first, std::uint32_t step) {
            // How many of first, first + step, and so on lie below `size`, rounded up. The test
            // comes first because the subtraction is unsigned and would wrap. In a picture 5 wide,
            // pass 2 starts at 4 and has 1 column, and pass 6 starts at 1 with step 2 and has 2. A
            // picture 4 wide has no columns in pass 2.
            return size > first ? (size - first + step - 1) / step : 0;
        };
        passes.push_back(
            {count(header.width, x0, dx), count(header.height, y0, dy), x0, y0, dx, dy});
    }
    // All seven passes are returned, the empty ones too, so that an index plus 1 is the pass
    // number that filter_problem reports.
    return passes;
}

// Rows are packed and end on a whole byte: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes. The
// product is made in 64 bits, as a pixel can take 64. The filter type byte is not counted; callers
// add it.
std::uint64_t row_bytes(const PngHeader& header, std::uint32_t width) {
    return (std::uint64_t{width} * bits_per_pixel(header.colour_type, header.bit_depth) + 7) / 8;
}

// Every row's filter type is one that PNG has (0 to 4).
std::optional<PngProblem> filter_problem(const PngHeader& header,
                                         std::span<const unsigned char> data) {
    // This has to walk the rows exactly as png_image_data_size counts them. The data has that size
    // and was filled whole, so data[at] stays in bounds.
    constexpr unsigned kFilters = 5;
    std::size_t at = 0;
    const std::vector<Pass> passes = passes_of(header);
    for (std::size_t p = 0; p < passes.size(); ++p) {
        if (passes[p].width == 0)
            continue;  // an empty pass has no rows at all
        const std::size_t stride = static_cast<std::size_t>(row_bytes(header, passes[p].width)) + 1;
        for (std::uint32_t row = 0; row < passes[p].height; ++row, at += stride)
            if (data[at] >= kFilters)
                return PngProblem{
                    "the PNG image data is corrupt: row " + std::to_string(row) +
                    (header.interlaced ? " of interlace pass " + std::to_string(p + 1) : "") +
                    " has filter type " + std::to_string(data[at]) + "; PNG has 0 to 4"};
    }
    return std::nullopt;
}

// The image data inflated into `out`, which holds exactly what the header
// declares, and its Adler-32 checked.
std::optional<PngProblem> inflate_checked(const PngParts& parts, std::span<unsigned char> out) {
    // The span ends at the real data and leaves out the padding zeros, so that they cannot pass
    // for part of the stream or its checksum.
    const std::span<const unsigned char> stream(parts.image_data.data(), parts.image_data_length);
    const stb::Inflated inflated = stb::inflate(stream, out);
    const std::string declared =
        " bytes that its header declares (" + form_text(parts.header) + ")";
    switch (inflated.end) {
    case stb::InflateEnd::past_end:
        return PngProblem{"the PNG image data inflates to more than the " +
                          std::to_string(out.size()) + declared};
    case stb::InflateEnd::corrupt:
        return PngProblem{"the PNG image data is not a valid zlib stream (" + inflated.reason +
                          ")"};
    case stb::InflateEnd::whole:
        break;
    }
    // Refused before the checksum, which is worked out over the whole of `out` and would take in
    // bytes that were never written.
    if (inflated.length < out.size())
        return PngProblem{"the PNG image data inflates to " + counted(inflated.length, "byte") +
                          ", fewer than the " + std::to_string(out.size()) + declared};
    constexpr std::size_t kAdlerSize = 4;
    // The four bytes of Adler-32 stand right after the compressed data that was consumed; their
    // presence is checked before they are read below.
    if (inflated.consumed + kAdlerSize > stream.size())
        return PngProblem{"the PNG image data is cut short: its zlib stream ends without its "
                          "Adler-32 check"};
    if (!check_matches(adler32(out), big_endian_32(stream.data() + inflated.consumed)))
        return PngProblem{"the PNG image data is corrupt: it fails its Adler-32 check"};
    return std::nullopt;
}

// A pixel's grey level and opacity, by the colour rule (picture_import.hpp).
struct GreyAlpha {
    unsigned char grey = 0;
    unsigned char alpha = 0;
};

unsigned char grey_of(unsigned red, unsigned green, unsigned blue) {
    constexpr unsigned kRed = 77;
    constexpr unsigned kGreen = 150;
    constexpr unsigned kBlue = 29;
    // Weights that add up to 256 keep greys unchanged: red, green and blue all v give 256 * v >> 8
    // = v, so white stays 255 and the result fits a byte. Pure red gives 77 * 255 >> 8 = 76.
    static_assert(kRed + kGreen + kBlue == 256);
    return static_cast<unsigned char>((kRed * red + kGreen * green + kBlue * blue) >> 8);
}

// The samples that stb gives of a pass, read as PNG's colour types make them
// pixels.
class PixelReader {
public:
    // Turns the palette to grey once, so that each pixel is only a lookup. The key is made from
    // parts_, which works because parts_ is declared, and so initialised, before key_.
    explicit PixelReader(const PngParts& parts)
        : parts_(parts), sixteen_(parts.header.bit_depth == 16),
          channels_(channels_of(parts.header.colour_type)), key_(transparent_key()) {
        for (const auto& entry : parts.palette)
            palette_.push_back({grey_of(entry[0], entry[1], entry[2]), entry[3]});
    }

    // Pixel `index` of `samples` (row after row), or nothing for a palette
    // index past the palette.
    std::optional<GreyAlpha> pixel(const unsigned char* samples, std::size_t index) const {
        const std::size_t first = index * channels_;
        const auto high = [&](unsigned c) {
            // A 16-bit sample is cut to its high byte and not rounded: 0x12FF gives 0x12. Smaller
            // samples are used as they are.
            return static_cast<unsigned char>(value(samples, first + c) >> (sixteen_ ? 8 : 0));
        };
        switch (parts_.header.colour_type) {
        case 3: {
            const unsigned entry = value(samples, first);
            // The index comes from the image data, which no earlier step has compared with the
            // palette's size.
            if (entry >= palette_.size())
                return std::nullopt;
            return palette_[entry];
        }
        case 4:
            return GreyAlpha{high(0), high(1)};
        case 6:
            return GreyAlpha{grey_of(high(0), high(1), high(2)), high(3)};
        case 2:
            // The key is compared with the full samples and not with the bytes from `high`, so at
            // 16 bits two colours that differ only in their low bytes are told apart.
            return GreyAlpha{grey_of(high(0), high(1), high(2)),
                             keyed(samples, first, 3) ? kClear : kOpaque};
        default:
            return GreyAlpha{high(0), keyed(samples, first, 1) ? kClear : kOpaque};
        }
    }

    // `sample` counts samples and not bytes or pixels. Samples of 16 bits are words in the
    // machine's own byte order, copied with memcpy because the pointer is only known to point at
    // bytes.
    unsigned value(const unsigned char* samples, std::size_t sample) const {
        if (!sixteen_)
            return samples[sample];
        std::uint16_t word = 0;
        std::memcpy(&word, samples + 2 * sample, sizeof word);
        return word;
    }

    std::size_t palette_entries() const { return palette_.size(); }

private:
    static constexpr unsigned char kOpaque = 0xFF;
    static constexpr unsigned char kClear = 0x00;

    // The tRNS colour as stb's samples show it: grey of fewer than 8 bits
    // spread over 0 to 255. Nothing when no sample can be that colour.
    std::optional<std::array<unsigned, 3>> transparent_key() const {
        if (!parts_.transparent)
            return std::nullopt;
        const unsigned depth = parts_.header.bit_depth;
        // The largest sample at this depth, such as 3 for 2 bits. The factor 0xFF / top is then
        // whole for 1, 2 and 4 bits (255, 85 and 17), so a key of 2 at 2 bits becomes 170.
        const unsigned top = (1u << depth) - 1;
        std::array<unsigned, 3> key{};
        for (std::size_t c = 0; c < key.size(); ++c) {
            // For a grey picture the second and third values are 0 and always pass, so only the
            // first one decides.
            if ((*parts_.transparent)[c] > top)
                return std::nullopt;
            key[c] =
                depth < 8 ? (*parts_.transparent)[c] * (0xFFu / top) : (*parts_.transparent)[c];
        }
        return key;
    }

    bool keyed(const unsigned char* samples, std::size_t first, unsigned channels) const {
        if (!key_)
            return false;
        // A pixel is clear only if each of its samples equals the key; one that differs leaves it
        // opaque.
        for (unsigned c = 0; c < channels; ++c)
            if (value(samples, first + c) != (*key_)[c])
                return false;
        return true;
    }

    // Held by reference, so the parts must outlive the reader.
    const PngParts& parts_;
    bool sixteen_;
    unsigned channels_;
    std::optional<std::array<unsigned, 3>> key_;
    std::vector<GreyAlpha> palette_;
};

// The pixels of one pass's samples, each set in the picture where it stands.
std::optional<PngProblem> convert_pass(const PixelReader& reader, const unsigned char* samples,
                                       const Pass& pass, Picture& picture) {
    // Runs on across rows, since the samples of a pass follow each other with no filter bytes or
    // gaps between rows.
    std::size_t index = 0;  // of the pixel in the pass
    for (std::uint32_t row = 0; row < pass.height; ++row) {
        const std::size_t y = pass.y0 + static_cast<std::size_t>(row) * pass.dy;
        for (std::uint32_t column = 0; column < pass.width; ++column, ++index) {
            // In pass 2 of an interlaced picture, with x0 = 4 and dx = 8, column 1 stands at x =
            // 12.
            const std::size_t x = pass.x0 + static_cast<std::size_t>(column) * pass.dx;
            const auto pixel = reader.pixel(samples, index);
            if (!pixel)
                return PngProblem{"the PNG image data uses palette entry " +
                                  std::to_string(reader.value(samples, index)) + " at pixel (" +
                                  std::to_string(x) + ", " + std::to_string(y) +
                                  "), but the PLTE chunk has only " +
                                  std::to_string(reader.palette_entries()) + " entries"};
            unsigned char* out = &picture.pixels[(y * picture.width + x) * kChannels];
            out[0] = pixel->grey;
            out[1] = pixel->alpha;
        }
    }
    return std::nullopt;
}

PngProblem out_of_memory() {
    // The second value is true only here; problems about the file give a reason alone and leave it
    // at its default.
    return PngProblem{not_enough_memory_to("decode the picture"), true};
}

// The picture of image data inflated and checked: each pass unfiltered by
// stb and its pixels set in the picture at once, so that no more than one
// pass's samples are held beside it; the image data goes after the last.
std::variant<Picture, PngProblem> to_picture(const PngParts& parts,
                                             std::vector<unsigned char> inflated) {
    const PngHeader& header = parts.header;
    Picture picture;
    picture.width = header.width;
    picture.height = header.height;
    picture.layout = parts.layout;
    const PixelReader reader(parts);
    const std::vector<Pass> passes = passes_of(header);
    // Counted ahead so that the loop knows its last pass with pixels, which need not be the
    // seventh: a picture of 1 x 1 has pixels in the first only.
    std::size_t left = 0;  // the passes with pixels
    for (const Pass& pass : passes)
        left += pass.width != 0 && pass.height != 0 ? 1 : 0;
    std::size_t at = 0;
    for (const Pass& pass : passes) {
        if (pass.width == 0 || pass.height == 0)
            continue;
        // The pass's rows with a filter byte in front of each, the same sum that
        // png_image_data_size makes. The passes therefore line up in `inflated`, and empty ones
        // take no bytes.
        const std::size_t length = std::size_t{pass.height} *
                                   (static_cast<std::size_t>(row_bytes(header, pass.width)) + 1);
        const stb::Buffer samples =
            stb::unfilter({inflated.data() + at, length},
                          {pass.width, pass.height, channels_of(header.colour_type),
                           header.bit_depth, header.colour_type});
        // A missing buffer is reported as lack of memory, since the row lengths and filter types
        // have been checked by now.
        if (!samples)
            return out_of_memory();
        at += length;
        // The samples are a buffer of their own, so the inflated data can go as soon as the last
        // pass is unfiltered. Swapping with an empty vector frees the block, which clear() would
        // not do.
        if (--left == 0)
            std::vector<unsigned char>().swap(inflated);
        // Allocated after the first unfiltering. Without interlacing, the inflated data is already
        // freed at this point, which lowers the peak of memory.
        if (picture.pixels.empty())
            picture.pixels.resize(std::size_t{picture.width} * picture.height * kChannels);
        if (auto problem = convert_pass(reader, samples.get(), pass, picture))
            return std::move(*problem);
    }
    return picture;
}

std::variant<Picture, PngProblem> decode_parts(PngParts parts) {
    // Sized from the header alone, so data that inflates to more or to less than this is refused
    // in inflate_checked.
    std::vector<unsigned char> inflated(
        static_cast<std::size_t>(png_image_data_size(parts.header)));
    if (auto problem = inflate_checked(parts, inflated))
        return std::move(*problem);
    // Nothing after inflate_checked reads the compressed data, so it is freed before the samples
    // and the picture are allocated.
    std::vector<unsigned char>().swap(parts.image_data);  // held no longer than needed
    // Has to come before to_picture, which hands the rows to stb for unfiltering.
    if (auto problem = filter_problem(parts.header, inflated))
        return std::move(*problem);
    return to_picture(parts, std::move(inflated));
}

std::variant<Picture, PngProblem> decode_from(std::FILE* in) {
    try {
        Source source(in);
        auto parts = ChunkReader(source).read();
        if (auto* problem = std::get_if<PngProblem>(&parts))
            return std::move(*problem);
        return decode_parts(std::move(std::get<PngParts>(parts)));
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
}

std::vector<unsigned char> layout_chunk(const LayoutRecord& record) {
    const std::string data = layout_chunk_data(record);
    const auto length = static_cast<std::uint32_t>(data.size());
    // Length at 0, type at 4, data at 8, then the CRC. With 20 bytes of data the chunk has 32 and
    // its CRC starts at 28.
    std::vector<unsigned char> chunk(kChunkOverhead + data.size());
    store_big_endian_32(chunk.data(), length);
    std::memcpy(chunk.data() + 4, "tEXt", 4);
    std::memcpy(chunk.data() + 8, data.data(), data.size());
    // Worked out last, from the finished chunk: over the type and data, so from byte 4 and without
    // the length field.
    store_big_endian_32(chunk.data() + 8 + data.size(), crc32({chunk.data() + 4, 4 + data.size()}));
    return chunk;
}

}  // namespace

std::string not_enough_memory_to(std::string_view task) {
    return "not enough memory to " + std::string(task);
}

std::uint32_t crc32(std::span<const unsigned char> bytes, std::uint32_t crc) {
    // Built at the first call and shared by later ones; the language makes this initialisation
    // happen once even with several threads.
    static const std::array<std::uint32_t, 256> table = crc_table();
    // The inversions on entry and exit cancel out between calls, so crc32(b, crc32(a)) equals the
    // CRC of a followed by b. The chunk reader relies on this to check data piece by piece.
    // Starting from 0 gives the usual first value of all ones.
    crc = ~crc;
    for (unsigned char b : bytes)
        crc = table[(crc ^ b) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

std::variant<PngHeader, PngProblem> read_png_header(std::span<const unsigned char> start) {
    // The length test comes first, as std::equal would otherwise read past the end of a short
    // `start`.
    if (start.size() < kPngSignatureSize ||
        !std::equal(kSignature.begin(), kSignature.end(), start.begin())) {
        if (const auto format = other_format(start))
            return PngProblem{"a " + std::string(*format) + " picture, not a PNG one " +
                              std::string(kExpectedSignature)};
        return PngProblem{"not a PNG picture " + std::string(kExpectedSignature)};
    }
    if (start.size() < kPngHeaderSize)
        return PngProblem{"the PNG data is cut short" + at_byte(start.size()) +
                          "; expected its IHDR chunk"};
    // Offsets from here: length at 0, type at 4, width at 8, height at 12, then five single bytes
    // from 16 to 20, and the CRC at 21.
    const unsigned char* ihdr = &start[kPngSignatureSize];
    if (big_endian_32(ihdr) != 13 || std::memcmp(ihdr + 4, "IHDR", 4) != 0)
        return PngProblem{"not a PNG picture (expected an IHDR chunk of 13 bytes first)"};
    // 17 bytes are the type's 4 and the data's 13. The fields are read only after this check, so a
    // damaged header is reported as corrupt and not as an odd size or colour type.
    if (!check_matches(crc32(start.subspan(kPngSignatureSize + 4, 17)), big_endian_32(ihdr + 21)))
        return PngProblem{"the PNG data is corrupt: the IHDR chunk fails its CRC check"};
    PngHeader header;
    header.width = big_endian_32(ihdr + 8);
    header.height = big_endian_32(ihdr + 12);
    header.bit_depth = ihdr[16];
    header.colour_type = ihdr[17];
    // Any value other than 1 reads as not interlaced here, but values above 1 are refused below.
    header.interlaced = ihdr[20] == 1;
    if (header.width == 0 || header.height == 0)
        return PngProblem{"the PNG header gives an empty picture (" +
                          dimensions(header.width, header.height) +
                          " pixels); expected at least 1 x 1"};
    // Bytes 18 and 19 are the compression and filter methods, for which PNG defines only 0. Once
    // this has passed, bits_per_pixel is not 0 for this header, and the size sums can rely on it.
    if (bits_per_pixel(header.colour_type, header.bit_depth) == 0 || ihdr[18] != 0 ||
        ihdr[19] != 0 || ihdr[20] > 1)
        return PngProblem{"the PNG header is not valid (colour type " +
                          std::to_string(header.colour_type) + ", bit depth " +
                          std::to_string(header.bit_depth) + ")"};
    if (const auto problem = size_limit_problem({header.width, header.height}))
        return PngProblem{"the picture of " + *problem};
    return header;
}

std::uint64_t png_image_data_size(const PngHeader& header) {
    std::uint64_t size = 0;
    // An empty pass has no rows and so no filter bytes; without the width test, each of its rows
    // would still add 1. A pass of height 0 adds nothing by itself. A grey picture of 10 x 3 at 1
    // bit takes 3 * (2 + 1) = 9 bytes.
    for (const Pass& pass : passes_of(header))
        if (pass.width != 0)
            size += std::uint64_t{pass.height} * (row_bytes(header, pass.width) + 1);
    return size;
}

std::uint64_t png_image_data_limit(const PngHeader& header) {
    // Compression can make data longer: by an eighth with fixed Huffman
    // codes, which simple writers use, so half as much again leaves room.
    const std::uint64_t size = png_image_data_size(header);
    // For 640 x 480 grey at 8 bits the size is 480 * 641 = 307680, and the limit 307680 + 153840 +
    // 65536 = 527056. The fixed part matters for tiny pictures, where half of the size would be
    // only a few bytes.
    return size + size / 2 + kImageDataSlack;
}

std::uint64_t png_file_limit(const PngHeader& header) {
    // For the same 640 x 480 picture this is 33 + 527056 + 8388608 = 8915697 bytes.
    return kPngHeaderSize + png_image_data_limit(header) + kRoomForOtherChunks;
}

std::variant<Picture, PngProblem> read_png(std::FILE* in) {
    return decode_from(in);
}

// Writes the bytes to a temporary file and reads that back, so data in memory passes through the
// same checks as a stream. Failure to open or fill the file is reported with the system's reason.
std::variant<Picture, PngProblem> decode_png(std::span<const unsigned char> file) {
    errno = 0;
    std::FILE* spool = platform::open_temporary_file();
    if (spool == nullptr)
        return PngProblem{std::strerror(errno != 0 ? errno : EIO)};
    errno = 0;
    // An empty span skips the write and goes on to be refused by the header check. The flush and
    // the seek to the start are both needed: C requires one of them between writing and reading a
    // stream, and reading has to begin at byte 0.
    const bool spooled =
        (file.empty() || std::fwrite(file.data(), 1, file.size(), spool) == file.size()) &&
        std::fflush(spool) == 0 && platform::seek_position(spool, 0, SEEK_SET);
    // The outcome is settled before the file is closed, so fclose cannot change the errno that the
    // reason is made from.
    auto decoded = spooled ? read_png(spool) : PngProblem{std::strerror(errno != 0 ? errno : EIO)};
    std::fclose(spool);
    return decoded;
}

std::vector<unsigned char> encode_png(const Picture& picture) {
    try {
        const stb::Encoded encoded =
            stb::encode(picture.pixels.data(), picture.width, picture.height, kChannels);
        // The size is checked because the copies below split the encoded file after its first 33
        // bytes. An empty vector is the only sign of failure, so callers have to test for it.
        if (!encoded.bytes || encoded.size < kPngHeaderSize)
            return {};
        const std::vector<unsigned char> chunk =
            picture.layout ? layout_chunk(*picture.layout) : std::vector<unsigned char>{};
        // Our chunk right after IHDR, before the image data.
        const unsigned char* bytes = encoded.bytes.get();
        std::vector<unsigned char> file;
        file.reserve(encoded.size + chunk.size());
        file.insert(file.end(), bytes, bytes + kPngHeaderSize);
        file.insert(file.end(), chunk.begin(), chunk.end());
        // The rest of the encoded file follows unchanged. Chunks carry no offsets and each has its
        // own CRC, so putting one between them needs no other edit.
        file.insert(file.end(), bytes + kPngHeaderSize, bytes + encoded.size);
        return file;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::size_t set_png_memory_budget(std::size_t bytes) {
    return stb::set_budget(bytes);
}

}  // namespace cvinspect

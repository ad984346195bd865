// SPDX-License-Identifier: MIT
#include "png_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace harness {

namespace {

// Appends the value as four bytes, highest first, so 0x01020304 becomes 01 02 03 04. PNG's
// lengths, dimensions and CRCs use this order, and so does the Adler-32 that ends a zlib stream.
void put_32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFFu));
}

// Goes through unsigned char because plain char may be signed: 0x89 has to reach the filter
// arithmetic as 137, not -119.
unsigned char byte_at(const Bytes& bytes, std::size_t i) {
    return static_cast<unsigned char>(bytes[i]);
}

// The bytes of one row of `count` pixels starting at pixel `first` of image
// row `y`, every `step`-th pixel, packed as PNG packs samples (most
// significant bits first, 16-bit samples high byte first).
Bytes pack_row(const PngLayout& png, const std::vector<std::uint16_t>& samples, std::uint32_t y,
               std::uint32_t first, std::uint32_t step, std::uint32_t count) {
    // Samples are addressed in the full picture even for an interlaced pass, so `first` and `step`
    // alone pick the pass's columns.
    const unsigned channels = png_channels(png.colour_type);
    Bytes row;
    unsigned bits = 0;
    unsigned filled = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Widened to size_t before multiplying, so that a large picture does not wrap in 32 bits.
        const std::size_t pixel =
            static_cast<std::size_t>(y) * png.width + first + static_cast<std::size_t>(i) * step;
        for (unsigned c = 0; c < channels; ++c) {
            const unsigned value = samples[pixel * channels + c];
            if (png.bit_depth == 16) {
                row.push_back(static_cast<char>(value >> 8));
                row.push_back(static_cast<char>(value & 0xFFu));
            } else if (png.bit_depth == 8) {
                row.push_back(static_cast<char>(value));
            } else {
                // The value is not masked, so a sample wider than the bit depth would spill into
                // its neighbours. Depths 1, 2 and 4 divide 8, which is why `filled` lands on
                // exactly 8.
                bits = (bits << png.bit_depth) | value;
                filled += png.bit_depth;
                if (filled == 8) {
                    row.push_back(static_cast<char>(bits));
                    bits = 0;
                    filled = 0;
                }
            }
        }
    }
    // A last partial byte is moved up to the high bits with zeros below. Three 2-bit samples 1, 2,
    // 3 give 011011, shifted by 2 to 0x6C.
    if (filled != 0)
        row.push_back(static_cast<char>(bits << (8 - filled)));
    return row;
}

// Picks whichever of left, above and upper left is nearest to a + b - c. Ties go to a, then b,
// then c, and a decoder has to break them the same way: for a=6, b=12, c=10 the estimate is 8, a
// and c are both 2 away, and a wins.
int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// The row filtered with `type` against the row above (`prior`, empty for
// the first row of an image or pass), with its filter type byte first.
Bytes filter_row(const Bytes& row, const Bytes& prior, unsigned type, std::size_t bpp) {
    // Predictions are made from the unfiltered bytes of `row` and `prior`, as a decoder has those
    // back by the time it needs them. Neighbours outside the picture count as 0.
    Bytes out(1, static_cast<char>(type));
    for (std::size_t i = 0; i < row.size(); ++i) {
        const int x = byte_at(row, i);
        const int a = i >= bpp ? byte_at(row, i - bpp) : 0;
        const int b = prior.empty() ? 0 : byte_at(prior, i);
        const int c = i >= bpp && !prior.empty() ? byte_at(prior, i - bpp) : 0;
        int predictor = 0;
        switch (type) {
        case 1:
            predictor = a;
            break;
        case 2:
            predictor = b;
            break;
        case 3:
            // The sum is taken as int, so 255 + 255 does not wrap before it is halved.
            predictor = (a + b) / 2;
            break;
        case 4:
            predictor = paeth(a, b, c);
            break;
        default:
            break;
        }
        // The difference is kept modulo 256: 5 predicted as 10 gives -5, stored as 251.
        out.push_back(static_cast<char>((x - predictor) & 0xFF));
    }
    return out;
}

// Bits as deflate packs them: each value's least significant bit first.
class BitWriter {
public:
    void put(unsigned value, unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            put_bit((value >> i) & 1u);
    }
    // A Huffman code, its most significant bit first.
    void put_code(unsigned code, unsigned length) {
        // The test comes before the decrement, so bit 0 is still written and the unsigned counter
        // ends the loop without being used after it wraps.
        for (unsigned i = length; i-- > 0;)
            put_bit((code >> i) & 1u);
    }
    // Writes long runs of zeros without going bit by bit. The current byte has to be completed
    // first, since whole bytes are appended straight to `out_` past `bits_`. With 6 bits filled
    // and 20 to write, 2 finish the byte, 2 whole bytes follow and 2 bits remain.
    void put_zero_bits(std::uint64_t count) {
        for (; count > 0 && filled_ != 0; --count)
            put_bit(0);
        out_.append(static_cast<std::size_t>(count / 8), '\0');
        for (count %= 8; count > 0; --count)
            put_bit(0);
    }
    // Pads the last byte with zero bits. The pending bits are cleared, so a second call would not
    // append them again.
    Bytes finish() {
        if (filled_ != 0)
            out_.push_back(static_cast<char>(bits_));
        bits_ = 0;
        filled_ = 0;
        return out_;
    }

private:
    // Fills each byte from its lowest bit upwards. `bit` has to be 0 or 1, as a larger value would
    // also set later positions.
    void put_bit(unsigned bit) {
        bits_ |= bit << filled_;
        if (++filled_ == 8) {
            out_.push_back(static_cast<char>(bits_));
            bits_ = 0;
            filled_ = 0;
        }
    }
    Bytes out_;
    unsigned bits_ = 0;
    unsigned filled_ = 0;
};

}  // namespace

Bytes zlib_bomb(std::uint64_t inflated) {
    // Rounds up the number of 258-byte matches needed after the one literal: 259 bytes take 1
    // match, 260 take 2 and so inflate to 517. For 0 or 1 the stream still holds the literal.
    const std::uint64_t matches = inflated <= 1 ? 0 : (inflated - 1 + 257) / 258;
    BitWriter bits;
    bits.put(1, 1);                            // the last block
    bits.put(2, 2);                            // dynamic Huffman codes
    constexpr unsigned kLengthCodes = 286;     // up to 285, length 258
    constexpr unsigned kDistanceCodes = 1;     // distance 1
    constexpr unsigned kCodeLengthCodes = 18;  // up to code length 1 in deflate's order
    // Deflate stores these three counts less their minimum, here as 29, 0 and 14. The lengths
    // written below have to add up to exactly 286 + 1.
    bits.put(kLengthCodes - 257, 5);
    bits.put(kDistanceCodes - 1, 5);
    bits.put(kCodeLengthCodes - 4, 4);
    // The code length code: 18 (a run of zeros) one bit long, 1 and 2 two
    // bits long, in deflate's order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1.
    for (const unsigned length : {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2})
        bits.put(length, 3);
    // Its codes: 18 is 0, 1 is 10, 2 is 11.
    const auto run_of_zeros = [&](unsigned count) {
        bits.put_code(0, 1);
        // Symbol 18 covers 11 to 138 zeros, stored less 11 in seven bits, so 138 is written as
        // 127. That limit is why the 255 unused literals take two runs.
        bits.put(count - 11, 7);
    };
    // Literal 0 and the end of the block two bits long, length 258 one bit,
    // and the one distance code one bit.
    bits.put_code(3, 2);  // symbol 0: length 2
    run_of_zeros(138);    // symbols 1 to 138
    run_of_zeros(117);    // 139 to 255
    bits.put_code(3, 2);  // 256: length 2
    run_of_zeros(28);     // 257 to 284
    bits.put_code(2, 2);  // 285: length 1
    bits.put_code(2, 2);  // distance 0: length 1
    // Canonical codes: 285 is 0, literal 0 is 10, the end is 11; distance 0 is 0.
    bits.put_code(2, 2);
    // A match is the one-bit length code 0 followed by the one-bit distance code 0, neither with
    // extra bits, so all of them together are plain zero bits.
    bits.put_zero_bits(2 * matches);
    bits.put_code(3, 2);
    Bytes out = bytes({0x78, 0x01}) + bits.finish();
    // The Adler-32 of n zero bytes: a is 1, b is n.
    const std::uint64_t length = 1 + 258 * matches;
    // Computed from the length really produced, which can exceed `inflated`. Each zero byte leaves
    // a at 1 and adds 1 to b, hence n modulo 65521.
    put_32(out, static_cast<std::uint32_t>(((length % 65521) << 16) | 1u));
    return out;
}

namespace {

// Starts every pixel as transparent black; the callers then overwrite them all.
RgbaPicture sized(std::uint32_t width, std::uint32_t height) {
    RgbaPicture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.assign(std::size_t{width} * height, {0, 0, 0, 0});
    return picture;
}

}  // namespace

RgbaPicture enlarged(const RgbaPicture& picture, unsigned times) {
    RgbaPicture out = sized(picture.width * times, picture.height * times);
    std::size_t at = 0;
    for (std::uint32_t y = 0; y < out.height; ++y) {
        // Integer division maps each new row and column back to its source pixel: enlarged twice,
        // columns 2 and 3 both read column 1.
        const std::size_t row = std::size_t{y / times} * picture.width;
        for (std::uint32_t x = 0; x < out.width; ++x)
            out.pixels[at++] = picture.pixels[row + x / times];
    }
    return out;
}

RgbaPicture smoothed(const RgbaPicture& picture, unsigned times) {
    RgbaPicture out = sized(picture.width * times, picture.height * times);
    // Positions past an edge read the edge pixel. The coordinates are signed because the neighbour
    // left of or above the first pixel is at -1.
    const auto at = [&](std::int64_t x, std::int64_t y) {
        x = std::clamp<std::int64_t>(x, 0, picture.width - 1);
        y = std::clamp<std::int64_t>(y, 0, picture.height - 1);
        return picture
            .pixels[static_cast<std::size_t>(y) * picture.width + static_cast<std::size_t>(x)];
    };
    for (std::uint32_t y = 0; y < out.height; ++y)
        for (std::uint32_t x = 0; x < out.width; ++x) {
            // The new pixel's centre in the old picture, and its neighbours.
            const double cx = (x + 0.5) / times - 0.5;
            const double cy = (y + 0.5) / times - 0.5;
            // Floor, not a plain cast, which would round -0.25 to 0 and make the weight negative.
            // For times 2 and x 0, cx is -0.25, x0 is -1 and fx is 0.75; both neighbours clamp to
            // column 0, so the border keeps its colour.
            const auto x0 = static_cast<std::int64_t>(std::floor(cx));
            const auto y0 = static_cast<std::int64_t>(std::floor(cy));
            const double fx = cx - static_cast<double>(x0);
            const double fy = cy - static_cast<double>(y0);
            std::array<std::uint8_t, 4> pixel{};
            for (std::size_t c = 0; c < 4; ++c) {
                // All four channels are blended alike, alpha included, and colours are not
                // weighted by alpha, so the colour stored in a transparent pixel still affects its
                // neighbours.
                const double top = at(x0, y0)[c] * (1 - fx) + at(x0 + 1, y0)[c] * fx;
                const double bottom = at(x0, y0 + 1)[c] * (1 - fx) + at(x0 + 1, y0 + 1)[c] * fx;
                pixel[c] = static_cast<std::uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
            }
            out.pixels[std::size_t{y} * out.width + x] = pixel;
        }
    return out;
}

RgbaPicture flattened(const RgbaPicture& picture, std::uint8_t ground) {
    RgbaPicture out = picture;
    for (auto& pixel : out.pixels) {
        // Adding 127 rounds to the nearest value: black at alpha 128 over ground 200 gives (25400
        // + 127) / 255 = 100, where plain division would give 99.
        for (std::size_t c = 0; c < 3; ++c)
            pixel[c] = static_cast<std::uint8_t>(
                (pixel[c] * pixel[3] + ground * (255 - pixel[3]) + 127) / 255);
        // Set only after the three colours are blended, as they need the old alpha.
        pixel[3] = 255;
    }
    return out;
}

RgbaPicture cleared(const RgbaPicture& picture) {
    RgbaPicture out = picture;
    // Lightness is read from the red channel alone, which is enough for greys: 127 stays, 128 is
    // cleared. The colour goes too, leaving transparent black.
    for (auto& pixel : out.pixels)
        if (pixel[0] >= 128)
            pixel = {0, 0, 0, 0};
    return out;
}

RgbaPicture alpha_dropped(const RgbaPicture& picture) {
    RgbaPicture out = picture;
    // The hidden colour shows again, so pixels that `cleared` emptied turn black here, whereas
    // `flattened` would show the ground.
    for (auto& pixel : out.pixels)
        pixel[3] = 255;
    return out;
}

RgbaPicture marked(const RgbaPicture& picture, std::uint32_t x, std::uint32_t y,
                   std::uint32_t side) {
    RgbaPicture out = picture;
    // The square is cut off at the right and bottom edges; a start outside the picture paints
    // nothing.
    for (std::uint32_t row = y; row < std::min(y + side, out.height); ++row)
        for (std::uint32_t column = x; column < std::min(x + side, out.width); ++column)
            out.pixels[std::size_t{row} * out.width + column] = {0, 0, 0, 255};
    return out;
}

Bytes write_rgba_png(const RgbaPicture& picture, PngLayout png) {
    // `png` is a copy, so the caller's layout keeps its own values. The picture decides these four
    // fields, whatever was passed in.
    png.width = picture.width;
    png.height = picture.height;
    png.colour_type = 6;
    png.bit_depth = 8;
    std::vector<std::uint16_t> samples;
    samples.reserve(picture.pixels.size() * 4);
    for (const auto& pixel : picture.pixels)
        samples.insert(samples.end(), pixel.begin(), pixel.end());
    return write_png(png, samples);
}

Bytes zlib_stored(const Bytes& data) {
    Bytes out = bytes({0x78, 0x01});
    std::size_t offset = 0;
    // The body runs at least once, so empty data still gets a final block of length 0. Otherwise a
    // block holds at most 65535 bytes, the most its 16-bit length can state: 70000 bytes become
    // blocks of 65535 and 4465.
    do {
        const std::size_t length = std::min<std::size_t>(65535, data.size() - offset);
        const bool last = offset + length == data.size();
        // The low bit marks the last block and the two type bits above it are 0 for stored. The
        // rest of the byte is padding, so the length starts on a byte boundary.
        out.push_back(static_cast<char>(last ? 1 : 0));
        out.push_back(static_cast<char>(length & 0xFFu));
        out.push_back(static_cast<char>(length >> 8));
        // The length is repeated with its bits inverted, as the stored format requires.
        out.push_back(static_cast<char>(~length & 0xFFu));
        out.push_back(static_cast<char>((~length >> 8) & 0xFFu));
        out.append(data, offset, length);
        offset += length;
    } while (offset < data.size());
    put_32(out, adler32(data));
    return out;
}

unsigned png_channels(unsigned colour_type) {
    switch (colour_type) {
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    // Grey and palette pictures both have one sample, and so does any type not listed.
    default:
        return 1;
    }
}

// Works bit by bit with the reflected polynomial, without a table. The cast keeps a byte such as
// 0x89 from being sign-extended over the upper bits. Empty input gives 0.
std::uint32_t png_crc32(const Bytes& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char ch : bytes) {
        crc ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1u) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

std::uint32_t adler32(const Bytes& bytes) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (char ch : bytes) {
        // Reducing at every byte keeps both sums below 65521, so they fit 16 bits each when
        // joined. Empty input gives 1.
        a = (a + static_cast<unsigned char>(ch)) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

Bytes png_chunk(const std::string& type, const Bytes& data) {
    Bytes out;
    put_32(out, static_cast<std::uint32_t>(data.size()));
    // The CRC covers the type and the data but not the length, while the length counts the data
    // alone.
    const Bytes typed = type + data;
    out += typed;
    put_32(out, png_crc32(typed));
    return out;
}

Bytes png_signature() {
    return bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
}

Bytes png_ihdr_data(std::uint32_t width, std::uint32_t height, unsigned bit_depth,
                    unsigned colour_type, bool interlaced) {
    // Two 4-byte sizes and five single bytes make 13. The two fixed zeros are the compression and
    // filter methods. Nothing is checked, so a test can ask for values no valid picture has.
    Bytes data;
    put_32(data, width);
    put_32(data, height);
    data += bytes(
        {static_cast<int>(bit_depth), static_cast<int>(colour_type), 0, 0, interlaced ? 1 : 0});
    return data;
}

Bytes write_png(const PngLayout& png, const std::vector<std::uint16_t>& samples) {
    const unsigned channels = png_channels(png.colour_type);
    if (samples.size() != std::size_t{png.width} * png.height * channels)
        throw std::logic_error("write_png: wrong number of samples");
    // The distance in bytes to the pixel on the left, which the filters use. Below 8 bits per
    // pixel the division gives 0, so it is raised to 1; 16-bit RGB gives 6.
    const std::size_t bpp = std::max<std::size_t>(1, channels * png.bit_depth / 8);

    // The passes: the whole picture, or Adam7's seven.
    struct Pass {
        std::uint32_t x0, y0, dx, dy;
    };
    std::vector<Pass> passes = {{0, 0, 1, 1}};
    if (png.interlaced)
        passes = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    Bytes filtered;
    unsigned row_number = 0;
    for (const Pass& pass : passes) {
        // A picture 3 pixels wide has no column 4, so the second pass is left out, without even
        // filter type bytes.
        if (pass.x0 >= png.width || pass.y0 >= png.height)
            continue;  // an empty pass has no rows at all
        // Rounded up to count a partly covered step: width 10 in the first pass gives 17 / 8 = 2,
        // columns 0 and 8.
        const std::uint32_t count = (png.width - pass.x0 + pass.dx - 1) / pass.dx;
        // Begins empty for each pass, because the row above belongs to the same pass.
        Bytes prior;
        for (std::uint32_t y = pass.y0; y < png.height; y += pass.dy) {
            const Bytes row = pack_row(png, samples, y, pass.x0, pass.dx, count);
            // `row_number` runs on across passes, so the mix of filters does not start over with
            // each one, and short passes still get different types.
            const unsigned type = png.filter == 5 ? row_number % 5 : png.filter;
            filtered += filter_row(row, prior, type, bpp);
            prior = row;
            ++row_number;
        }
    }

    Bytes file = png_signature();
    file += png_chunk("IHDR", png_ihdr_data(png.width, png.height, png.bit_depth, png.colour_type,
                                            png.interlaced));
    // PLTE has to come before tRNS. The alphas are gathered for all entries, but their chunk is
    // written only if one is below 255, and this does not depend on `write_palette`.
    if (png.colour_type == 3) {
        Bytes plte;
        Bytes trns;
        bool any_transparent = false;
        for (const auto& entry : png.palette) {
            plte += bytes({entry[0], entry[1], entry[2]});
            trns.push_back(static_cast<char>(entry[3]));
            any_transparent = any_transparent || entry[3] != 255;
        }
        if (png.write_palette)
            file += png_chunk("PLTE", plte);
        if (any_transparent)
            file += png_chunk("tRNS", trns);
    } else if (png.transparent) {
        Bytes trns;
        // Each sample takes two bytes, high first, whatever the bit depth. Grey uses only the
        // first of the three values.
        for (unsigned c = 0; c < (png.colour_type == 2 ? 3u : 1u); ++c)
            trns += bytes({(*png.transparent)[c] >> 8, (*png.transparent)[c] & 0xFF});
        file += png_chunk("tRNS", trns);
    }
    for (const auto& [type, data] : png.extra_chunks)
        file += png_chunk(type, data);
    Bytes compressed = png.zlib_stream ? *png.zlib_stream : zlib_stored(filtered);
    // Flips one bit in the last byte of whichever stream is used, so the checksum no longer
    // matches while the length stays the same.
    if (png.wrong_adler)
        compressed.back() = static_cast<char>(compressed.back() ^ 0x01);
    // The stream is cut without regard to its own blocks: 2500 bytes at size 1000 give chunks of
    // 1000, 1000 and 500. They have to follow one another directly, as a reader joins them into
    // one stream.
    for (std::size_t offset = 0; offset < compressed.size(); offset += png.idat_size)
        file += png_chunk("IDAT", compressed.substr(offset, png.idat_size));
    file += png_chunk("IEND", "");
    return file;
}

}  // namespace harness

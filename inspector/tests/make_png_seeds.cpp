// SPDX-License-Identifier: MIT
// Writes the seed corpus of fuzz/import_png_fuzzer into the folder given:
// small pictures as render writes them (with their layout record, and one
// without) and as the test support's writer writes other PNG forms, and
// broken and hostile ones made from them.
//
//   make_png_seeds fuzz/corpus/import_png_fuzzer
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.hpp"
#include "pictures.hpp"
#include "png.hpp"
#include "png_writer.hpp"
#include "render.hpp"

namespace {

using harness::Bytes;

// One packed byte draws one row of dots, so rows is both the length of the sample and the number
// of records in the picture. The layout's fields are, in order, the scale, the columns to the band
// and whether it is inverted.
Bytes rendered(std::size_t rows, const cvinspect::PictureLayout& layout) {
    const Bytes packed = harness::sample_bytes(rows, 5);
    const std::vector<unsigned char> file = cvinspect::encode_png(cvinspect::draw_patterns(
        {reinterpret_cast<const unsigned char*>(packed.data()), rows}, layout));
    return {file.begin(), file.end()};
}

// Draws the same sample as rendered does, but empties the optional layout between drawing and
// encoding. The pixels stay as drawn at the layout's scale, while the encoder no longer has a
// record to store.
Bytes without_record(std::size_t rows, const cvinspect::PictureLayout& layout) {
    const Bytes packed = harness::sample_bytes(rows, 5);
    cvinspect::Picture picture = cvinspect::draw_patterns(
        {reinterpret_cast<const unsigned char*>(packed.data()), rows}, layout);
    picture.layout.reset();
    const std::vector<unsigned char> file = cvinspect::encode_png(picture);
    return {file.begin(), file.end()};
}

// An 8 x 49 grey picture whose image data inflates past it.
Bytes bomb() {
    harness::PngLayout png;
    png.width = 8;
    png.height = 49;
    png.zlib_stream = harness::zlib_bomb(4000);
    return harness::write_png(png, std::vector<std::uint16_t>(std::size_t{8} * 49, 0));
}

// The samples depend only on the arguments, and the height is fixed at one column of 49 rows at
// scale 1. A width that is no multiple of 8, such as 12, therefore gives a sound PNG that fits no
// column.
Bytes written(unsigned colour_type, unsigned depth, bool interlaced, std::uint32_t width = 8,
              std::size_t palette_entries = 3) {
    harness::PngLayout png;
    png.width = width;
    png.height = 49;
    png.colour_type = colour_type;
    png.bit_depth = depth;
    png.interlaced = interlaced;
    png.filter = 5;
    png.palette = {{0, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 0}};
    // With palette_entries at 1 just the first entry stays, so the samples of value 2 below point
    // past the end of the palette.
    png.palette.resize(palette_entries);
    const unsigned channels = harness::png_channels(colour_type);
    // For a palette picture top is an index, that of the transparent entry. Otherwise it is the
    // largest value the depth can hold: 1 at 1 bit, 255 at 8 bits, 65535 at 16 bits.
    const unsigned top = colour_type == 3 ? 2 : (1u << depth) - 1;
    std::vector<std::uint16_t> samples(std::size_t{width} * 49 * channels);
    // The index runs over samples, not pixels, so the channels of one pixel can differ. Integer
    // division makes the first five samples 0, top, top, top, 0.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint16_t>((i * 7 / 3) % 3 == 0 ? 0 : top);
    return harness::write_png(png, samples);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_png_seeds DIR\n", stderr);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const Bytes whole = rendered(98, {1, 32, false});
    Bytes crc_broken = whole;
    // The signature takes 8 bytes and the IHDR chunk 25, so the next chunk starts at byte 33 and
    // its type ends at byte 40. The CRC covers the type, so one flipped bit there no longer
    // matches it.
    crc_broken[40] = static_cast<char>(crc_broken[40] ^ 0x04);
    // A block is 49 rows: 98 rows fill two, 60 leave 11 rows in the second, and 3 * 49 + 2 reach
    // into a fourth block, which makes two bands at 2 columns.
    const std::vector<std::pair<const char*, Bytes>> seeds = {
        {"rendered_two_blocks", whole},
        {"rendered_partial_block", rendered(60, {1, 32, false})},
        {"rendered_bands_scale_2", rendered(3 * 49 + 2, {2, 2, true})},
        {"grey_1_bit", written(0, 1, false)},
        {"grey_16_bit_interlaced", written(0, 16, true)},
        {"rgb_8_bit", written(2, 8, false)},
        {"palette_with_transparency", written(3, 2, false)},
        {"grey_alpha_16_bit", written(4, 16, false)},
        {"rgba_interlaced", written(6, 8, true)},
        {"width_not_in_the_layout", written(0, 8, false, 12)},
        {"cut_short", whole.substr(0, whole.size() / 2)},
        {"crc_broken", crc_broken},
        {"huge_header",
         harness::png_signature() +
             harness::png_chunk("IHDR", harness::png_ihdr_data(200000, 200000, 8, 0, false)) +
             harness::png_chunk("IEND", "")},
        {"not_png", "P5 8 49 255\n"},
        {"record_dropped_scale_4", without_record(60, {4, 32, false})},
        {"palette_index_past_the_palette", written(3, 8, false, 8, 1)},
        {"small_bomb", bomb()},
    };
    for (const auto& [name, bytes] : seeds)
        harness::write_file(dir / name, bytes);
    return 0;
}

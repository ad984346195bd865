// SPDX-License-Identifier: MIT
// Fuzz target: import's reading of a PNG file, from the chunks through the
// decoder to the dots and the raw file. Any input must give either a refusal
// with a reason or a picture of the size its header claims; a picture that
// reads must read the same when it is drawn again with its layout record
// (and encoded and decoded, when it is small), and its raw file must pack to
// the rows read. Anything else aborts, which libFuzzer reports as a crash and
// keeps the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <variant>
#include <vector>

#include "import.hpp"
#include "pattern_packing.hpp"
#include "pictures.hpp"
#include "png.hpp"
#include "render.hpp"

namespace {

// The raw pattern file of packed rows, as import writes it.
std::vector<unsigned char> raw_of(const std::vector<unsigned char>& packed) {
    std::vector<unsigned char> raw(static_cast<std::size_t>(lumbrisoke::raw_length(packed.size())));
    lumbrisoke::unpack_patterns(packed, raw);
    return raw;
}

[[noreturn]] void mismatch(const char* what) {
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
}

// Pictures up to this many pixels are also encoded and decoded again.
constexpr std::size_t kEncodedPixels = std::size_t{1} << 16;

// The rows `read` from `picture`, drawn again in its layout, read the same.
void check_drawn_again(const cvinspect::Picture& picture, const cvinspect::ImportedPatterns& read) {
    const std::uint32_t columns = picture.layout
                                      ? picture.layout->columns
                                      : picture.width / (cvinspect::kDotsPerRow * read.scale);
    const cvinspect::PictureLayout layout{read.scale, columns, read.invert};
    const cvinspect::Picture drawn = cvinspect::draw_patterns(read.packed, layout);
    try {
        if (cvinspect::read_picture(drawn, {}).packed != read.packed)
            mismatch("the rows drawn again");
    } catch (const cvinspect::Refusal&) {
        mismatch("the rows drawn again refused");
    }
    // A key read at a scale past render's own cannot be noted in a record.
    if (std::size_t{drawn.width} * drawn.height > kEncodedPixels ||
        read.scale > cvinspect::kMaxScale)
        return;
    try {
        const cvinspect::Picture again = cvinspect::decode_png(cvinspect::encode_png(drawn));
        if (again.pixels != drawn.pixels || again.layout != drawn.layout)
            mismatch("the picture encoded and decoded again");
    } catch (const cvinspect::Refusal&) {
        mismatch("the picture encoded refused");
    }
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cvinspect::Picture picture;
    try {
        picture = cvinspect::decode_png({data, size});
    } catch (const cvinspect::Refusal& refusal) {
        if (refusal.reason.empty())
            mismatch("a refusal without a reason");
        return 0;
    }
    if (picture.pixels.size() != std::size_t{picture.width} * picture.height * cvinspect::kChannels)
        mismatch("the pixels and the size");
    for (const bool invert : {false, true}) {
        std::optional<cvinspect::ImportedPatterns> read;
        try {
            read = cvinspect::read_picture(picture, {std::nullopt, invert});
        } catch (const cvinspect::Refusal& refusal) {
            if (refusal.reason.empty())
                mismatch("a refusal without a reason");
            continue;
        }
        const std::vector<unsigned char> raw = raw_of(read->packed);
        std::vector<unsigned char> packed(read->packed.size() + lumbrisoke::kPackedRecordsPerBlock);
        packed.resize(lumbrisoke::pack_patterns(0, raw, packed));
        if (packed != read->packed)
            mismatch("the raw file and the rows read");
        check_drawn_again(picture, *read);
    }
    return 0;
}

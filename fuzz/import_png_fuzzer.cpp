// SPDX-License-Identifier: MIT
// Fuzz target: import's reading of a PNG file, from the checks before
// decoding through the decoder to the dots and the raw file. Any input must
// give either a refusal with a reason or a picture of the size its header
// claims; a picture in the layout must read back the same after it is drawn
// again, and its raw file must pack to the rows read. Anything else aborts,
// which libFuzzer reports as a crash and keeps the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <variant>
#include <vector>

#include "pattern_packing.hpp"
#include "picture_layout.hpp"
#include "png_codec.hpp"

namespace {

[[noreturn]] void mismatch(const char* what) {
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto decoded = cvinspect::decode_png({data, size});
    if (const auto* problem = std::get_if<cvinspect::PngProblem>(&decoded)) {
        if (problem->reason.empty())
            mismatch("a refusal without a reason");
        return 0;
    }
    const auto& picture = std::get<cvinspect::Picture>(decoded);
    if (picture.pixels.size() != std::size_t{picture.width} * picture.height * cvinspect::kChannels)
        mismatch("the pixels and the size");
    for (const bool invert : {false, true}) {
        const cvinspect::PictureLayout layout{1, cvinspect::kMaxColumns, invert};
        if (cvinspect::layout_problem(picture.width, picture.height, layout.scale))
            return 0;
        const std::vector<unsigned char> rows = cvinspect::read_patterns(picture, layout);
        const std::vector<unsigned char> raw = cvinspect::raw_blocks(rows);
        std::vector<unsigned char> packed(rows.size() + lumbrisoke::kPackedRecordsPerBlock);
        packed.resize(lumbrisoke::pack_patterns(0, raw, packed));
        if (packed != rows)
            mismatch("the raw file and the rows read");
        if (cvinspect::read_patterns(cvinspect::draw_patterns(rows, layout), layout) != rows)
            mismatch("the rows drawn again");
    }
    return 0;
}

// SPDX-License-Identifier: MIT
// render's pictures: the patterns drawn as a sheet with its key, and the way
// out of a picture too large. No input or output.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "pictures.hpp"
#include "subcommands.hpp"

namespace cvinspect {

// The picture of the packed bytes `packed`, with its layout record. Its size
// must fit the limit.
Picture draw_patterns(std::span<const unsigned char> packed, const PictureLayout& layout);

// For `records` rows in a layout too large, the size it would have and a
// change that fits: the column count nearest the one asked for at the scale
// asked for, or else the largest smaller scale at which the columns asked
// for (or else some) fit; neither when no picture holds that many.
struct RenderFit {
    PictureSize size;
    std::optional<std::uint32_t> scale;
    std::optional<std::uint32_t> columns;
};
std::optional<RenderFit> render_fit(std::uint64_t records, const PictureLayout& layout);
// The most records that any picture within the limit holds.
std::uint64_t most_drawable_records();
// Why render refuses a layout, naming the change that fits; nothing when
// it fits.
std::optional<std::string> too_large_to_draw(std::uint64_t records, const PictureLayout& layout);
// render --verbose's line: "wrote 24 x 147 pixels at scale 3 (given), ...".
std::string describe_render(const Picture& picture, bool scale_given);

}  // namespace cvinspect

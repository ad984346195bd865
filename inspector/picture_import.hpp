// SPDX-License-Identifier: MIT
// import's reading of a picture: which scale, which rows, which dots. Nothing
// here does any input or output; what allocates may throw std::bad_alloc.
//
// The colour rule, in words for the manual:
//
//   Each pixel becomes a grey level G and an opacity A, each from 0 to 255.
//   A 16-bit sample counts by its high byte; a grey sample of 1, 2 or 4 bits
//   is spread over 0 to 255 (times 255, 85 or 17). A colour, the pixel's own
//   or its palette entry's, of red R, green V and blue B, becomes the grey
//   G = (77 R + 150 V + 29 B) / 256, rounded down. A is the pixel's alpha;
//   for a palette pixel its entry's alpha in the tRNS chunk (255 past the
//   entries that chunk gives); for a grey or colour pixel without alpha, 0
//   when it is the tRNS chunk's colour and else 255. Colour profiles, gamma
//   and chromaticities are not applied.
//
//   The pixel is then laid over the ground, white (255), or black (0) with
//   --invert: L = G x A + ground x (255 - A), from 0 to 65025. The pixel is
//   dark when 2 L is less than 65025 (L below half of 255 x 255) and light
//   otherwise; none is exactly half. A dark pixel is set and a light one
//   clear, or with --invert light is set and dark clear; a fully transparent
//   pixel is therefore always clear. A dot, scale x scale pixels, is set when
//   all its pixels are set and clear when all are clear; a dot that has both
//   is refused, whatever the scale.
//
// Where the data ends, and at which scale it is read:
//
//   A picture that carries its layout record (layout_record.hpp) and is the
//   size that the record gives is read at the record's scale, inverted as it
//   says. The record's count of records is the least the data holds, never a
//   cut: a row past it that holds a set dot (drawn past the end) extends the
//   data to that row, the rows between read as they are; the rows past the
//   last of those are not data, and neither are rows past the count that are
//   all set, as an editor leaves them that filled them whole. A scale given
//   that differs from the record's, or --invert for a picture drawn without
//   it, is refused. A picture that changed size since it was drawn is refused
//   without --scale; with it, it is read in the record's layout at that scale
//   where its size is the record's there (enlarged or reduced whole), and
//   else as a picture without the record, the record set aside.
//
//   A picture without the record holds as many records as it has rows: every
//   column is a whole block of 49, and nothing ends the data early. It is
//   read at the scale given; without one only where scale 1 is the only scale
//   its size fits, since nothing else tells at which it was drawn. Otherwise
//   it is refused, naming the scales that fit, the largest at which every dot
//   is whole and the first part-set dot at the next. A refusal of such a
//   picture whose opaque pixels are mostly dark names --invert too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "picture_layout.hpp"

namespace cvinspect {

// Whether a pixel of grey `grey` and opacity `alpha` (0 to 255 each) is a set
// dot, by the colour rule above.
bool pixel_is_set(unsigned grey, unsigned alpha, bool invert);

// What import is told: a scale (1 to kMaxScale), and whether --invert was given.
struct ImportOptions {
    std::optional<std::uint32_t> scale;
    bool invert = false;
};

// Where the scale that the picture was read at came from: its layout record,
// the options, or the picture itself.
enum class ScaleSource { stored, given, found };
std::string_view scale_source_name(ScaleSource source);  // "stored", "given", "found"

// What import made of the picture's layout record: it had none; it was
// followed; followed, with the rows past its count filled whole and so no
// data; or set aside, the picture no longer its size.
enum class LayoutUse { none, followed, tail_filled, set_aside };

// The packed rows that a picture holds, and how it was read.
struct ImportedPatterns {
    std::vector<unsigned char> packed;  // one byte to a record, bit 7 the leftmost dot
    std::uint32_t width = 0;            // of the picture, in pixels
    std::uint32_t height = 0;
    std::uint32_t scale = 1;
    ScaleSource scale_source = ScaleSource::found;
    bool invert = false;
    LayoutUse layout = LayoutUse::none;
};

// Why a picture is not read. The reason says what to give or change, where
// anything would: "drawn at scale 3: give --scale 3 or leave it out".
struct ImportRefusal {
    std::string reason;
};

// The packed rows of `picture` (with the layout record it carries, if any)
// as the rules above read them, or why they cannot be read exactly.
std::variant<ImportedPatterns, ImportRefusal> read_picture(const Picture& picture,
                                                           const ImportOptions& options);

// The scales, from 1 up to kMaxScale, at which a picture of this size is a
// whole number of columns of 49 rows.
std::vector<std::uint32_t> fitting_scales(std::uint32_t width, std::uint32_t height);

// Why a picture of this size is no whole number of columns at `scale`, with
// both its sides, what 49 rows need at that scale and the scales that fit;
// nothing when it fits.
std::optional<std::string> fit_problem(std::uint32_t width, std::uint32_t height,
                                       std::uint32_t scale);

// The line that import --verbose writes: "read 24 x 147 pixels at scale 3
// (stored): 2 blocks, 98 records; the picture carried its layout record".
std::string describe_import(const ImportedPatterns& imported);

}  // namespace cvinspect

// SPDX-License-Identifier: MIT
// import's rules: how a picture gives its patterns back, exactly or not at
// all. No input or output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pictures.hpp"
#include "subcommands.hpp"

namespace cvinspect {

struct ImportOptions {
    std::optional<std::uint32_t> scale;
    bool invert = false;
};
// Where the scale read at came from: the key, the record, the options.
enum class ScaleSource { key, stored, given };
// What import read the layout from: nothing; the key, alone or with a layout
// record that agrees; the layout record, followed, or followed with the rows
// past its count filled whole and so no data, or set aside, the picture no
// longer its size.
enum class LayoutUse { none, key, key_and_record, followed, tail_filled, set_aside };

struct ImportedPatterns {
    std::vector<unsigned char> packed;  // one byte to a record, bit 7 the leftmost dot
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t scale = 1;
    ScaleSource scale_source = ScaleSource::given;
    bool invert = false;
    LayoutUse layout = LayoutUse::none;
    std::uint64_t dots_set = 0;
};
// The patterns of a picture, read by its key, else by its layout record,
// else at the scale given; a Refusal without a path, whose reason says what
// to give or change, where it is not read.
ImportedPatterns read_picture(const Picture& picture, const ImportOptions& options);
// Why a picture of this size is no whole number of columns at `scale`.
std::optional<std::string> fit_problem(std::uint32_t width, std::uint32_t height,
                                       std::uint32_t scale);
// import --verbose's line: "read 24 x 147 pixels at scale 3 (stored): ...".
std::string describe_import(const ImportedPatterns& imported);

}  // namespace cvinspect

// SPDX-License-Identifier: MIT
// lumbrisoke's conversion as the converter frame runs it: the pattern
// format's chunk function and lengths in chunks that fit the frame's buffers.
// Only the tool and its tests need it; a reader of the format needs only
// pattern_packing.hpp.
#pragma once

#include "converter_frame.hpp"
#include "pattern_packing.hpp"

namespace lumbrisoke {

// Whole blocks are read at once, as many as the frame's input buffer holds
// (106 blocks, about 64 KiB): every chunk then starts at a block boundary, and
// the skipped records are passed over inside the chunk, without a seek, so a
// pipe converts exactly like a regular file.
inline constexpr converters::Conversion kPatternConversion = converters::chunked_conversion(
    converters::kInputBufferSize / kPatternBlockSize, kPatternBlockSize, kPackedRecordsPerBlock,
    pack_patterns, packed_length);
static_assert(converters::fits_frame(kPatternConversion));

}  // namespace lumbrisoke

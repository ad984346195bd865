// SPDX-License-Identifier: MIT
// dravelot's conversion as the converter frame runs it: the program format's
// chunk function and lengths in chunks that fit the frame's buffers. Only the
// tool and its tests need it; a reader of the format needs only
// program_addressing.hpp.
#pragma once

#include "converter_frame.hpp"
#include "program_addressing.hpp"

namespace dravelot {

// As many words are read at once as the frame's input buffer holds (64 KiB,
// 32768 words); they make twice that out.
inline constexpr converters::Conversion kProgramConversion = converters::chunked_conversion(
    converters::kInputBufferSize / kProgramWordSize, kProgramWordSize, kProgramRecordSize,
    address_program_words, record_length);
static_assert(converters::fits_frame(kProgramConversion));

}  // namespace dravelot

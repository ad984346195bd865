// SPDX-License-Identifier: MIT
// The two header images of a Cassette Vision program image: their layouts,
// their default contents, how the command-line values overlay them, and the
// writing of both files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <span>

namespace quarnel {

// Pattern header, "ptn777hdr.bin": magic, twelve zero bytes, bent pattern.
inline constexpr std::size_t kPatternHeaderSize = 48;
inline constexpr std::size_t kBentPatternOffset = 32;
inline constexpr std::size_t kBentPatternWidth = 16;

// Program header, "bin777hdr.bin": magic, four zero bytes, KeyMapA, KeyMapB, Title.
inline constexpr std::size_t kProgramHeaderSize = 256;
inline constexpr std::size_t kKeymapAOffset = 24;
inline constexpr std::size_t kKeymapBOffset = 32;
inline constexpr std::size_t kKeymapWidth = 8;
inline constexpr std::size_t kTitleOffset = 40;
inline constexpr std::size_t kTitleWidth = 216;

inline constexpr std::size_t kMagicWidth = 20;

static_assert(kBentPatternOffset + kBentPatternWidth == kPatternHeaderSize);
static_assert(kMagicWidth <= kBentPatternOffset);
static_assert(kMagicWidth <= kKeymapAOffset);
static_assert(kKeymapAOffset + kKeymapWidth == kKeymapBOffset);
static_assert(kKeymapBOffset + kKeymapWidth == kTitleOffset);
static_assert(kTitleOffset + kTitleWidth == kProgramHeaderSize);

using PatternHeader = std::array<unsigned char, kPatternHeaderSize>;
using ProgramHeader = std::array<unsigned char, kProgramHeaderSize>;

inline constexpr const char kPatternHeaderName[] = "ptn777hdr.bin";
inline constexpr const char kProgramHeaderName[] = "bin777hdr.bin";

namespace detail {

inline constexpr char kPatternMagic[] = "*CassetteVision*0000";
inline constexpr char kProgramMagic[] = "_CassetteVision_0001";

inline constexpr unsigned char kKeymapBDefault[kKeymapWidth] = {0x40, 0x20, 0x10, 0x08,
                                                                0x04, 0x02, 0x01, 0x00};

// An image of N zero bytes with `magic` at its start; the parameter's type
// admits only a magic of exactly kMagicWidth characters.
template <std::size_t N>
constexpr std::array<unsigned char, N> image_with_magic(const char (&magic)[kMagicWidth + 1]) {
    std::array<unsigned char, N> image{};
    for (std::size_t i = 0; i < kMagicWidth; ++i)
        image[i] = static_cast<unsigned char>(magic[i]);
    return image;
}

constexpr PatternHeader make_pattern_template() {
    PatternHeader image = image_with_magic<kPatternHeaderSize>(kPatternMagic);
    image[kBentPatternOffset] = 0xFF;
    return image;
}

constexpr ProgramHeader make_program_template() {
    ProgramHeader image = image_with_magic<kProgramHeaderSize>(kProgramMagic);
    for (std::size_t i = 0; i < kKeymapWidth; ++i)
        image[kKeymapBOffset + i] = kKeymapBDefault[i];
    return image;
}

}  // namespace detail

inline constexpr PatternHeader kPatternHeaderTemplate = detail::make_pattern_template();
inline constexpr ProgramHeader kProgramHeaderTemplate = detail::make_program_template();

static_assert(kPatternHeaderTemplate[0] == '*' && kPatternHeaderTemplate[19] == '0');
static_assert(kPatternHeaderTemplate[20] == 0 &&
              kPatternHeaderTemplate[kBentPatternOffset] == 0xFF);
static_assert(kProgramHeaderTemplate[0] == '_' && kProgramHeaderTemplate[19] == '1');
static_assert(kProgramHeaderTemplate[kKeymapBOffset] == 0x40 &&
              kProgramHeaderTemplate[kTitleOffset - 1] == 0x00);

// The fields of each header, in order, covering the whole file, as a
// reader of the headers names and checks them.
enum class FieldRole {
    magic,  // the fixed text at the start
    zero,   // always zero
    value,  // a byte list that an option may fill
    title,  // the title's bytes, then zeros
};

struct HeaderField {
    const char* name;
    std::size_t offset;
    std::size_t width;
    FieldRole role;
};

inline constexpr std::array<HeaderField, 3> kPatternHeaderFields = {{
    {"magic", 0, kMagicWidth, FieldRole::magic},
    {"zero", kMagicWidth, kBentPatternOffset - kMagicWidth, FieldRole::zero},
    {"bent pattern", kBentPatternOffset, kBentPatternWidth, FieldRole::value},
}};

inline constexpr std::array<HeaderField, 5> kProgramHeaderFields = {{
    {"magic", 0, kMagicWidth, FieldRole::magic},
    {"zero", kMagicWidth, kKeymapAOffset - kMagicWidth, FieldRole::zero},
    {"KeyMapA", kKeymapAOffset, kKeymapWidth, FieldRole::value},
    {"KeyMapB", kKeymapBOffset, kKeymapWidth, FieldRole::value},
    {"title", kTitleOffset, kTitleWidth, FieldRole::title},
}};

// The two images of a run: each starts as its template, and the values from
// the command line are laid over it.
struct HeaderImages {
    PatternHeader pattern = kPatternHeaderTemplate;
    ProgramHeader program = kProgramHeaderTemplate;
};

// Writes "ptn777hdr.bin", then "bin777hdr.bin"; the second is not attempted
// when the first fails. Two names of one file would leave the program header
// in the pattern header's place, so neither is written when the names
// already name one existing file (a hard or symbolic link from one to the
// other), and the program header is not emptied when it turns out to be the
// file just written as the pattern header (a dangling link that the first
// write made real). Both are reported as the program header's open error.
// Returns 0, or -1 after one diagnostic on `diagnostics`.
int write_headers(const HeaderImages& images, std::FILE* diagnostics = stderr);

// Writes `bytes` as the whole contents of `file`, just opened and empty,
// under the name `name`, and finishes it (platform::finish_output). Returns
// 0, or -1 after its diagnostic on `diagnostics`. A failure that shows only
// when the buffered data is flushed or the file closed counts as a failed
// write.
int write_whole_stream(std::FILE* file, const char* name, std::span<const unsigned char> bytes,
                       std::FILE* diagnostics);

}  // namespace quarnel

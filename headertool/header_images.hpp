// SPDX-License-Identifier: MIT
// The two header images of a Cassette Vision program image: their layouts,
// their default contents, how the command-line values overlay them, and the
// writing of both files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <span>
#include <string_view>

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

// A converted option value: n bytes, 1 <= n <= the field's width. An empty
// list stands for an option that was not given.
using ByteList = std::span<const unsigned char>;

// The pattern header: the template with the bent pattern over its first bytes.
PatternHeader make_pattern_header(ByteList bent_pattern);

// The program header: the template with both key maps and the title laid over
// it. The title must be at most kTitleWidth bytes.
ProgramHeader make_program_header(ByteList keymap_a, ByteList keymap_b, std::string_view title);

// Fills both images and writes "ptn777hdr.bin", then "bin777hdr.bin"; the
// second is not attempted when the first fails. The values have been checked
// by the caller: each list at most its field's width, the title at most
// kTitleWidth bytes. Returns 0, or -1 after one diagnostic on standard error
// (a file that cannot be opened or written).
int build_and_write_headers(ByteList bent_pattern, ByteList keymap_a, ByteList keymap_b,
                            std::string_view title);

// How the header files reach the system: the function that opens them and
// the stream that takes the diagnostics. The tool uses system_io(); a test
// hands in its own, such as a stream whose close fails.
struct FileIo {
    std::FILE* (*open)(const char* path, const char* mode) = nullptr;
    std::FILE* diagnostics = nullptr;
};

// std::fopen and standard error.
FileIo system_io();

// Writes `size` bytes as the complete new contents of `name`. Returns 0, or
// -1 after its diagnostic. A failure that shows only when the buffered data
// is flushed at the close counts as a failed write.
int write_whole_file(const char* name, const void* data, std::size_t size,
                     const FileIo& io = system_io());

}  // namespace quarnel

// The two header images of a Cassette Vision program image: their layouts,
// their default contents, how the command-line values overlay them, and the
// writing of both files.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace quarnel {

// Pattern header, "ptn777hdr.bin": magic, twelve zero bytes, bent pattern.
inline constexpr std::size_t pattern_header_size = 48;
inline constexpr std::size_t bent_pattern_offset = 32;
inline constexpr std::size_t bent_pattern_width = 16;

// Program header, "bin777hdr.bin": magic, four zero bytes, KeyMapA, KeyMapB, Title.
inline constexpr std::size_t program_header_size = 256;
inline constexpr std::size_t keymap_a_offset = 24;
inline constexpr std::size_t keymap_b_offset = 32;
inline constexpr std::size_t keymap_width = 8;
inline constexpr std::size_t title_offset = 40;
inline constexpr std::size_t title_width = 216;

inline constexpr std::size_t magic_width = 20;

static_assert(bent_pattern_offset + bent_pattern_width == pattern_header_size);
static_assert(magic_width <= bent_pattern_offset);
static_assert(magic_width <= keymap_a_offset);
static_assert(keymap_a_offset + keymap_width == keymap_b_offset);
static_assert(keymap_b_offset + keymap_width == title_offset);
static_assert(title_offset + title_width == program_header_size);

using PatternHeader = std::array<unsigned char, pattern_header_size>;
using ProgramHeader = std::array<unsigned char, program_header_size>;

inline constexpr const char pattern_header_name[] = "ptn777hdr.bin";
inline constexpr const char program_header_name[] = "bin777hdr.bin";

namespace detail {

inline constexpr char pattern_magic[] = "*CassetteVision*0000";
inline constexpr char program_magic[] = "_CassetteVision_0001";
static_assert(sizeof pattern_magic - 1 == magic_width);
static_assert(sizeof program_magic - 1 == magic_width);

inline constexpr unsigned char keymap_b_default[keymap_width] = {0x40, 0x20, 0x10, 0x08,
                                                                 0x04, 0x02, 0x01, 0x00};

template <std::size_t N>
constexpr std::array<unsigned char, N> image_with_magic(const char (&magic)[magic_width + 1]) {
    std::array<unsigned char, N> image{};
    for (std::size_t i = 0; i < magic_width; ++i) image[i] = static_cast<unsigned char>(magic[i]);
    return image;
}

constexpr PatternHeader make_pattern_template() {
    PatternHeader image = image_with_magic<pattern_header_size>(pattern_magic);
    image[bent_pattern_offset] = 0xFF;
    return image;
}

constexpr ProgramHeader make_program_template() {
    ProgramHeader image = image_with_magic<program_header_size>(program_magic);
    for (std::size_t i = 0; i < keymap_width; ++i) image[keymap_b_offset + i] = keymap_b_default[i];
    return image;
}

}  // namespace detail

inline constexpr PatternHeader pattern_header_template = detail::make_pattern_template();
inline constexpr ProgramHeader program_header_template = detail::make_program_template();

static_assert(pattern_header_template[0] == '*' && pattern_header_template[19] == '0');
static_assert(pattern_header_template[20] == 0 && pattern_header_template[bent_pattern_offset] == 0xFF);
static_assert(program_header_template[0] == '_' && program_header_template[19] == '1');
static_assert(program_header_template[keymap_b_offset] == 0x40 &&
              program_header_template[title_offset - 1] == 0x00);

// A converted option value: n bytes, 1 <= n <= the field's width. An empty
// list stands for an option that was not given.
using ByteList = std::span<const unsigned char>;

// The pattern header: the template with the bent pattern over its first bytes.
PatternHeader make_pattern_header(ByteList bent_pattern);

// The program header: the template with both key maps and the title laid over
// it. The title must be at most title_width bytes.
ProgramHeader make_program_header(ByteList keymap_a, ByteList keymap_b, std::string_view title);

// Fills both images and writes "ptn777hdr.bin", then "bin777hdr.bin".
// Returns 0, or -1 after one diagnostic on standard error (title too long,
// a file that cannot be opened or written).
int build_and_write_headers(ByteList bent_pattern, ByteList keymap_a, ByteList keymap_b,
                            const char* title);

// Writes `size` bytes as the complete new contents of `name`. Returns 0, or
// -1 after its diagnostic. A failure that shows only when the buffered data
// is flushed at the close counts as a failed write.
int write_whole_file(const char* name, const void* data, std::size_t size);

}  // namespace quarnel

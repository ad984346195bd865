// SPDX-License-Identifier: MIT
#include "header_images.hpp"

#include <algorithm>
#include <cstdio>

namespace quarnel {

namespace {

// Copies a value over the start of its field; the rest keeps its defaults.
template <std::size_t N>
void overlay(std::array<unsigned char, N>& image, std::size_t offset, std::size_t width,
             ByteList value) {
    std::copy_n(value.begin(), std::min(value.size(), width), image.begin() + offset);
}

std::FILE* open_file(const char* path, const char* mode) {
    return std::fopen(path, mode);
}

}  // namespace

PatternHeader make_pattern_header(ByteList bent_pattern) {
    PatternHeader image = kPatternHeaderTemplate;
    overlay(image, kBentPatternOffset, kBentPatternWidth, bent_pattern);
    return image;
}

ProgramHeader make_program_header(ByteList keymap_a, ByteList keymap_b, std::string_view title) {
    ProgramHeader image = kProgramHeaderTemplate;
    overlay(image, kKeymapAOffset, kKeymapWidth, keymap_a);
    overlay(image, kKeymapBOffset, kKeymapWidth, keymap_b);
    std::copy_n(title.begin(), std::min(title.size(), kTitleWidth), image.begin() + kTitleOffset);
    return image;
}

int build_and_write_headers(ByteList bent_pattern, ByteList keymap_a, ByteList keymap_b,
                            std::string_view title) {
    const PatternHeader pattern = make_pattern_header(bent_pattern);
    const ProgramHeader program = make_program_header(keymap_a, keymap_b, title);
    if (write_whole_file(kPatternHeaderName, pattern.data(), pattern.size()) == -1)
        return -1;
    return write_whole_file(kProgramHeaderName, program.data(), program.size());
}

FileIo system_io() {
    return {open_file, stderr};
}

int write_whole_file(const char* name, const void* data, std::size_t size, const FileIo& io) {
    std::FILE* file = io.open(name, "wb");
    if (file == nullptr) {
        std::fprintf(io.diagnostics, "file open error!(%s)\n", name);
        return -1;
    }
    // The image usually sits in the stream's buffer until the close, so a
    // full disk often shows only in the flush or the close.
    bool written = std::fwrite(data, size, 1, file) == 1 && std::fflush(file) == 0;
    if (std::fclose(file) != 0)
        written = false;
    if (!written) {
        std::fprintf(io.diagnostics, "file write error!(%s)\n", name);
        return -1;
    }
    return 0;
}

}  // namespace quarnel

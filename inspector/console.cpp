// SPDX-License-Identifier: MIT
#include "console.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "safe_output.hpp"
#include "streams.hpp"

namespace cvinspect {

void tell(const Console& console, std::string_view path, std::string_view reason) {
    std::string line = "cvinspect: ";
    line.append(path).append(": ").append(reason).append("\n");
    std::fwrite(line.data(), 1, line.size(), console.err);
    std::fflush(console.err);
}

void tell_usage(const Console& console, std::string_view reason) {
    std::string line = "cvinspect: ";
    line.append(reason).append(" (see cvinspect --help)\n");
    std::fwrite(line.data(), 1, line.size(), console.err);
    std::fflush(console.err);
}

void tell_no_memory(const Console& console, std::string_view path, std::string_view what) {
    // Without allocating: there may be no memory for a message either.
    std::fputs("cvinspect: ", console.err);
    std::fwrite(path.data(), 1, path.size(), console.err);
    std::fputs(": not enough memory to ", console.err);
    std::fwrite(what.data(), 1, what.size(), console.err);
    std::fputs("\n", console.err);
    std::fflush(console.err);
}

std::string system_reason(int error, std::string_view otherwise) {
    if (error == 0)
        return std::string(otherwise);
    return std::strerror(error);  // NOLINT(concurrency-mt-unsafe): one thread
}

std::FILE* open_input(std::string_view path, const Console& console) {
    if (path == kStandardStream)
        return console.in;
    errno = 0;
    std::FILE* input = std::fopen(std::string(path).c_str(), "rb");
    if (input == nullptr)
        tell(console, path, system_reason(errno, "cannot be opened"));
    return input;
}

void close_input(std::FILE* input, const Console& console) {
    if (input != console.in)
        std::fclose(input);
}

std::FILE* open_output(std::string_view path, std::FILE* input, const Console& console) {
    if (path == kStandardStream)
        return console.out;
    errno = 0;
    const platform::OpenedOutput opened =
        platform::open_output_against(std::string(path).c_str(), platform::examine_stream(input));
    if (opened.opening == platform::OutputOpening::opened)
        return opened.stream;
    tell(console, path,
         opened.opening == platform::OutputOpening::same_file
             ? std::string(kOwnFile)
             : system_reason(errno, "cannot be opened for writing"));
    return nullptr;
}

bool finish_output(std::FILE* output, std::string_view name, const Console& console, bool told) {
    int error = 0;
    if (output == console.out) {
        errno = 0;
        if (std::fflush(output) != 0 || std::ferror(output) != 0)
            error = errno != 0 ? errno : EIO;
    } else {
        error = platform::finish_output(output);
    }
    if (error != 0 && !told)
        tell(console, name, system_reason(error, "write error"));
    return error == 0 && !told;
}

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void put_hex(std::string& text, unsigned char byte) {
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 0x0F];
}

}  // namespace

void put_hex_bytes(std::string& text, std::span<const unsigned char> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            text += ' ';
        put_hex(text, bytes[i]);
    }
}

// Each piece is made in a small array and appended at once: a view is
// millions of them.
void put_hex4(std::string& text, unsigned value) {
    const std::array<char, 4> digits = {kHexDigits[value >> 12 & 0xF], kHexDigits[value >> 8 & 0xF],
                                        kHexDigits[value >> 4 & 0xF], kHexDigits[value & 0xF]};
    text.append(digits.data(), digits.size());
}

void put_decimal(std::string& text, std::uint64_t value, std::size_t width) {
    std::array<char, 24> digits;  // NOLINT(cppcoreguidelines-pro-type-member-init): to_chars fills
    const std::size_t length = static_cast<std::size_t>(
        std::to_chars(digits.begin(), digits.end(), value).ptr - digits.data());
    if (length < width)
        text.append(width - length, ' ');
    text.append(digits.data(), length);
}

void put_dot_row(std::string& text, unsigned char packed) {
    std::array<char, 8> dots{};
    for (std::size_t bit = 0; bit < dots.size(); ++bit)
        dots[bit] = (packed & (0x80u >> bit)) != 0 ? '#' : '.';
    text.append(dots.data(), dots.size());
}

std::string hex_bytes(std::span<const unsigned char> bytes) {
    std::string text;
    put_hex_bytes(text, bytes);
    return text;
}

std::string hex4(unsigned value) {
    std::string text;
    put_hex4(text, value);
    return text;
}

std::string decimal(std::uint64_t value, std::size_t width) {
    std::string text;
    put_decimal(text, value, width);
    return text;
}

std::string dot_row(unsigned char packed) {
    std::string text;
    put_dot_row(text, packed);
    return text;
}

std::string escaped(std::span<const unsigned char> bytes) {
    std::string text;
    for (const unsigned char byte : bytes) {
        if (byte == '\\' || byte == '"') {
            text += '\\';
            text += static_cast<char>(byte);
        } else if (byte >= 0x20 && byte < 0x7F) {
            text += static_cast<char>(byte);
        } else {
            text += "\\x";
            put_hex(text, byte);
        }
    }
    return text;
}

std::string counted(std::uint64_t count, std::string_view thing) {
    return std::to_string(count) + " " + std::string(thing) + (count == 1 ? "" : "s");
}

std::string dimensions(std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace cvinspect

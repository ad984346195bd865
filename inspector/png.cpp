// SPDX-License-Identifier: MIT
// The one place where the stb image libraries are compiled: PNG only, with
// no file access of their own (we hand them bytes). See png.hpp.
#include "png.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <new>
#include <optional>

#include "console.hpp"

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS (static_cast<int>(cvinspect::kMaxPictureSide))
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

// The encoder does not check its allocations: it takes them from an arena
// that throws when memory runs short and frees them all at once.
namespace cvinspect {
namespace {
std::pmr::memory_resource* encoder_arena = nullptr;
void* encoder_resize(void* block, std::size_t old_size, std::size_t size) {
    void* moved = encoder_arena->allocate(size, alignof(std::max_align_t));
    if (block != nullptr)
        std::memcpy(moved, block, std::min(old_size, size));
    return moved;
}
}  // namespace
}  // namespace cvinspect
#define STBIW_MALLOC(size) cvinspect::encoder_resize(nullptr, 0, size)
#define STBIW_REALLOC_SIZED(block, old_size, size) cvinspect::encoder_resize(block, old_size, size)
#define STBIW_FREE(block) static_cast<void>(block)
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace cvinspect {

namespace {

using namespace chunks;

// stb keeps the reason of its last failure, but gives none for some faults
// (a deflate block of the reserved type): each call that may fail is made
// after one that fails for a reason the call itself never gives, so that a
// reason read after it is its own. The call's result, and the reason.
template <typename Call>
auto with_reason(Call call) {
    const unsigned char byte = 0;
    int x = 0;
    int y = 0;
    int channels = 0;
    static_cast<void>(stbi_info_from_memory(&byte, 1, &x, &y, &channels));
    auto result = call();
    const std::string_view reason = stbi_failure_reason();
    return std::pair(std::move(result), reason == "unknown image type"
                                            ? std::optional<std::string>()
                                            : std::optional<std::string>(reason));
}

PngProblem out_of_memory() {
    return PngProblem{"not enough memory to decode the picture"};
}

// The image data's zlib header checked as PNG and RFC 1950 require, the
// data inflated into a buffer one byte larger than the header declares, so
// that more is refused, and its Adler-32 held against the bytes it gave.
std::optional<PngProblem> inflate_problem(const Walked& walked) {
    const std::span<const unsigned char> stream = walked.image_data;
    const std::uint64_t declared = image_data_size(walked.header);
    const std::string header_declares =
        " bytes that its header declares (" + form_text(walked.header) + ")";
    if (stream.size() < 2 || (stream[0] & 0x0F) != 8 || stream[0] >> 4 > 7 ||
        (stream[0] * 256u + stream[1]) % 31 != 0 || (stream[1] & 0x20) != 0)
        return PngProblem{"the PNG image data is not a valid zlib stream (its header " +
                          hex_bytes(stream.first(std::min<std::size_t>(2, stream.size()))) +
                          " is not deflate with a window of at most 32 KiB, no preset "
                          "dictionary and its check bits right)"};
    Bytes out(static_cast<std::size_t>(declared) + 1);
    const auto [got, reason] = with_reason([&] {
        return stbi_zlib_decode_buffer(
            reinterpret_cast<char*>(out.data()), static_cast<int>(out.size()),
            reinterpret_cast<const char*>(stream.data()), static_cast<int>(stream.size()));
    });
    if (got > static_cast<std::int64_t>(declared) || (got < 0 && reason == "output buffer limit"))
        return PngProblem{"the PNG image data inflates to more than the " +
                          std::to_string(declared) + header_declares};
    if (got < 0)
        return PngProblem{"the PNG image data is not a valid zlib stream (" +
                          reason.value_or("its deflate data is not valid") + ")"};
    if (got < static_cast<std::int64_t>(declared))
        return PngProblem{"the PNG image data inflates to " +
                          counted(static_cast<std::uint64_t>(got), "byte") + ", fewer than the " +
                          std::to_string(declared) + header_declares};
    if (stream.size() < 6 ||
        !check_matches(adler32(std::span(out).first(static_cast<std::size_t>(declared))),
                       big_endian_32(stream.data() + stream.size() - 4)))
        return PngProblem{"the PNG image data is corrupt: it fails its Adler-32 check"};
    return std::nullopt;
}

// The picture that stb decodes of the walked file, a pixel of the colour of
// the entries that fill up the palette refused.
std::variant<Picture, PngProblem> decode_walked(Walked walked) {
    const Header& header = walked.header;
    const auto idat_at = walked.file.begin() + static_cast<std::ptrdiff_t>(walked.idat_at);
    Bytes made(walked.file.begin(), idat_at);
    append_chunk(made, "IDAT", walked.image_data);
    Bytes().swap(walked.image_data);
    made.insert(made.end(), idat_at, walked.file.end());
    int width = 0;
    int height = 0;
    int channels = 0;
    const auto [rgba, reason] = with_reason([&] {
        return std::unique_ptr<unsigned char, void (*)(void*)>(
            stbi_load_from_memory(made.data(), static_cast<int>(made.size()), &width, &height,
                                  &channels, 4),
            stbi_image_free);
    });
    Bytes().swap(made);
    if (!rgba)
        return reason == "outofmem" ? out_of_memory()
                                    : PngProblem{"the PNG data is not valid (" +
                                                 reason.value_or("stb cannot decode it") + ")"};
    const std::size_t entries = walked.entries;
    const unsigned char past_blue = walked.past_blue;
    Picture picture{header.width, header.height, {}, walked.layout};
    picture.pixels.resize(std::size_t{header.width} * header.height * kChannels);
    for (std::size_t i = 0; i < std::size_t{header.width} * header.height; ++i) {
        const unsigned char* pixel = rgba.get() + 4 * i;
        if (header.colour_type == 3 && pixel[2] == past_blue && pixel[1] == 0 && pixel[3] == 0xFF &&
            pixel[0] >= entries)
            return PngProblem{"the PNG image data uses palette entry " + std::to_string(pixel[0]) +
                              " at pixel (" + std::to_string(i % header.width) + ", " +
                              std::to_string(i / header.width) + "), but the PLTE chunk has only " +
                              std::to_string(entries) + " entries"};
        picture.pixels[kChannels * i] = grey_of(pixel[0], pixel[1], pixel[2]);
        picture.pixels[kChannels * i + 1] = pixel[3];
    }
    return picture;
}

// The picture of a file's bytes; `done` lets go of them once they are
// walked, so that they are not held beside what stb is handed.
template <typename Done>
std::variant<Picture, PngProblem> decode(std::span<const unsigned char> file, Done&& done) {
    auto header = read_header(file.first(std::min(file.size(), kPngHeaderSize)));
    if (auto* problem = std::get_if<PngProblem>(&header))
        return std::move(*problem);
    Walked walked;
    walked.header = std::get<Header>(header);
    auto problem = walk_chunks(file, walked);
    done();
    if (!problem)
        problem = inflate_problem(walked);
    if (problem)
        return std::move(*problem);
    return decode_walked(std::move(walked));
}

}  // namespace

namespace chunks {

std::optional<Inflated> inflate_up_to(std::span<const unsigned char> stream, std::size_t limit) {
    // stb stops short of a run that would pass the buffer's end, and a run
    // is at most a stored block of 65535 bytes: a buffer that much larger
    // than the limit holds the first `limit` bytes of any longer text.
    constexpr std::size_t kLongestRun = 65535;
    Bytes out(limit + kLongestRun + 1);
    const auto [got, reason] = with_reason([&] {
        return stbi_zlib_decode_buffer(
            reinterpret_cast<char*>(out.data()), static_cast<int>(out.size()),
            reinterpret_cast<const char*>(stream.data()), static_cast<int>(stream.size()));
    });
    if (got < 0 && reason != "output buffer limit")
        return std::nullopt;
    const std::size_t size = got < 0 ? out.size() : static_cast<std::size_t>(got);
    out.resize(std::min(size, limit));
    return Inflated{std::move(out), size <= limit};
}

}  // namespace chunks

std::variant<Picture, PngProblem> decode_png(std::span<const unsigned char> file) {
    try {
        return decode(file, [] {});
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
}

std::variant<Picture, PngProblem> read_png(std::FILE* in) {
    try {
        // The header first, then the rest no further than its picture can
        // need.
        Bytes file;
        int error = read_up_to(in, kPngHeaderSize, file);
        if (error == 0) {
            const auto header = read_header(file);
            if (const auto* problem = std::get_if<PngProblem>(&header))
                return *problem;
            error = read_up_to(in, file_limit(std::get<Header>(header)), file);
        }
        if (error != 0)
            return PngProblem{system_reason(error, "read error")};
        return decode(file, [&] { Bytes().swap(file); });
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
}

std::vector<unsigned char> encode_png(const Picture& picture) {
    std::pmr::monotonic_buffer_resource arena;
    encoder_arena = &arena;
    try {
        const bool invert = picture.layout && picture.layout->invert;
        const unsigned char dot = invert ? 0xFF : 0x00;
        const unsigned char ground = invert ? 0x00 : 0xFF;
        // Each row its filter type 0 and four pixels to a byte, the leftmost
        // highest: 0 a dot, 1 the ground, 2 the ground fully transparent.
        const std::size_t stride = (std::size_t{picture.width} + 3) / 4 + 1;
        Bytes rows(stride * picture.height, 0);
        for (std::size_t y = 0; y < picture.height; ++y)
            for (std::size_t x = 0; x < picture.width; ++x) {
                const unsigned char* pixel = &picture.pixels[(y * picture.width + x) * kChannels];
                const unsigned index = pixel[1] == 0 ? 2 : pixel[0] == dot ? 0 : 1;
                rows[y * stride + 1 + x / 4] |=
                    static_cast<unsigned char>(index << (6 - 2 * (x % 4)));
            }
        int length = 0;
        const unsigned char* deflated =
            stbi_zlib_compress(rows.data(), static_cast<int>(rows.size()), &length, 8);
        Bytes file(kSignature.begin(), kSignature.end());
        Bytes ihdr;
        append_32(ihdr, picture.width);
        append_32(ihdr, picture.height);
        ihdr.insert(ihdr.end(), {2, 3, 0, 0, 0});
        append_chunk(file, "IHDR", ihdr);
        append_chunk(file, "PLTE",
                     std::array{dot, dot, dot, ground, ground, ground, ground, ground, ground});
        append_chunk(file, "tRNS", std::array<unsigned char, 3>{0xFF, 0xFF, 0x00});
        if (picture.layout) {
            const std::string record = layout_chunk_data(*picture.layout);
            append_chunk(file, "tEXt",
                         {reinterpret_cast<const unsigned char*>(record.data()), record.size()});
        }
        append_chunk(file, "IDAT", {deflated, static_cast<std::size_t>(length)});
        append_chunk(file, "IEND", {});
        encoder_arena = nullptr;
        return file;
    } catch (const std::bad_alloc&) {
        encoder_arena = nullptr;
        return {};
    }
}

}  // namespace cvinspect

// SPDX-License-Identifier: MIT
// The one place where the stb image libraries are compiled: PNG only, with
// no file access of their own (we hand them bytes), their allocations on our
// heap, and their warnings kept out of this build's. See png_stb.hpp.
#include "png_stb.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

#include "picture_layout.hpp"

namespace cvinspect::stb {

namespace {

// Each block starts with its header: its neighbours among the blocks held,
// its size, and whether the encoder holds it.
struct alignas(std::max_align_t) Header {
    Header* previous = nullptr;
    Header* next = nullptr;
    std::size_t size = 0;
    bool encoder = false;
};

struct Heap {
    std::size_t budget = kDefaultBudget;
    std::size_t held = 0;
    Header* blocks = nullptr;
};

Heap heap;

// What the encoder's allocations throw when they fail.
struct OutOfBudget {};

void link(Header* header) {
    header->previous = nullptr;
    header->next = heap.blocks;
    if (heap.blocks != nullptr)
        heap.blocks->previous = header;
    heap.blocks = header;
    heap.held += header->size;
}

void unlink(Header* header) {
    if (header->previous != nullptr)
        header->previous->next = header->next;
    else
        heap.blocks = header->next;
    if (header->next != nullptr)
        header->next->previous = header->previous;
    heap.held -= header->size;
}

// Whether a block of `more` bytes, in place of one of `less`, keeps the heap
// within its budget.
bool within_budget(std::size_t more, std::size_t less) {
    const std::size_t others = heap.held - less;
    return others <= heap.budget && more <= heap.budget - others &&
           more <= SIZE_MAX - sizeof(Header);
}

void* reallocate(void* block, std::size_t size, bool encoder) noexcept {
    Header* old_header = block != nullptr ? static_cast<Header*>(block) - 1 : nullptr;
    if (!within_budget(size, old_header != nullptr ? old_header->size : 0))
        return nullptr;
    const bool owned_by_encoder = old_header != nullptr && old_header->encoder;
    if (old_header != nullptr)
        unlink(old_header);
    auto* header = static_cast<Header*>(std::realloc(old_header, sizeof(Header) + size));
    if (header == nullptr) {
        if (old_header != nullptr)
            link(old_header);
        return nullptr;
    }
    header->size = size;
    header->encoder = owned_by_encoder || encoder;
    link(header);
    return header + 1;
}

void* allocate(std::size_t size) noexcept {
    return reallocate(nullptr, size, false);
}

void* reallocate_for_decoder(void* block, std::size_t size) noexcept {
    return reallocate(block, size, false);
}

void* allocate_for_encoder(std::size_t size) {
    void* block = reallocate(nullptr, size, true);
    if (block == nullptr)
        throw OutOfBudget{};
    return block;
}

void* reallocate_for_encoder(void* block, std::size_t size) {
    void* moved = reallocate(block, size, true);
    if (moved == nullptr)
        throw OutOfBudget{};
    return moved;
}

// Frees every block that the encoder still holds, after it stopped short.
void release_encoder_blocks() noexcept {
    for (Header* header = heap.blocks; header != nullptr;) {
        Header* next = header->next;
        if (header->encoder)
            release(header + 1);
        header = next;
    }
}

}  // namespace

std::size_t set_budget(std::size_t bytes) {
    const std::size_t old = heap.budget;
    heap.budget = bytes;
    return old;
}

void release(void* block) noexcept {
    if (block == nullptr)
        return;
    Header* header = static_cast<Header*>(block) - 1;
    unlink(header);
    std::free(header);
}

}  // namespace cvinspect::stb

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#endif

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS (static_cast<int>(cvinspect::kMaxPictureSide))
#define STBI_MALLOC(size) cvinspect::stb::allocate(size)
#define STBI_REALLOC(block, size) cvinspect::stb::reallocate_for_decoder(block, size)
#define STBI_FREE(block) cvinspect::stb::release(block)
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#define STBI_WRITE_NO_STDIO
#define STBIW_MALLOC(size) cvinspect::stb::allocate_for_encoder(size)
#define STBIW_REALLOC(block, size) cvinspect::stb::reallocate_for_encoder(block, size)
#define STBIW_FREE(block) cvinspect::stb::release(block)
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace cvinspect::stb {

Inflated inflate(std::span<const unsigned char> stream, std::span<unsigned char> out) {
    stbi__zbuf zlib;
    // stb reads through a non-const pointer but writes nothing there.
    auto* start = const_cast<stbi_uc*>(stream.data());
    zlib.zbuffer = start;
    zlib.zbuffer_end = start + stream.size() + kInflatePadding;
    auto* first = reinterpret_cast<char*>(out.data());
    // Not expandable: the output stops at the buffer's end, whatever the stream holds.
    const int whole = stbi__do_zlib(&zlib, first, static_cast<int>(out.size()), 0, 1);
    Inflated result;
    result.length = static_cast<std::size_t>(zlib.zout - zlib.zout_start);
    if (whole != 0) {
        result.end = InflateEnd::whole;
        // Whole bytes that stb fetched ahead are still in its bit buffer.
        result.consumed = static_cast<std::size_t>(zlib.zbuffer - start) -
                          static_cast<std::size_t>(zlib.num_bits / 8);
    } else if (std::strcmp(stbi_failure_reason(), "output buffer limit") == 0) {
        result.end = InflateEnd::past_end;
    } else {
        result.reason = stbi_failure_reason();
    }
    return result;
}

Buffer unfilter(std::span<unsigned char> image_data, const ImageForm& form) {
    stbi__context context{};
    context.img_x = form.width;
    context.img_y = form.height;
    context.img_n = static_cast<int>(form.channels);
    stbi__png png{};
    png.s = &context;
    png.depth = static_cast<int>(form.bit_depth);
    const int done = stbi__create_png_image_raw(
        &png, image_data.data(), static_cast<stbi__uint32>(image_data.size()),
        static_cast<int>(form.channels), form.width, form.height, static_cast<int>(form.bit_depth),
        static_cast<int>(form.colour_type));
    Buffer pixels(png.out);
    if (done == 0)
        pixels.reset();
    return pixels;
}

Encoded encode(const unsigned char* pixels, std::uint32_t width, std::uint32_t height,
               unsigned channels) {
    try {
        int length = 0;
        const int stride = static_cast<int>(width * channels);
        Buffer file(stbi_write_png_to_mem(pixels, stride, static_cast<int>(width),
                                          static_cast<int>(height), static_cast<int>(channels),
                                          &length));
        if (!file)
            return {};
        // The file is the caller's now, no longer among the encoder's blocks.
        (reinterpret_cast<Header*>(file.get()) - 1)->encoder = false;
        return {std::move(file), static_cast<std::size_t>(length)};
    } catch (const OutOfBudget&) {
        release_encoder_blocks();
        return {};
    }
}

}  // namespace cvinspect::stb

// SPDX-License-Identifier: MIT
// The view and the check of each kind, and the reading of a file's items in
// chunks that they share. Used by inspection.cpp only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "byte_io.hpp"
#include "inspection.hpp"

namespace cvinspect {

void inspect_header(ByteSource& source, Findings& findings);
void inspect_raw(ByteSource& source, Findings& findings);
void inspect_packed(ByteSource& source, Findings& findings);
void inspect_words(ByteSource& source, Findings& findings);
void inspect_records(ByteSource& source, Findings& findings);

// Bytes read at once: whole items of every kind, about 256 KiB.
inline constexpr std::size_t kChunkBytes = std::size_t{256} * 1024;

// A view hands on its text in pieces of about this size, so that the text of
// a chunk is never held whole.
inline constexpr std::size_t kTextBatch = std::size_t{32} * 1024;

// Hands on `text` once it has grown to a batch.
inline void pass_on(std::string& text, Findings& findings) {
    if (text.size() >= kTextBatch) {
        findings.view(text);
        text.clear();
    }
}

// Where the reading of a range of items stopped.
struct ItemsRead {
    std::uint64_t first = 0;   // the number of the first item read
    std::uint64_t items = 0;   // whole items read from there
    bool at_end = false;       // the file ended before the range did
    std::uint64_t length = 0;  // when at_end: the file's length in bytes
    std::size_t tail = 0;      // when at_end: bytes of a last, partial item
};

// Reads the items of `range` in whole items of `item` bytes and calls
// visit(bytes, number of the first item) for each chunk of them. A source
// that fails ends the reading as its end would; the caller asks the source.
template <typename Visit>
ItemsRead read_items(ByteSource& source, std::size_t item, const Range& range, Visit&& visit) {
    ItemsRead result;
    const std::uint64_t skip_bytes =
        range.from > UINT64_MAX / item ? UINT64_MAX : range.from * item;
    const std::uint64_t skipped = skip_bytes == 0 ? 0 : source.skip(skip_bytes);
    if (skipped < skip_bytes) {
        result.first = skipped / item;
        result.at_end = true;
        result.length = skipped;
        result.tail = static_cast<std::size_t>(skipped % item);
        return result;
    }
    result.first = range.from;
    const std::size_t per_chunk = kChunkBytes / item;
    std::vector<unsigned char> buffer(per_chunk * item);
    while (result.items < range.count) {
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(per_chunk, range.count - result.items));
        const std::size_t got = source.read({buffer.data(), want * item});
        const std::size_t whole = got / item;
        if (whole > 0)
            visit(std::span<const unsigned char>(buffer.data(), whole * item),
                  result.first + result.items);
        result.items += whole;
        if (got < want * item) {
            result.at_end = true;
            result.tail = got % item;
            result.length = (result.first + result.items) * item + result.tail;
            break;
        }
    }
    return result;
}

}  // namespace cvinspect

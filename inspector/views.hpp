// SPDX-License-Identifier: MIT
// The view and the check of each kind, and the reading of a file's items in
// chunks that they share. Used by inspection.cpp only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "inspection.hpp"

namespace cvinspect {

void inspect_header(Input& input, Report& report);
void inspect_raw(Input& input, Report& report);
void inspect_packed(Input& input, Report& report);
void inspect_words(Input& input, Report& report);
void inspect_records(Input& input, Report& report);

// Bytes read at once: whole items of every kind, about 64 KiB (below the
// size at which the C library maps memory of its own for a buffer).
inline constexpr std::size_t kChunkBytes = std::size_t{64} * 1024;

// Where the reading of a range of items stopped.
struct ItemsRead {
    std::uint64_t first = 0;   // the number of the first item read
    std::uint64_t items = 0;   // whole items read from there
    bool at_end = false;       // the file ended before the range did
    std::uint64_t length = 0;  // when at_end: the file's length in bytes
    std::size_t tail = 0;      // when at_end: bytes of a last, partial item
};

// Reads the items of `range` in whole items of `item` bytes and calls
// visit(bytes, number of the first item) for each chunk of them, until the
// range or the file ends, a read fails (as its end would; the input tells)
// or a write of the report failed.
template <typename Visit>
ItemsRead read_items(Input& input, std::size_t item, const Range& range, const Report& report,
                     Visit&& visit) {
    ItemsRead result;
    const std::uint64_t skip_bytes = range.from > std::numeric_limits<std::uint64_t>::max() / item
                                         ? std::numeric_limits<std::uint64_t>::max()
                                         : range.from * item;
    const std::uint64_t skipped = skip_bytes == 0 ? 0 : skip_input(input, skip_bytes);
    if (skipped < skip_bytes) {
        result.first = skipped / item;
        result.at_end = true;
        result.length = skipped;
        result.tail = static_cast<std::size_t>(skipped % item);
        return result;
    }
    result.first = range.from;
    const std::size_t per_chunk = kChunkBytes / item;
    // Not set to zero first: only what a read fills is used, and a small
    // file then costs only the pages it touches.
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(per_chunk * item);
    while (result.items < range.count && report.write_error() == 0) {
        const auto want = static_cast<std::size_t>(
            std::min<std::uint64_t>(per_chunk, range.count - result.items));
        const std::size_t got = read_input(input, {buffer.get(), want * item});
        const std::size_t whole = got / item;
        if (whole > 0)
            visit(std::span<const unsigned char>(buffer.get(), whole * item),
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

// When the range starts past the end of the file, one line of the view that
// says where the file ends, in its items: "record", "row" or "word".
void past_the_end(const ItemsRead& read, const Range& range, std::string_view item, Report& report);

}  // namespace cvinspect

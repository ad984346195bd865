// SPDX-License-Identifier: MIT
// Program records read back, for a reader of record files: the address that
// belongs at each place, the records whose address is another, and the
// words they were made of. No I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "program_addressing.hpp"

namespace dravelot {

// The address at record number n and the ones after it, in order.
class AddressCursor {
public:
    explicit AddressCursor(std::uint64_t n)
        : place_(static_cast<std::size_t>(n % kWordsPerPage)), page_(address_of_word(n).page) {}
    unsigned address() const { return address_of({kStepSequence[place_], page_}); }
    void advance() {
        if (++place_ == kWordsPerPage) {
            place_ = 0;
            page_ = static_cast<std::uint8_t>(page_ + 1);
        }
    }

private:
    std::size_t place_;
    std::uint8_t page_;
};

struct WrongAddress {
    std::uint64_t record;  // its number, from 0
    unsigned found;
    unsigned expected;
};

// Of the whole records of `records`, the first of which is record number
// `first`: the first whose address is not the one at its place; how many
// are (compared a record at a time with a cycle of addresses); whether
// none is.
std::optional<WrongAddress> first_wrong_address(std::uint64_t first,
                                                std::span<const unsigned char> records);
std::uint64_t count_wrong_addresses(std::uint64_t first, std::span<const unsigned char> records);
bool addresses_right(std::uint64_t first, std::span<const unsigned char> records);

// The words of whole records, high byte first, into `words` (2 bytes for
// every 4); returns the number of word bytes.
std::size_t words_of_records(std::span<const unsigned char> records,
                             std::span<unsigned char> words);

}  // namespace dravelot

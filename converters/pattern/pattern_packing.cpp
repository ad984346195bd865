// SPDX-License-Identifier: MIT
#include "pattern_packing.hpp"

#include <algorithm>

namespace lumbrisoke {

std::size_t pack_patterns(std::uint64_t /*offset*/, std::span<const unsigned char> raw,
                          std::span<unsigned char> packed) {
    std::size_t count = 0;
    for (std::size_t block = 0; block < raw.size(); block += kPatternBlockSize) {
        const std::size_t whole_records = (raw.size() - block) / kPatternRecordSize;
        const std::size_t records = std::min(whole_records, kPackedRecordsPerBlock);
        for (std::size_t r = 0; r < records; ++r) {
            const auto record =
                raw.subspan(block + r * kPatternRecordSize).first<kPatternRecordSize>();
            packed[count++] = pack_pattern_record(record);
        }
    }
    return count;
}

}  // namespace lumbrisoke

#include "pattern_packing.hpp"

#include <algorithm>

namespace lumbrisoke {

namespace {

// Whole blocks are read at once, about 64 KiB: every chunk then starts at a
// block boundary, and the skipped records are passed over inside the buffer,
// without a seek, so a pipe converts exactly like a regular file.
constexpr std::size_t kBlocksPerChunk = 106;
constexpr std::size_t kChunkSize = kBlocksPerChunk * kPatternBlockSize;
static_assert(kChunkSize <= std::size_t{64} * 1024);

}  // namespace

std::size_t pack_pattern_blocks(std::span<const unsigned char> raw,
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

converters::ConversionEnd pack_patterns(std::FILE* input, std::FILE* output) {
    // The frame has made both streams unbuffered: each request below goes
    // straight to the system.
    unsigned char raw[kChunkSize];
    unsigned char packed[kBlocksPerChunk * kPackedRecordsPerBlock];
    for (;;) {
        // A short count means the end of the input or a read error; on a
        // pipe, fread keeps reading until the chunk is full or one of them.
        const std::size_t got = std::fread(raw, 1, sizeof raw, input);
        const std::size_t count = pack_pattern_blocks(std::span(raw, got), packed);
        if (count > 0 && std::fwrite(packed, 1, count, output) != count)
            return converters::ConversionEnd::write_failed;
        if (got < sizeof raw)
            return std::ferror(input) ? converters::ConversionEnd::read_failed
                                      : converters::ConversionEnd::completed;
    }
}

}  // namespace lumbrisoke

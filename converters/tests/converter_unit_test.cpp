// SPDX-License-Identifier: MIT
// The work of both converters without any I/O: packing one pattern record and
// whole chunks of them, the step counter's sequence, addresses, the program
// record and whole chunks of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "harness.hpp"
#include "pattern_conversion.hpp"
#include "program_conversion.hpp"
#include "reference_conversions.hpp"

namespace {

using namespace lumbrisoke;
using namespace dravelot;

using Record = std::array<unsigned char, kPatternRecordSize>;

TEST(PackPatternRecord, PacksDotBytesThreeToTenIntoBitsSevenToZero) {
    struct Case {
        Record record;
        unsigned char packed;
    };
    const Case cases[] = {
        {{0xAA, 0xBB, 0xCC, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF}, 0x81},
        {{0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0x00},
        {{0x00, 0x00, 0x00, 0x30, 0x00, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00}, 0xA0},
        {{0x00, 0x00, 0x00, 0x01, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00}, 0xA0},
        {{0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00}, 0x42},
        {{0x00, 0x00, 0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}, 0xFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pack_pattern_record(c.record), c.packed) << "expected " << int(c.packed);
    }
}

// The step sequence from 0, one full period.
std::vector<int> step_period() {
    std::vector<int> steps;
    std::uint8_t step = 0;
    do {
        steps.push_back(step);
        step = next_step(step);
    } while (step != 0 && steps.size() < 200);
    return steps;
}

TEST(NextStep, RunsThroughEveryValueBelow127OnceWithPeriod127) {
    const std::vector<int> steps = step_period();
    ASSERT_EQ(steps.size(), 127u);

    const std::vector<int> start = {0,   1,   3,  7,  15,  31,  63,  126, 125, 123,
                                    119, 111, 95, 62, 124, 121, 115, 103, 79,  30};
    const std::vector<int> end = {26, 53, 106, 85, 42, 84, 40, 80, 32, 64};
    EXPECT_EQ(std::vector<int>(steps.begin(), steps.begin() + 20), start);
    EXPECT_EQ(std::vector<int>(steps.end() - 10, steps.end()), end);

    std::array<int, 128> seen{};
    for (int s : steps)
        ++seen[s];
    for (int v = 0; v < 127; ++v)
        EXPECT_EQ(seen[v], 1) << "value " << v;
    EXPECT_EQ(seen[127], 0);
}

TEST(NextStep, OnlySixtyFourLeadsBackToZeroAnd127StaysPut) {
    EXPECT_EQ(next_step(127), 127);
    for (int v = 0; v < 128; ++v) {
        EXPECT_EQ(next_step(static_cast<std::uint8_t>(v)) == 0, v == 64) << "value " << v;
    }
}

// The layout of a record, byte by byte: the address low byte first, then the
// word's two bytes in reverse order; and both read back from those bytes.
TEST(ProgramRecord, AddressThenWordBothLowByteFirst) {
    struct Case {
        unsigned address;
        std::array<unsigned char, 2> word;  // as the word file holds it
        RecordBytes record;
    };
    const Case cases[] = {
        {0x0000, {0x12, 0x34}, {0x00, 0x00, 0x34, 0x12}},
        {0x0001, {0x56, 0x78}, {0x01, 0x00, 0x78, 0x56}},
        {0x0080, {0xAB, 0xCD}, {0x80, 0x00, 0xCD, 0xAB}},
        {0x0100, {0x00, 0xFF}, {0x00, 0x01, 0xFF, 0x00}},
        {0x0185, {0xFF, 0x00}, {0x85, 0x01, 0x00, 0xFF}},
        {0x7FC0, {0x01, 0x02}, {0xC0, 0x7F, 0x02, 0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const unsigned value = word_value(c.word);
        EXPECT_EQ(encode_record(c.address, value), c.record);
        EXPECT_EQ(record_address(c.record), c.address);
        EXPECT_EQ(record_word(c.record), value);
        EXPECT_EQ(word_bytes(record_word(c.record)), c.word);
    }
}

// An address's page and step, and the address of a counter, for the pages
// and steps at the ends of their ranges.
TEST(Address, PageAboveTheSevenBitsOfTheStep) {
    struct Case {
        unsigned page, step, address;
    };
    const Case cases[] = {
        {0, 0, 0x0000}, {0, 1, 0x0001}, {0, 126, 0x007E},  {1, 0, 0x0080},
        {2, 0, 0x0100}, {3, 5, 0x0185}, {255, 64, 0x7FC0}, {255, 126, 0x7FFE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(
            address_of({static_cast<std::uint8_t>(c.step), static_cast<std::uint8_t>(c.page)}),
            c.address);
        EXPECT_EQ(address_page(c.address), c.page);
        EXPECT_EQ(address_step(c.address), c.step);
    }
}

// The shared sample bytes, as the functions take them.
std::vector<unsigned char> sample(std::size_t length) {
    const harness::Bytes bytes = harness::sample_bytes(length);
    return {bytes.begin(), bytes.end()};
}

harness::Bytes to_bytes(std::span<const unsigned char> data) {
    return {data.begin(), data.end()};
}

// The packed bytes of `raw` as the shared reference makes them.
std::vector<unsigned char> reference_packing(std::span<const unsigned char> raw) {
    const harness::Bytes packed = harness::reference_packed(to_bytes(raw));
    return {packed.begin(), packed.end()};
}

// Packs `raw` with the tool's chunk function from a copy that starts
// `offset` bytes into its buffer, so that the loads meet every alignment;
// asserts the count and that nothing is written past it. Every chunk starts at
// a block boundary, so the chunk's own offset does not matter.
std::vector<unsigned char> pack_at_offset(std::span<const unsigned char> raw, std::size_t offset) {
    std::vector<unsigned char> buffer(offset + raw.size());
    std::copy(raw.begin(), raw.end(), buffer.begin() + static_cast<std::ptrdiff_t>(offset));
    const std::size_t room = (raw.size() / kPatternBlockSize + 1) * kPackedRecordsPerBlock;
    std::vector<unsigned char> packed(room + 16, 0xEE);
    const std::size_t count =
        pack_patterns(kPatternConversion.input_chunk, std::span(buffer).subspan(offset),
                      std::span(packed).first(room));
    EXPECT_LE(count, room);
    EXPECT_TRUE(std::all_of(packed.begin() + static_cast<std::ptrdiff_t>(count), packed.end(),
                            [](unsigned char c) { return c == 0xEE; }))
        << "written past the count";
    packed.resize(count);
    return packed;
}

TEST(PackPatterns, PacksTheFirst49WholeRecordsOfEachBlockForEveryLengthAndStart) {
    const std::vector<unsigned char> raw = sample(3 * kPatternBlockSize + 2 * kPatternRecordSize);
    const std::vector<unsigned char> all = reference_packing(raw);
    for (std::size_t length = 0; length <= raw.size(); ++length) {
        const std::size_t expected = reference_packing(std::span(raw).first(length)).size();
        // Every length from the buffer's start; around the record and
        // block boundaries also from every start within 16 bytes.
        const bool near_boundary = length % kPatternRecordSize <= 1 ||
                                   length % kPatternBlockSize >= kPatternBlockSize - 12 ||
                                   length % kPatternBlockSize <= 12;
        for (std::size_t offset = 0; offset < (near_boundary ? 16u : 1u); ++offset) {
            const std::vector<unsigned char> packed =
                pack_at_offset(std::span(raw).first(length), offset);
            ASSERT_SAME_BYTES(to_bytes(packed), to_bytes(std::span(all).first(expected)))
                << "length " << length << " offset " << offset;
        }
    }
}

// Records are packed sixteen at a time, and those left over in each block
// are gathered across blocks, sixteen blocks' worth at a time: lengths around
// those counts of blocks, up to a whole chunk, each ending at a block
// boundary, inside the packed records of a block or among its skipped ones.
TEST(PackPatterns, PacksEveryBlockOfLongInputsUpToAWholeChunk) {
    const std::size_t chunk_blocks = kPatternConversion.input_chunk / kPatternBlockSize;
    const std::vector<unsigned char> raw = sample(kPatternConversion.input_chunk);
    for (const std::size_t blocks : {std::size_t{15}, std::size_t{16}, std::size_t{17},
                                     std::size_t{32}, std::size_t{33}, chunk_blocks - 1}) {
        for (const std::size_t tail : {std::size_t{0}, 16 * kPatternRecordSize + 5,
                                       48 * kPatternRecordSize, kPatternBlockSize - 1}) {
            const std::size_t length = std::min(blocks * kPatternBlockSize + tail, raw.size());
            const auto input = std::span(raw).first(length);
            ASSERT_SAME_BYTES(to_bytes(pack_at_offset(input, 3)),
                              to_bytes(reference_packing(input)))
                << blocks << " blocks and " << tail << " bytes";
        }
    }
}

TEST(PackPatterns, EveryByteValueAtEveryDotCountsAsSetExactlyWhenNotZero) {
    // One record per value, dot and background: the value at one dot, the
    // background at the other seven and in bytes 0 to 2. The backgrounds show
    // a carry or borrow from one dot byte into its neighbours.
    std::vector<unsigned char> raw;
    for (const unsigned char background : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
        for (unsigned value = 0; value < 256; ++value) {
            for (std::size_t dot = 3; dot < kPatternRecordSize; ++dot) {
                Record record;
                record.fill(background);
                record[dot] = static_cast<unsigned char>(value);
                raw.insert(raw.end(), record.begin(), record.end());
            }
        }
    }
    const std::vector<unsigned char> expected = reference_packing(raw);
    for (const std::size_t offset : {0u, 1u, 5u}) {
        EXPECT_SAME_BYTES(to_bytes(pack_at_offset(raw, offset)), to_bytes(expected))
            << "offset " << offset;
    }
}

TEST(PackPatterns, RandomInputsMatchTheByteByByteForm) {
    // Whole random bytes (zero dots are rare here, unlike in sample), at
    // random lengths and starts.
    unsigned x = 7;
    const auto next = [&x] {
        x = x * 1103515245u + 12345u;
        return x >> 8;
    };
    std::vector<unsigned char> raw(40 * kPatternBlockSize);
    for (unsigned char& c : raw)
        c = static_cast<unsigned char>(next());
    for (int round = 0; round < 40; ++round) {
        const std::span<const unsigned char> input = std::span(raw).first(next() % raw.size());
        const std::size_t offset = next() % 16;
        ASSERT_SAME_BYTES(to_bytes(pack_at_offset(input, offset)),
                          to_bytes(reference_packing(input)))
            << "length " << input.size() << " offset " << offset;
    }
}

TEST(AddressProgramWords, MatchesTheReferenceFromAnyFirstWordForAnyCount) {
    // Words are addressed eight at a time, and 127 rows of eight start at
    // every place of a page once: 1020 words meet every way a row can cross
    // a page's end.
    constexpr std::size_t kMostWords = 1020;
    const std::vector<unsigned char> words = sample(2 * kMostWords + 1);
    // Word numbers at page and cycle boundaries (a row that ends exactly at
    // a page's end, one that crosses it, one that crosses from page 255 into
    // page 0), beyond the first cycle, and the first word of the second chunk;
    // counts around a row and around whole pages.
    const std::uint64_t chunk_words = kProgramConversion.input_chunk / kProgramWordSize;
    for (std::uint64_t first :
         {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{119}, std::uint64_t{120},
          std::uint64_t{126}, std::uint64_t{127}, std::uint64_t{254}, std::uint64_t{32509},
          std::uint64_t{32511}, std::uint64_t{32512}, std::uint64_t{97636}, chunk_words}) {
        EXPECT_EQ(address_of(address_of_word(first)), harness::reference_address(first))
            << "word " << first;

        for (const std::size_t count :
             {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{9},
              std::size_t{15}, std::size_t{16}, std::size_t{17}, std::size_t{126}, std::size_t{127},
              std::size_t{128}, std::size_t{255}, kMostWords}) {
            // From an odd start, with an odd byte after the last word, and
            // room for one record more, which must stay untouched.
            std::vector<unsigned char> input(1 + 2 * count + 1, 0x55);
            std::copy_n(words.begin(), 2 * count + 1, input.begin() + 1);
            std::vector<unsigned char> records(kProgramRecordSize * (count + 1), 0xEE);
            ASSERT_EQ(address_program_words(first * kProgramWordSize, std::span(input).subspan(1),
                                            std::span(records).first(kProgramRecordSize * count)),
                      kProgramRecordSize * count);
            const harness::Bytes expected =
                harness::reference_records(to_bytes(std::span(words).first(2 * count)), first);
            ASSERT_SAME_BYTES(to_bytes(std::span(records).first(kProgramRecordSize * count)),
                              expected)
                << count << " words from " << first;
            EXPECT_EQ(to_bytes(std::span(records).last(kProgramRecordSize)), "\xEE\xEE\xEE\xEE")
                << "written past word " << first + count;
        }
    }
}

// The whole-output lengths, against the formulas of the two file formats:
// 49 x (L div 616) + min(49, (L mod 616) div 11) packed bytes and
// 4 x (L div 2) record bytes, also for lengths beyond 32 bits.
TEST(OutputLength, FollowsTheFormulasForAnyInputLength) {
    struct Case {
        std::uint64_t input, packed, records;
    };
    const std::uint64_t big = std::uint64_t{1} << 40;  // 616 x 1784921473 + 408
    const Case cases[] = {
        {0, 0, 0},
        {1, 0, 0},
        {10, 0, 20},
        {11, 1, 20},
        {538, 48, 1076},
        {539, 49, 1076},
        {615, 49, 1228},
        {616, 49, 1232},
        {627, 50, 1252},
        {1770, 146, 3540},
        {big, 49 * std::uint64_t{1784921473} + 37, 4 * (big / 2)},
        {big + 160, 49 * std::uint64_t{1784921473} + 49, 4 * (big / 2 + 80)},
        {UINT64_MAX, 49 * (UINT64_MAX / 616) + 1, 4 * (UINT64_MAX / 2)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(packed_length(c.input), c.packed) << c.input;
        EXPECT_EQ(record_length(c.input), c.records) << c.input;
        EXPECT_EQ(kPatternConversion.output_length(c.input), c.packed) << c.input;
        EXPECT_EQ(kProgramConversion.output_length(c.input), c.records) << c.input;
    }
}

// The lengths are what the chunk functions make, for every length of a few
// blocks.
TEST(OutputLength, MatchesWhatTheChunkFunctionsMake) {
    const std::vector<unsigned char> input = sample(3 * kPatternBlockSize + 30);
    std::vector<unsigned char> output(2 * input.size());
    for (std::size_t length = 0; length <= input.size(); ++length) {
        const auto raw = std::span(input).first(length);
        ASSERT_EQ(packed_length(length), pack_patterns(0, raw, output)) << length;
        ASSERT_EQ(record_length(length), address_program_words(0, raw, output)) << length;
    }
}

}  // namespace

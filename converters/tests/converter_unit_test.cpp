// SPDX-License-Identifier: MIT
// The work of both converters without any I/O: packing one pattern record and
// whole chunks of them, the step counter's sequence, the address counter, the
// program record and whole chunks of them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "harness.hpp"
#include "pattern_packing.hpp"
#include "program_addressing.hpp"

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

// The address counter advanced by one record, the way the file format
// describes it: the step moves on, and when it comes back to 0 the page moves
// on too. The reference that the table-driven addressing is held against.
AddressCounter advance_address(AddressCounter counter) {
    counter.step = next_step(counter.step);
    if (counter.step == 0)
        counter.page = static_cast<std::uint8_t>((counter.page + 1) % 256);
    return counter;
}

TEST(AdvanceAddress, NthWordGetsPageNDiv127AndStepAtPlaceNMod127) {
    const std::vector<int> steps = step_period();
    ASSERT_EQ(steps.size(), 127u);
    AddressCounter counter;
    // Two whole cycles of 256 pages and a little more.
    for (long n = 0; n < 2 * 256 * 127 + 130; ++n) {
        ASSERT_EQ(counter.page, (n / 127) % 256) << "word " << n;
        ASSERT_EQ(counter.step, steps[static_cast<std::size_t>(n % 127)]) << "word " << n;
        counter = advance_address(counter);
    }
}

using ProgramRecord = std::array<unsigned char, kProgramRecordSize>;

// The record of `word` at `at`, byte by byte: the address low byte first,
// then the word's two bytes in reverse order.
ProgramRecord expected_record(AddressCounter at, std::span<const unsigned char, 2> word) {
    const unsigned address = at.page * 128u + at.step;
    return {static_cast<unsigned char>(address & 0xFFu), static_cast<unsigned char>(address >> 8),
            word[1], word[0]};
}

TEST(ProgramRecordValue, AddressThenWordBothLowByteFirst) {
    struct Case {
        int page, step;
        std::array<unsigned char, 2> word;
        ProgramRecord record;
    };
    const Case cases[] = {
        {0, 0, {0x12, 0x34}, {0x00, 0x00, 0x34, 0x12}},
        {0, 1, {0x56, 0x78}, {0x01, 0x00, 0x78, 0x56}},
        {1, 0, {0xAB, 0xCD}, {0x80, 0x00, 0xCD, 0xAB}},
        {2, 0, {0x00, 0xFF}, {0x00, 0x01, 0xFF, 0x00}},
        {3, 5, {0xFF, 0x00}, {0x85, 0x01, 0x00, 0xFF}},
        {255, 64, {0x01, 0x02}, {0xC0, 0x7F, 0x02, 0x01}},
    };
    for (const Case& c : cases) {
        const AddressCounter at{static_cast<std::uint8_t>(c.step),
                                static_cast<std::uint8_t>(c.page)};
        const std::uint32_t value = program_record_value(at, c.word);
        const ProgramRecord low_byte_first = {
            static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
            static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
        EXPECT_EQ(low_byte_first, c.record) << "page " << c.page << " step " << c.step;
        EXPECT_EQ(expected_record(at, c.word), c.record) << "page " << c.page << " step " << c.step;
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

TEST(PackPatterns, PacksTheFirst49WholeRecordsOfEachBlockForEveryLength) {
    const std::vector<unsigned char> raw = sample(3 * kPatternBlockSize + 2 * kPatternRecordSize);
    for (std::size_t length = 0; length <= raw.size(); ++length) {
        harness::Bytes expected;
        for (std::size_t r = 0; (r + 1) * kPatternRecordSize <= length; ++r)
            if (r % 56 < kPackedRecordsPerBlock)
                expected.push_back(static_cast<char>(pack_pattern_record(
                    std::span(raw).subspan(r * kPatternRecordSize).first<kPatternRecordSize>())));
        // Every chunk starts at a block boundary, so where it lies in the
        // input does not matter.
        for (std::uint64_t offset :
             {std::uint64_t{0}, std::uint64_t{kPatternConversion.input_chunk}}) {
            std::vector<unsigned char> packed(4 * kPackedRecordsPerBlock, 0xEE);
            const std::size_t count = pack_patterns(offset, std::span(raw).first(length), packed);
            ASSERT_SAME_BYTES(to_bytes(std::span(packed).first(count)), expected)
                << "length " << length << ", offset " << offset;
        }
    }
}

TEST(AddressProgramWords, MatchesAdvancingTheCounterFromAnyFirstWord) {
    const std::vector<unsigned char> words = sample(2 * 300 + 1);  // and an odd byte
    // Word numbers at page and cycle boundaries, beyond the first cycle, and
    // at the start of the second chunk.
    const std::uint64_t chunk_words = kProgramConversion.input_chunk / kProgramWordSize;
    for (std::uint64_t first :
         {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{126}, std::uint64_t{127},
          std::uint64_t{128}, std::uint64_t{253}, std::uint64_t{254}, std::uint64_t{32511},
          std::uint64_t{32512}, std::uint64_t{97636}, chunk_words}) {
        AddressCounter counter;
        for (std::uint64_t n = 0; n < first; ++n)
            counter = advance_address(counter);
        const AddressCounter at_first = address_of_word(first);
        EXPECT_EQ(at_first.step, counter.step) << "word " << first;
        EXPECT_EQ(at_first.page, counter.page) << "word " << first;

        harness::Bytes expected;
        for (std::size_t i = 0; i < 300; ++i) {
            const ProgramRecord record =
                expected_record(counter, std::span(words).subspan(2 * i).first<2>());
            expected += to_bytes(record);
            counter = advance_address(counter);
        }
        std::vector<unsigned char> records(kProgramRecordSize * 300);
        const std::size_t count = address_program_words(first * kProgramWordSize, words, records);
        ASSERT_SAME_BYTES(to_bytes(std::span(records).first(count)), expected) << "word " << first;
    }
}

}  // namespace

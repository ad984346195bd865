// SPDX-License-Identifier: MIT
// The shared comparison of byte strings: it must fail on every difference,
// of a byte or of the length alone, and say where the bytes part.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "harness.hpp"

namespace {

using harness::Bytes;

// Tests the byte comparison and the sample generator of the harness. The helper here asserts that
// a comparison fails and hands its message back, so that cases can look for the sizes, the offset
// and the bytes in brackets. Further cases cover files that may be absent, and the last one checks
// that sample bytes repeat for a seed and mix zeros with other values.
std::string failure(const Bytes& actual, const Bytes& expected) {
    const testing::AssertionResult result = harness::same_bytes("a", "e", actual, expected);
    EXPECT_FALSE(result);
    return result.message();
}

TEST(SameBytes, EqualStringsPass) {
    EXPECT_TRUE(harness::same_bytes("a", "e", Bytes(), Bytes()));
    EXPECT_TRUE(
        harness::same_bytes("a", "e", harness::sample_bytes(300), harness::sample_bytes(300)));
    // Two absent files count as equal.
    EXPECT_TRUE(harness::same_bytes("a", "e", std::optional<Bytes>(), std::optional<Bytes>()));
    EXPECT_TRUE(
        harness::same_bytes("a", "e", std::optional<Bytes>("x"), std::optional<Bytes>("x")));
}

TEST(SameBytes, ReportsTheSizesAndTheFirstDifference) {
    Bytes expected(40, '\0');
    Bytes actual = expected;
    // Two bytes differ, but only the first may be reported.
    actual[20] = '\x12';
    actual[30] = '\x34';
    const std::string message = failure(actual, expected);
    EXPECT_NE(message.find("sizes: 40 (actual) and 40 (expected)"), std::string::npos) << message;
    EXPECT_NE(message.find("offset 20 (0x14)"), std::string::npos) << message;
    // The window starts 4 bytes before offset 20 and ends at 28, so the second difference at 30
    // lies outside it.
    EXPECT_NE(message.find("actual   from offset 16: 00 00 00 00 [12] 00"), std::string::npos)
        << message;
    EXPECT_NE(message.find("expected from offset 16: 00 00 00 00 [00] 00"), std::string::npos)
        << message;
}

TEST(SameBytes, ALengthAloneIsADifference) {
    const Bytes longer = harness::bytes({0x01, 0x02, 0x03});
    // The shorter string is a prefix of the longer, so no byte differs and only the size check can
    // fail.
    const std::string message = failure(longer.substr(0, 2), longer);
    EXPECT_NE(message.find("sizes: 2 (actual) and 3 (expected)"), std::string::npos) << message;
    EXPECT_NE(message.find("actual   from offset 0: 01 02 [end]"), std::string::npos) << message;
    EXPECT_NE(message.find("expected from offset 0: 01 02 [03]"), std::string::npos) << message;
    // With nothing expected the difference lies at offset 0; the assertion inside the helper is
    // the whole check.
    failure(longer, Bytes());
}

TEST(SameBytes, AnAbsentFileDiffersFromAnyBytes) {
    // An empty file is present, so it must not pass for a missing one.
    EXPECT_FALSE(harness::same_bytes("a", "e", std::optional<Bytes>(), std::optional<Bytes>("")));
    EXPECT_FALSE(harness::same_bytes("a", "e", std::optional<Bytes>(""), std::optional<Bytes>()));
    EXPECT_FALSE(
        harness::same_bytes("a", "e", std::optional<Bytes>("x"), std::optional<Bytes>("y")));
}

TEST(SampleBytes, FollowTheirSeedAndMixZeroAndOther) {
    EXPECT_EQ(harness::sample_bytes(64, 3), harness::sample_bytes(64, 3));
    EXPECT_NE(harness::sample_bytes(64, 3), harness::sample_bytes(64, 4));
    const Bytes sample = harness::sample_bytes(1000);
    const auto zeros = std::count(sample.begin(), sample.end(), '\0');
    // The generator is deterministic, so these wide bounds around one half cannot fail by chance.
    EXPECT_GT(zeros, 300);
    EXPECT_LT(zeros, 700);
}

}  // namespace

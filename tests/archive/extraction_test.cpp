// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>

#include "extraction.h"

namespace {

// The first three numbers go into settleRange and the last two are what must come back. In first
// and last, -1 stands for a number that was not given.
struct RangeCase {
    const char* name;
    int32_t first;
    int32_t last;
    int32_t chunkCount;
    int32_t settledFirst;
    // Inclusive, so three chunks settle to 0 through 2. An empty range shows as a last below its
    // first, as in 3 through 2.
    int32_t settledLast;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RangeCase& c, std::ostream* out) { *out << c.name; }

class SettleRangeTest : public testing::TestWithParam<RangeCase> {};

// Works on plain numbers, with no pair of files. For 2, 100 and 10 chunks the last is cut to 9.
// For 1 and -1 the range is chunk 1 alone, while 3 and -1 with three chunks gives 3 through 2,
// which visits nothing.
TEST_P(SettleRangeTest, ChunksVisited) {
    const RangeCase& c = GetParam();
    kestrum::ChunkRange range = kestrum::settleRange(c.first, c.last, c.chunkCount);
    EXPECT_EQ(range.first, c.settledFirst);
    EXPECT_EQ(range.last, c.settledLast);
}

// A settled range with first > last visits nothing.
INSTANTIATE_TEST_SUITE_P(Ranges, SettleRangeTest,
                         testing::Values(RangeCase{"NoNumbersMeanEveryChunk", -1, -1, 3, 0, 2},
                                         RangeCase{"OneNumberMeansThatChunk", 1, -1, 3, 1, 1},
                                         RangeCase{"OneNumberAtTheCountMeansNothing", 3, -1, 3, 3, 2},
                                         RangeCase{"OneNumberBeyondTheCountMeansNothing", 5, -1, 3, 5, 2},
                                         RangeCase{"NegativeOneNumberStaysAlone", -5, -1, 3, -5, -5},
                                         RangeCase{"MinusOneFirstStartsAtZero", -1, 1, 3, 0, 1},
                                         RangeCase{"LastIsClippedToTheCount", 2, 100, 10, 2, 9},
                                         RangeCase{"NegativeFirstIsKept", -3, 1, 3, -3, 1},
                                         RangeCase{"DescendingRangeIsEmpty", 4, 2, 10, 4, 2}),
                         [](const testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

}  // namespace

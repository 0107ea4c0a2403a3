#include <gtest/gtest.h>

#include <ostream>

#include <vector>

#include "rewriting.h"
#include "unit_fixtures.h"

namespace {

using namespace archivetest;
using kestrum::TargetUse;

struct LayoutCase {
    const char* name;
    int32_t chunkCount;
    TargetUse use;
    int32_t target;
    std::vector<int32_t> layout;  // old chunk at each new position, -1 for the source
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

class RewriteLayoutTest : public testing::TestWithParam<LayoutCase>, protected InFreshDirectory {};

TEST_P(RewriteLayoutTest, OldChunksAroundTheTarget) {
    const LayoutCase& c = GetParam();
    ASSERT_EQ(openPair(std::vector<int32_t>(static_cast<size_t>(c.chunkCount), 0), Bytes{1}), c.chunkCount);
    kestrum::RewritePlan plan{c.target, c.use, nullptr, 0};
    std::vector<int32_t> layout;
    for (int32_t position = 0; position < kestrum::newChunkCount(plan); ++position)
        layout.push_back(kestrum::oldChunkAt(plan, position));
    EXPECT_EQ(layout, c.layout);
}

INSTANTIATE_TEST_SUITE_P(
    Plans, RewriteLayoutTest,
    testing::Values(LayoutCase{"InsertBeforeTheFirst", 3, TargetUse::InsertSource, 0, {-1, 0, 1, 2}},
                    LayoutCase{"InsertBeforeTheLast", 3, TargetUse::InsertSource, 2, {0, 1, -1, 2}},
                    LayoutCase{"InsertIntoOneChunk", 1, TargetUse::InsertSource, 0, {-1, 0}},
                    LayoutCase{"ReplaceTheMiddle", 3, TargetUse::ReplaceBySource, 1, {0, -1, 2}},
                    LayoutCase{"ReplaceTheLast", 3, TargetUse::ReplaceBySource, 2, {0, 1, -1}},
                    LayoutCase{"DeleteTheFirst", 3, TargetUse::Drop, 0, {1, 2}},
                    LayoutCase{"DeleteTheLast", 3, TargetUse::Drop, 2, {0, 1}},
                    LayoutCase{"DeleteTheOnlyChunk", 1, TargetUse::Drop, 0, {}}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

struct SizeCase {
    const char* name;
    std::vector<int32_t> entries;
    size_t dataSize;
    TargetUse use;
    int32_t target;
    int64_t sourceSize;
    int64_t plannedSize;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class PlannedSizeTest : public testing::TestWithParam<SizeCase>, protected InFreshDirectory {};

TEST_P(PlannedSizeTest, EveryReadableKeptChunkAndTheSource) {
    const SizeCase& c = GetParam();
    ASSERT_GT(openPair(c.entries, patternBytes(c.dataSize, 3)), 0);
    kestrum::RewritePlan plan{c.target, c.use, nullptr, c.sourceSize};
    EXPECT_EQ(kestrum::plannedDataSize(plan, static_cast<int64_t>(c.dataSize)), c.plannedSize);
}

INSTANTIATE_TEST_SUITE_P(
    Plans, PlannedSizeTest,
    testing::Values(SizeCase{"DeleteFromAGaplessPair", {0, 10, 25}, 40, TargetUse::Drop, 1, 0, 25},
                    SizeCase{"ReplaceCountsTheSourceInstead", {0, 10, 25}, 40, TargetUse::ReplaceBySource, 1, 7, 32},
                    SizeCase{"BytesBeforeTheFirstEntryAreLeftOut", {5, 20, 30}, 45, TargetUse::Drop, 0, 0, 25},
                    SizeCase{"UnreadableChunksCountNothing", {0, 200}, 150, TargetUse::ReplaceBySource, 1, 5, 5},
                    // Overlapping chunks add up to more than the data file holds.
                    SizeCase{"DecreasingOffsetsExceedTheDataSize", {0, 60, 20}, 100, TargetUse::Drop, 1, 0, 140},
                    SizeCase{"DecreasingOffsetsWithASource", {50, 100, 0}, 100, TargetUse::InsertSource, 0, 10,
                             160}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

}  // namespace

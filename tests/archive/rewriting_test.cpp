// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>
#include <string>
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
    const pairstore::ChunkChange change = kestrum::changeOf(kestrum::RewritePlan{c.target, c.use, nullptr});
    const pairstore::RewritePlan plan{&change, 1};
    std::vector<int32_t> layout;
    pairstore::eachPlace(
        c.chunkCount, plan,
        [](void* context, int32_t old, const pairstore::ChunkChange*) {
            static_cast<std::vector<int32_t>*>(context)->push_back(old);
        },
        &layout);
    EXPECT_EQ(layout, c.layout);
    EXPECT_EQ(pairstore::newChunkCount(c.chunkCount, plan), std::ssize(c.layout));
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
    const kestrum::Source source{"source", -1, nullptr, c.sourceSize, kestrum::SourceProblem::None};
    kestrum::RewritePlan plan{c.target, c.use, &source};
    EXPECT_EQ(kestrum::plannedDataSize(plan), c.plannedSize);
}

INSTANTIATE_TEST_SUITE_P(
    Plans, PlannedSizeTest,
    testing::Values(SizeCase{"DeleteFromAGaplessPair", {0, 10, 25}, 40, TargetUse::Drop, 1, 0, 25},
                    SizeCase{"ReplaceCountsTheSourceInstead", {0, 10, 25}, 40, TargetUse::ReplaceBySource, 1, 7, 32},
                    SizeCase{"BytesBeforeTheFirstEntryAreLeftOut", {5, 20, 30}, 45, TargetUse::Drop, 0, 0, 25},
                    SizeCase{"UnreadableChunksCountNothing", {0, 200}, 150, TargetUse::ReplaceBySource, 1, 5, 5},
                    // Overlapping chunks add up to more than the data file holds.
                    SizeCase{"DecreasingOffsetsExceedTheDataSize", {0, 60, 20}, 100, TargetUse::Drop, 1, 0, 140},
                    SizeCase{"DecreasingOffsetsWithASource", {50, 100, 0}, 100, TargetUse::InsertSource, 0, 10, 160}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// The oracle of every rewrite: the pair rebuilt the plain way, in memory, chunk by
// chunk: entries from 0 without gaps, each kept chunk's bytes if it can be read, none
// if it cannot, the source at its place.
struct ModelPair {
    Bytes header;
    Bytes data;
};

Bytes readableChunk(const std::vector<int32_t>& entries, const Bytes& data, size_t index) {
    int64_t start = entries[index];
    int64_t end = index + 1 < entries.size() ? entries[index + 1] : static_cast<int64_t>(data.size());
    if (end - start <= 0 || start < 0 || end > static_cast<int64_t>(data.size())) return {};
    return slice(data, static_cast<size_t>(start), static_cast<size_t>(end));
}

ModelPair rebuiltInMemory(const std::vector<int32_t>& entries, const Bytes& data, TargetUse use, size_t target,
                          const Bytes& source) {
    std::vector<Bytes> chunks;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i == target && use != TargetUse::Drop) chunks.push_back(source);
        if (i != target || use == TargetUse::InsertSource) chunks.push_back(readableChunk(entries, data, i));
    }
    return ModelPair{headerOf(entriesOf(chunks)), concat(chunks)};
}

struct OracleCase {
    const char* name;
    std::vector<int32_t> entries;
    size_t dataSize;
    size_t trailingBytes;  // after the last whole entry of the header
};

void PrintTo(const OracleCase& c, std::ostream* out) { *out << c.name; }

const OracleCase oracleCases[] = {
    {"IncreasingWithoutGaps", {0, 10, 25, 31}, 40, 0},
    {"IncreasingWithGaps", {3, 10, 20, 33}, 40, 0},
    {"EqualOffsetsMakeEmptyChunks", {0, 10, 10, 10, 30}, 40, 0},
    {"EndsWithAnEmptyChunk", {0, 12, 40}, 40, 0},
    {"DecreasingOffsetsOverlap", {20, 5, 30, 0}, 40, 0},
    {"OutOfRangeOffsets", {0, 50, -4, 20}, 40, 0},
    {"LastChunkPastTheEnd", {0, 10, 45}, 40, 0},
    {"TrailingHeaderBytes", {0, 8, 16}, 40, 3},
    {"OneChunk", {0}, 40, 0},
};

class RewriteOracleTest : public testing::TestWithParam<OracleCase>, protected InFreshDirectory {
protected:
    Bytes data = patternBytes(GetParam().dataSize, 7);

    void placePair() {
        Bytes header = concat({headerOf(GetParam().entries), Bytes(GetParam().trailingBytes, 0xAB)});
        testsupport::writeFile("audiohed.WL6", header);
        testsupport::writeFile("audiot.WL6", data);
        testing::internal::CaptureStdout();
        ASSERT_GT(kestrum::openArchive("WL6", kestrum::PairAccess::Exclusive), 0);
        testing::internal::GetCapturedStdout();
    }

    void expectPair(const ModelPair& expected) {
        kestrum::resetArchive();
        EXPECT_EQ(testsupport::readFile("audiohed.WL6"), expected.header);
        EXPECT_EQ(testsupport::readFile("audiot.WL6"), expected.data);
    }
};

TEST_P(RewriteOracleTest, EveryRewriteEqualsThePlainRebuild) {
    const std::vector<int32_t>& entries = GetParam().entries;
    const Bytes source = patternBytes(9, 3);
    for (size_t target = 0; target < entries.size(); ++target) {
        for (TargetUse use : {TargetUse::InsertSource, TargetUse::ReplaceBySource, TargetUse::Drop}) {
            SCOPED_TRACE("target " + std::to_string(target) + ", use " + std::to_string(static_cast<int>(use)));
            placePair();
            testsupport::writeFile("source.bin", source);
            testing::internal::CaptureStdout();
            auto n = static_cast<int32_t>(target);
            if (use == TargetUse::Drop) kestrum::deleteChunk(n);
            else {
                kestrum::Source taken = kestrum::takeSource("source.bin");
                kestrum::storeChunk(taken, n, use == TargetUse::ReplaceBySource);
                kestrum::releaseSource(&taken);
            }
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
            expectPair(rebuiltInMemory(entries, data, use, target, source));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Headers, RewriteOracleTest, testing::ValuesIn(oracleCases),
                         [](const testing::TestParamInfo<OracleCase>& info) { return std::string(info.param.name); });

}  // namespace

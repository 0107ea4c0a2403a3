// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>

#include <string>
#include <vector>

#include "archive_index.h"
#include "unit_fixtures.h"

namespace {

using namespace archivetest;
using kestrum::archiveIndex;

constexpr int64_t TwoGiB = int64_t{1} << 31;

std::string summary(int32_t chunks) {
    return "FileIO: Audio Files:\n-> head: audiohed.WL6\n-> main: audiot.WL6\n-> Total Chunks: " +
           std::to_string(chunks) + "\n";
}

const std::string HeaderError = "FileIO: Error opening header file: audiohed.WL6\n";
const std::string DataNotFound = "FileIO: Audio file not found: audiot.WL6\n";

struct OpenCase {
    const char* name;
    Content header;
    Content data;
    std::string extension;
    int32_t result;
    std::string printed;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }

class OpenArchiveTest : public testing::TestWithParam<OpenCase>, protected InFreshDirectory {};

TEST_P(OpenArchiveTest, ResultMessageAndIndex) {
    const OpenCase& c = GetParam();
    place("audiohed." + c.extension, c.header);
    place("audiot." + c.extension, c.data);
    testing::internal::CaptureStdout();
    int32_t result = kestrum::openArchive(c.extension.c_str(), kestrum::PairAccess::Shared);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(archiveIndex.chunkCount, c.result);
    EXPECT_EQ(archiveIndex.pair.offsets == nullptr, c.result == 0);
    bool pathsBuilt = c.extension.size() <= 250;
    EXPECT_EQ(std::string(archiveIndex.headerPath), pathsBuilt ? "audiohed." + c.extension : "");
    EXPECT_EQ(std::string(archiveIndex.dataPath), pathsBuilt ? "audiot." + c.extension : "");
}

const Bytes TenBytes = patternBytes(10, 1);

INSTANTIATE_TEST_SUITE_P(
    Pairs, OpenArchiveTest,
    testing::Values(
        OpenCase{"HeaderOf0Bytes", Bytes{}, TenBytes, "WL6", 0, HeaderError},
        OpenCase{"HeaderOf1Byte", Bytes{0}, TenBytes, "WL6", 0, HeaderError},
        OpenCase{"HeaderOf2Bytes", Bytes{0, 0}, TenBytes, "WL6", 0, HeaderError},
        OpenCase{"HeaderOf3Bytes", Bytes{0, 0, 0}, TenBytes, "WL6", 0, HeaderError},
        OpenCase{"HeaderOf4BytesHasOneChunk", headerOf({0}), TenBytes, "WL6", 1, summary(1)},
        OpenCase{"HeaderOf7BytesHasOneChunk", Bytes{0, 0, 0, 0, 9, 9, 9}, TenBytes, "WL6", 1, summary(1)},
        OpenCase{"HeaderOf9BytesHasTwoChunks", concat({headerOf({0, 5}), Bytes{7}}), TenBytes, "WL6", 2, summary(2)},
        OpenCase{"HeaderMissing", Missing{}, TenBytes, "WL6", 0, HeaderError},
        OpenCase{"DataMissing", headerOf({0}), Missing{}, "WL6", 0, DataNotFound},
        OpenCase{"BothMissingNamesOnlyTheData", Missing{}, Missing{}, "WL6", 0, DataNotFound},
        OpenCase{"EmptyDataIsAccepted", headerOf({0}), Bytes{}, "WL6", 1, summary(1)},
        OpenCase{"DataOf2GiB", headerOf({0}), Sparse{TwoGiB}, "WL6", 0, "FileIO: Audio file too large: audiot.WL6\n"},
        OpenCase{"DataJustUnder2GiB", headerOf({0}), Sparse{TwoGiB - 1}, "WL6", 1, summary(1)},
        OpenCase{"HeaderOf2GiB", Sparse{TwoGiB}, TenBytes, "WL6", 0, HeaderError},
        // 259-character names exceed what a directory entry holds, so the pair is not found,
        // but the paths are built whole.
        OpenCase{"ExtensionOf250CharactersIsLookedFor", Missing{}, Missing{}, std::string(250, 'x'), 0,
                 "FileIO: Audio file not found: audiot." + std::string(250, 'x') + "\n"},
        OpenCase{"ExtensionOf251CharactersIsRefused", Missing{}, Missing{}, std::string(251, 'x'), 0,
                 "FileIO: Extension too long (at most 250 characters)\n"}),
    [](const testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

class ArchiveIndexTest : public testing::Test, protected InFreshDirectory {};

TEST_F(ArchiveIndexTest, EntriesAreSignedLittleEndian) {
    ASSERT_EQ(openPair({0, 0x01020304, -1, INT32_MAX, INT32_MIN}, TenBytes), 5);
    EXPECT_EQ(std::vector<int32_t>(archiveIndex.pair.offsets, archiveIndex.pair.offsets + 5),
              (std::vector<int32_t>{0, 0x01020304, -1, INT32_MAX, INT32_MIN}));
}

TEST_F(ArchiveIndexTest, OpeningAgainReplacesTheIndex) {
    ASSERT_EQ(openPair({0, 3, 6}, TenBytes), 3);
    testsupport::writeFile("audiohed.SOD", headerOf({0}));
    testsupport::writeFile("audiot.SOD", TenBytes);
    testing::internal::CaptureStdout();
    EXPECT_EQ(kestrum::openArchive("SOD", kestrum::PairAccess::Shared), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(archiveIndex.chunkCount, 1);
    EXPECT_STREQ(archiveIndex.dataPath, "audiot.SOD");
}

TEST_F(ArchiveIndexTest, ResetClearsTheIndex) {
    ASSERT_EQ(openPair({0}, TenBytes), 1);
    kestrum::resetArchive();
    EXPECT_EQ(archiveIndex.chunkCount, 0);
    EXPECT_EQ(archiveIndex.pair.offsets, nullptr);
    EXPECT_STREQ(archiveIndex.headerPath, "");
    EXPECT_STREQ(archiveIndex.dataPath, "");
    EXPECT_EQ(archiveIndex.pair.data.descriptor, -1);
}

struct ChunkCase {
    const char* name;
    std::vector<int32_t> entries;
    size_t dataSize;
    int32_t index;
    int32_t result;
    std::string printed;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ChunkCase& c, std::ostream* out) { *out << c.name; }

class ChunkReadTest : public testing::TestWithParam<ChunkCase>, protected InFreshDirectory {
protected:
    Bytes data;
    void SetUp() override {
        data = patternBytes(GetParam().dataSize, 5);
        ASSERT_GT(openPair(GetParam().entries, data), 0);
    }
    Bytes expectedBytes() const {
        const ChunkCase& c = GetParam();
        auto start = static_cast<size_t>(c.entries[static_cast<size_t>(c.index)]);
        return slice(data, start, start + static_cast<size_t>(c.result));
    }
};

TEST_P(ChunkReadTest, ReadChunkIntoStoresNoMoreThanTheChunk) {
    const ChunkCase& c = GetParam();
    constexpr uint8_t Untouched = 0xEE;
    Bytes destination(c.dataSize + 8, Untouched);
    testing::internal::CaptureStdout();
    int32_t result = kestrum::readChunkInto(c.index, destination.data());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    ASSERT_EQ(result, c.result);
    size_t stored = result > 0 ? static_cast<size_t>(result) : 0;
    EXPECT_EQ(slice(destination, 0, stored), result > 0 ? expectedBytes() : Bytes{});
    EXPECT_EQ(slice(destination, stored, destination.size()), Bytes(destination.size() - stored, Untouched));
}

std::string outOfBounds(int32_t last, int32_t index) {
    return "FileIO: AUD chunk index out of bounds [0, " + std::to_string(last) + "]: " + std::to_string(index) + "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, ChunkReadTest,
    testing::Values(ChunkCase{"OneEntryTakesTheWholeData", {0}, 100, 0, 100, ""},
                    ChunkCase{"FirstOfTwo", {0, 100}, 150, 0, 100, ""},
                    ChunkCase{"LastRunsToTheEndOfTheData", {0, 100}, 150, 1, 50, ""},
                    ChunkCase{"LastEntryAtTheEndIsEmpty", {0, 100}, 100, 1, 0, ""},
                    ChunkCase{"EmptyMiddleChunk", {0, 10, 10}, 20, 1, 0, ""},
                    ChunkCase{"EmptyChunkBeyondTheDataIsStillEmpty", {200, 200, 0}, 100, 0, 0, ""},
                    ChunkCase{"NegativeSizeFailsSilently", {50, 20}, 100, 0, -1, ""},
                    ChunkCase{"ChunkPassingTheEndFails", {0, 200}, 150, 0, -1, ""},
                    ChunkCase{"LastEntryBeyondTheDataFails", {0, 160}, 150, 1, -1, ""},
                    ChunkCase{"NegativeStartFails", {-10, 0}, 100, 0, -1, ""},
                    ChunkCase{"NegativeLastStartFails", {-5}, 10, 0, -1, ""},
                    ChunkCase{"IndexOfTheCountIsOutOfBounds", {0, 10}, 20, 2, -1, outOfBounds(1, 2)},
                    ChunkCase{"MinusOneIsOutOfBounds", {0, 10}, 20, -1, -1, outOfBounds(1, -1)},
                    ChunkCase{"LowestIndexIsOutOfBounds", {0}, 20, INT32_MIN, -1, outOfBounds(0, INT32_MIN)}),
    [](const testing::TestParamInfo<ChunkCase>& info) { return std::string(info.param.name); });

// Every read goes through the handle taken when the pair was opened, so the pair that
// was opened is the pair that is read, whatever happens to the names meanwhile.
TEST_F(ArchiveIndexTest, ReadsComeFromThePairAsOpened) {
    ASSERT_EQ(openPair({0, 0, 4}, TenBytes), 3);
    ASSERT_EQ(std::remove("audiot.WL6"), 0);
    testsupport::writeFile("audiot.WL6", patternBytes(10, 9));
    Bytes destination(6);
    testing::internal::CaptureStdout();
    EXPECT_EQ(kestrum::readChunkInto(0, destination.data()), 0);
    EXPECT_EQ(kestrum::readChunkInto(2, destination.data()), 6);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(destination, slice(TenBytes, 4, 10));
}

// A data file cut short by another program after the pair was opened fails the read.
TEST_F(ArchiveIndexTest, DataCutShortFailsTheReadSilently) {
    ASSERT_EQ(openPair({0, 4}, TenBytes), 2);
    ASSERT_EQ(truncate("audiot.WL6", 5), 0);
    Bytes destination(6);
    testing::internal::CaptureStdout();
    EXPECT_EQ(kestrum::readChunkInto(1, destination.data()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(ArchiveIndexTest, ShortReadFails) {
    std::string shortFile = findShortReadFile();
    if (shortFile.empty()) GTEST_SKIP() << "no file here claims more bytes than it yields";
    testsupport::writeFile("audiohed.WL6", headerOf({0}));
    ASSERT_EQ(symlink(shortFile.c_str(), "audiot.WL6"), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(kestrum::openArchive("WL6", kestrum::PairAccess::Shared), 1);
    testing::internal::GetCapturedStdout();
    Bytes destination(8192);
    EXPECT_EQ(kestrum::readChunkInto(0, destination.data()), -1);
}

}  // namespace

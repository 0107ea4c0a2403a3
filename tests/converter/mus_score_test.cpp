// SPDX-License-Identifier: MIT
#include "mus_score.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <string>

#include "instrument_bank.h"
#include "music_formats.h"
#include "test_support.h"

namespace {

using testsupport::Bytes;

using musicformats::MusHeader;

// The header as given, then rest: what lies between the header and the body, the
// body, and anything after it.
Bytes withHeader(const MusHeader& header, const Bytes& rest) {
    Bytes file;
    musicformats::appendMusHeader(file, header);
    file.insert(file.end(), rest.begin(), rest.end());
    return file;
}

// The file with another signature in its first four bytes.
Bytes withSignature(const char* signature, Bytes file) {
    std::copy(signature, signature + 4, file.begin());
    return file;
}

std::string summary(unsigned instruments, unsigned primary, unsigned secondary, unsigned start, unsigned size) {
    return " File info:\n ----------\nInstrument count   " + std::to_string(instruments) + "\nPrimary   channels " +
           std::to_string(primary) + "\nSecondary channels " + std::to_string(secondary) + "\nScore start " +
           std::to_string(start) + " (size " + std::to_string(size) + ")\n";
}

struct LoadedScore {
    int result;
    std::string output;
};

LoadedScore loadFrom(const std::string& path) {
    testing::internal::CaptureStdout();
    const int result = tolvane::loadScore(path.c_str());
    return {result, testing::internal::GetCapturedStdout()};
}

class MusScoreTest : public testing::Test {
protected:
    void SetUp() override { tolvane::releaseInputs(); }
    void TearDown() override { tolvane::releaseInputs(); }

    LoadedScore load(const Bytes& file) {
        testsupport::writeFile(dir.file("song.mus"), file);
        return loadFrom(dir.file("song.mus"));
    }

    testsupport::TempDir dir;
};

struct LoadCase {
    const char* name;
    Bytes file;
    std::string output;
    Bytes body;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

class ScoreLoads : public MusScoreTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(ScoreLoads, KeepsTheBodyAndPrintsTheSummary) {
    const LoadCase& c = GetParam();
    const LoadedScore loaded = load(c.file);
    EXPECT_EQ(loaded.result, 1);
    EXPECT_EQ(loaded.output, c.output);
    ASSERT_EQ(tolvane::musScore.scoreLength, c.body.size());
    ASSERT_NE(tolvane::musScore.body, nullptr);
    EXPECT_EQ(Bytes(tolvane::musScore.body, tolvane::musScore.body + c.body.size()), c.body);
}

// The summary's order (instruments, primary, secondary, start, size) is not the
// header's, so every field gets a distinct value.
INSTANTIATE_TEST_SUITE_P(Cases, ScoreLoads,
                         testing::Values(LoadCase{"BodyAfterInstrumentList",
                                                  withHeader({.scoreLength = 3,
                                                              .scoreStart = 20,
                                                              .primaryChannels = 5,
                                                              .secondaryChannels = 1,
                                                              .instrumentCount = 2},
                                                             {0x30, 0x00, 0x31, 0x00, 0x10, 0x20, 0x60, 0xAA, 0xBB}),
                                                  summary(2, 5, 1, 20, 3),
                                                  {0x10, 0x20, 0x60}},
                                         LoadCase{"EmptyBodyWithStartBeyondTheEnd",
                                                  withHeader({.scoreLength = 0, .scoreStart = 5000}, {}),
                                                  summary(0, 0, 0, 5000, 0),
                                                  {}},
                                         LoadCase{"StartInsideTheHeader",
                                                  withHeader({.scoreLength = 4, .scoreStart = 2}, {}),
                                                  summary(0, 0, 0, 2, 4),
                                                  {'S', 0x1A, 4, 0}},
                                         LoadCase{"LargestFieldsPrintUnsigned",
                                                  withHeader({.scoreLength = 1,
                                                              .scoreStart = 16,
                                                              .primaryChannels = 0xFFFF,
                                                              .secondaryChannels = 0x8000,
                                                              .instrumentCount = 0xFFFF},
                                                             {0x60}),
                                                  summary(65535, 65535, 32768, 16, 1),
                                                  {0x60}}),
                         [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    Bytes file;
    std::string output;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class ScoreFails : public MusScoreTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(ScoreFails, PrintsItsLineAndLeavesTheScoreEmpty) {
    const FailureCase& c = GetParam();
    const LoadedScore loaded = load(c.file);
    EXPECT_EQ(loaded.result, 0);
    EXPECT_EQ(loaded.output, c.output);
    EXPECT_EQ(tolvane::musScore.body, nullptr);
    EXPECT_EQ(tolvane::musScore.scoreLength, 0);
    EXPECT_EQ(tolvane::musScore.instrumentCount, 0);
}

const Bytes FifteenHeaderBytes = [] {
    Bytes header = withHeader({.scoreLength = 4, .primaryChannels = 1}, {});
    header.pop_back();
    return header;
}();

INSTANTIATE_TEST_SUITE_P(
    Cases, ScoreFails,
    testing::Values(FailureCase{"EmptyFile", {}, "Unexpected end of file\n\n"},
                    FailureCase{"ShortHeader", FifteenHeaderBytes, "Unexpected end of file\n\n"},
                    FailureCase{"WrongFourthByte", withSignature("MUS\x1B", withHeader({}, {})), "Not a MUS file\n\n"},
                    FailureCase{"LowerCaseLetters", withSignature("mus\x1A", withHeader({}, {})), "Not a MUS file\n\n"},
                    FailureCase{"StartBeyondTheEnd", withHeader({.scoreLength = 1, .scoreStart = 200}, {}),
                                "Unexpected end of file\n\n"},
                    FailureCase{"BodyShorterThanItsLength", withHeader({.scoreLength = 4, .scoreStart = 16}, {1, 2, 3}),
                                "Unexpected end of file\n\n"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(MusScoreTest, MissingFileCannotBeOpened) {
    const LoadedScore loaded = loadFrom(dir.file("absent.mus"));
    EXPECT_EQ(loaded.result, 0);
    EXPECT_EQ(loaded.output, "Can't open file\n\n");
    EXPECT_EQ(tolvane::musScore.body, nullptr);
}

TEST_F(MusScoreTest, FailedLoadReleasesTheScoreHeldBefore) {
    ASSERT_EQ(load(withHeader({.scoreLength = 1, .instrumentCount = 3}, {0x60})).result, 1);
    EXPECT_EQ(load(withSignature("MUSX", withHeader({}, {}))).result, 0);
    EXPECT_EQ(tolvane::musScore.body, nullptr);
    EXPECT_EQ(tolvane::musScore.instrumentCount, 0);
}

TEST_F(MusScoreTest, ReleaseInputsEmptiesTheScore) {
    ASSERT_EQ(load(withHeader({.scoreLength = 2, .primaryChannels = 4}, {1, 2})).result, 1);
    tolvane::releaseInputs();
    EXPECT_EQ(tolvane::musScore.body, nullptr);
    EXPECT_EQ(tolvane::musScore.scoreLength, 0);
    EXPECT_EQ(tolvane::musScore.primaryChannels, 0);
}

}  // namespace

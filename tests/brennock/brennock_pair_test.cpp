// SPDX-License-Identifier: MIT
// brennock import on the pair through the pair store: the pair it writes is byte for
// byte kestrum's, on pairs with gaps and unreadable chunks too; it judges the chunk on
// the pair as it holds it under the lock, says on standard error while it waits for
// that lock, and imports that run at once all land and all say where.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "brennock_runs.h"
#include "program_runner.h"
#include "robustness_support.h"

namespace {

using namespace brennocktest;
using testsupport::TempDir;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

Bytes headerOf(const std::vector<int32_t>& entries) {
    Bytes header;
    for (int32_t entry : entries) testsupport::appendU32(header, static_cast<uint32_t>(entry));
    return header;
}

std::vector<int32_t> entriesOf(const Bytes& header) {
    std::vector<int32_t> entries;
    for (size_t at = 0; at + 4 <= header.size(); at += 4)
        entries.push_back(static_cast<int32_t>(header[at] | header[at + 1] << 8 | header[at + 2] << 16 |
                                               static_cast<uint32_t>(header[at + 3]) << 24));
    return entries;
}

struct SamePairCase {
    const char* name;
    bool gappy;  // a pair with gaps, overlapping and out-of-range chunks instead of the sample's
    std::vector<std::string> brennockOptions;
    std::vector<std::string> kestrumArgs;  // the same with kestrum, the chunk file as tolvane names it
};

void PrintTo(const SamePairCase& c, std::ostream* out) { *out << c.name; }

// Chunk 0 after a gap, 1 ends before it starts, 2 runs past the end, 3 and 4 readable
// but out of order with 2.
const std::vector<int32_t> GappyEntries = {5, 30, 20, 500, 60, 90};

void preparePair(const std::string& dir, bool gappy) {
    makeSamples(dir);
    if (!gappy) return;
    Bytes data;
    for (int i = 0; i < 100; ++i) data.push_back(static_cast<uint8_t>(i * 7 + 1));
    testsupport::writeFile(dir + "/audiohed.SMP", headerOf(GappyEntries));
    testsupport::writeFile(dir + "/audiot.SMP", data);
}

class SamePairAsKestrum : public testing::TestWithParam<SamePairCase> {};

TEST_P(SamePairAsKestrum, ByteForByte) {
    const SamePairCase& c = GetParam();
    TempDir byBrennock, byKestrum;
    preparePair(byBrennock.path, c.gappy);
    preparePair(byKestrum.path, c.gappy);
    std::vector<std::string> args = {"import", "sample.mus", "SMP"};
    args.insert(args.end(), c.brennockOptions.begin(), c.brennockOptions.end());
    BrennockRun imported = runBrennock(args, byBrennock.path);
    ASSERT_EQ(imported.status, 0) << imported.errors;
    ASSERT_EQ(testsupport::runProgram(TOLVANE_PATH, {"sample.mus"}, byKestrum.path).status, 1);
    std::vector<std::string> kestrumArgs = {"SMP"};
    kestrumArgs.insert(kestrumArgs.end(), c.kestrumArgs.begin(), c.kestrumArgs.end());
    ASSERT_EQ(testsupport::runProgram(KESTRUM_PATH, kestrumArgs, byKestrum.path).status, 1);
    for (const char* name : {"audiohed.SMP", "audiot.SMP"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(testsupport::readFile(byBrennock.file(name)), testsupport::readFile(byKestrum.file(name)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Imports, SamePairAsKestrum,
    testing::Values(
        SamePairCase{"ReplaceInTheSamplePair", false, {"--chunk", "1"}, {"-r", "sample.imf", "1"}},
        SamePairCase{"AppendToTheSamplePair", false, {"--append"}, {"-i", "sample.imf"}},
        SamePairCase{"ReplaceInAPairWithGaps", true, {"--chunk", "2", "--force"}, {"-r", "sample.imf", "2"}},
        SamePairCase{"AppendToAPairWithGaps", true, {"--append"}, {"-i", "sample.imf"}}),
    [](const testing::TestParamInfo<SamePairCase>& info) { return std::string(info.param.name); });

// Another run holds the pair while the import waits for it; that run may change the
// pair meanwhile (here as an insert of an empty chunk 0 would, so that chunk 1 is now
// the sample's unknown chunk 0). The import judges chunk 1 as it finds it once it
// holds the pair.
struct WaitCase {
    const char* name;
    bool changedMeanwhile;
    int status;
    std::string said;
};

void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.name; }

class ImportThatWaits : public testing::TestWithParam<WaitCase> {};

TEST_P(ImportThatWaits, SaysSoAndJudgesThePairItGets) {
    const WaitCase& c = GetParam();
    TempDir dir;
    makeSamples(dir.path);
    int other = open(dir.file("audiot.SMP").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_SH), 0);
    testsupport::StartedRun run;
    testsupport::startProgram(&run, BRENNOCK_PATH, {"import", "sample.mus", "SMP", "--chunk", "1"}, dir.path,
                              {.terminal = true});
    const bool waited =
        testsupport::waitForOutput(&run, "brennock: waiting for another run on audiot.SMP to finish...");
    if (c.changedMeanwhile) {
        std::vector<int32_t> entries = entriesOf(testsupport::readFile(dir.file("audiohed.SMP")));
        entries.insert(entries.begin(), entries.front());
        testsupport::writeFile(dir.file("audiohed.SMP"), headerOf(entries));
    }
    const auto held = filesOf(dir.path);
    close(other);
    testsupport::ProgramRun result = testsupport::finishRun(&run);
    EXPECT_TRUE(waited) << run.output;
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(contains(run.output + result.output, c.said)) << run.output << result.output;
    if (c.status != 0) {
        EXPECT_EQ(filesOf(dir.path), held);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ImportThatWaits,
    testing::Values(WaitCase{"PairUnchanged", false, 0, "Imported sample.mus into chunk 1 of audiohed.SMP"},
                    WaitCase{"ChunkNoLongerEmpty", true, 1,
                             "brennock: chunk 1 is neither music nor empty ('brennock list' calls it unknown)"}),
    [](const testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

// Appends that run at once all land, one after the other, each before the last chunk
// at its turn, and each says which chunk it wrote.
TEST(ImportsAtOnce, AllLandAndEachTellsItsOwnChunk) {
    TempDir together, oneByOne;
    makeSamples(together.path);
    makeSamples(oneByOne.path);
    const std::vector<std::string> append = {"import", "sample.mus", "SMP", "--append"};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(runBrennock(append, oneByOne.path).status, 0);
    std::vector<testsupport::ProgramRun> runs =
        testsupport::runTogether({{BRENNOCK_PATH, append}, {BRENNOCK_PATH, append}, {BRENNOCK_PATH, append}},
                                 together.path);
    std::set<std::string> chunks;
    for (const testsupport::ProgramRun& run : runs) {
        EXPECT_EQ(run.status, 0) << run.errors;
        const size_t at = run.output.find("into chunk ");
        if (at != std::string::npos) chunks.insert(run.output.substr(at + 11, 1));
    }
    EXPECT_EQ(chunks, (std::set<std::string>{"3", "4", "5"}));
    for (const char* name : {"audiohed.SMP", "audiot.SMP"})
        EXPECT_EQ(testsupport::readFile(together.file(name)), testsupport::readFile(oneByOne.file(name))) << name;
}

// The pair's two names are one file (a hard link here), or stray files stand beside an
// empty journal of kestrum's earlier versions: the import says why, at once (the first
// used to wait for its own lock for ever), and changes nothing.
struct HeldRefusalCase {
    const char* name;
    bool oneFile;
    std::string errors;
};

void PrintTo(const HeldRefusalCase& c, std::ostream* out) { *out << c.name; }

class ImportBesideThePair : public testing::TestWithParam<HeldRefusalCase> {};

TEST_P(ImportBesideThePair, SaysWhyAndChangesNothing) {
    const HeldRefusalCase& c = GetParam();
    TempDir dir;
    makeSamples(dir.path);
    if (c.oneFile) {
        std::filesystem::remove(dir.file("audiohed.SMP"));
        std::filesystem::create_hard_link(dir.file("audiot.SMP"), dir.file("audiohed.SMP"));
    } else {
        testsupport::writeFile(dir.file(".audiot.SMP.done"), "");
        testsupport::writeFile(dir.file(".audiohed.SMP.new"), "123456789");
        testsupport::writeFile(dir.file(".audiot.SMP.new"), "stray");
    }
    const auto before = filesOf(dir.path);
    BrennockRun result = runBrennock({"import", "sample.mus", "SMP", "--chunk", "1"}, dir.path);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_EQ(filesOf(dir.path), before);
}

const std::string LeftAloneBy = " alone: beside the empty .audiot.SMP.done, the work files read as no pair\n";

INSTANTIATE_TEST_SUITE_P(
    Refusals, ImportBesideThePair,
    testing::Values(
        HeldRefusalCase{"TwoNamesOfOneFile", true,
                        "brennock: cannot rewrite audiohed.SMP and audiot.SMP: the two names are one file\n"},
        HeldRefusalCase{"StrayWorkFilesBesideAnEmptyJournal", false,
                        "brennock: left .audiohed.SMP.new" + LeftAloneBy + "brennock: left .audiot.SMP.new" +
                            LeftAloneBy + "brennock: cannot write audiohed.SMP; the pair is unchanged\n"}),
    [](const testing::TestParamInfo<HeldRefusalCase>& info) { return std::string(info.param.name); });

}  // namespace

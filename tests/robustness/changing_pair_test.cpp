// SPDX-License-Identifier: MIT
// A rewrite whose pair is changed by another program while it runs, or whose files
// cannot be opened for want of descriptors, and sources that are no plain files: the
// rewrite either lands exactly or ends with a message and the pair as it was (apart
// from what the other program did). It never writes past its buffer, never keeps a
// chunk it could not read as an empty one, and never leaves a work file.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "kestrum_model.h"
#include "program_runner.h"
#include "robustness_support.h"
#include "test_support.h"

namespace {

using namespace robustness;
using testsupport::feedFifo;
using testsupport::finishRun;
using testsupport::isRunning;
using testsupport::ProgramRun;
using testsupport::RunOptions;
using testsupport::runProgram;
using testsupport::StartedRun;
using testsupport::startProgram;

using testsupport::TempDir;
namespace fs = std::filesystem;

const Pair Three = pairOf({patternedBytes(10, 1), patternedBytes(15, 2), patternedBytes(12, 3)});
const Bytes Song = patternedBytes(7, 9);

// ---------------------------------------------------------------------------------
// The data file changed while the rewrite runs. The change at a certain moment (the
// test build stopped after writing the new header) is in killed_rewrite_test.cpp's
// ChangedUnderARewrite; here it comes at moments nobody picks.

struct Change {
    const char* name;
    void (*make)(const std::string& dataPath);
};

void PrintTo(const Change& c, std::ostream* out) { *out << c.name; }

// Appended in one write, as a program adding to the file would, so that the file
// never reads shorter than before; about as much as the big pair holds, so that bytes
// read past a buffer sized beforehand cannot go unnoticed.
void growData(const std::string& path) {
    const Bytes more = patternedBytes(300000, 77);
    const int data = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(data, 0);
    ASSERT_EQ(write(data, more.data(), more.size()), static_cast<ssize_t>(more.size()));
    close(data);
}

void shrinkData(const std::string& path) {
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(fs::file_size(path) / 2)), 0);
}

const Change changes[] = {{"Grown", growData}, {"Shrunk", shrinkData}};

class ChangedDataFile : public testing::TestWithParam<Change> {};

// Once the rewrite has made a file beside
// the pair, after a delay that grows with the trial (its six steps reach past the
// time a rewrite takes). Three endings are right: the message with the changed pair,
// or the rewrite done on the pair before or after the change.
Pair bigPair() {
    std::vector<Bytes> chunks;
    for (int i = 0; i < 3000; ++i) chunks.push_back(patternedBytes(16 + i % 200, static_cast<uint8_t>(i)));
    return pairOf(chunks);
}

TEST_P(ChangedDataFile, AtAnyMomentNeverOverflowsOrTearsThePair) {
    const Pair start = bigPair();
    const Step step{Update::Insert, 1, "song.bin", Song};
    const std::string opened = openingLines("BIG", 3, 1, -1, "song.bin") + summaryLines("BIG", 3000);
    const int trials = stressTrials(12);
    int caught = 0, refused = 0, doneOnTheOld = 0, changedAfterwards = 0, bad = 0;
    for (int trial = 0; trial < trials; ++trial) {
        TempDir dir;
        writePair(dir.path, "BIG", start);
        testsupport::writeFile(dir.file("song.bin"), Song);
        const std::vector<std::string> before = testsupport::listDirectory(dir.path);
        StartedRun run;
        startProgram(&run, KESTRUM_PATH, argumentsFor("BIG", step), dir.path, {.terminal = true});
        bool changedInTime = false;
        while (isRunning(run.pid)) {
            if (testsupport::listDirectory(dir.path) != before) {
                // Later in each trial, so that some changes land in the middle of the reads.
                std::this_thread::sleep_for(std::chrono::milliseconds(trial % 6 * 8));
                GetParam().make(dir.file("audiot.BIG"));
                changedInTime = true;
                break;
            }
        }
        const Pair changed = changedInTime ? readPair(dir.path, "BIG") : start;
        const ProgramRun done = finishRun(&run);
        caught += changedInTime ? 1 : 0;
        const Pair after = readPair(dir.path, "BIG");
        const std::string printed = afterBanner(done.output);
        const bool asRefused = printed == opened + "Error: audiot.BIG changed during the rewrite\n" && after == changed;
        // A change that came after the new pair was in place is the other program's.
        const bool changedTheNewPair = changedInTime && changed.header == applied(start, step)->header;
        const bool asDone = printed == opened && (after == *applied(start, step) || after == *applied(changed, step) ||
                                                  (changedTheNewPair && after == changed));
        refused += asRefused ? 1 : 0;
        doneOnTheOld += asDone && after == *applied(start, step) ? 1 : 0;
        changedAfterwards += asDone && changedTheNewPair && after == changed ? 1 : 0;
        if (done.status == 1 && (asRefused || asDone) && testsupport::listDirectory(dir.path) == before) continue;
        if (bad++ == 0) {
            ADD_FAILURE() << "trial " << trial << ": status " << done.status << ", signal " << done.signal << ", pair "
                          << (after == start     ? "as before"
                              : after == changed ? "as changed"
                                                 : "other: ")
                          << (after == start || after == changed ? "" : testing::PrintToString(after)) << ", printed:\n"
                          << printed;
        }
    }
    std::printf(
        "%s during the rewrite: %d trials, %d changed while it ran; %d refused, %d done on the pair before "
        "the change, %d changed after the new pair was in place, %d wrong\n",
        GetParam().name, trials, caught, refused, doneOnTheOld, changedAfterwards, bad);
    EXPECT_EQ(bad, 0);
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedDataFile, testing::ValuesIn(changes),
                         [](const testing::TestParamInfo<Change>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------
// Few file descriptors: every limit from the three standard streams up. Whatever the
// limit, the rewrite lands exactly or says why not and leaves the pair.

struct Rewrite {
    const char* name;
    Step step;
};

void PrintTo(const Rewrite& r, std::ostream* out) { *out << r.name; }

const Rewrite rewrites[] = {
    {"Insert", {Update::Insert, 1, "song.bin", Song}},
    {"Replace", {Update::Replace, 0, "song.bin", Song}},
    {"Delete", {Update::Delete, 1, "", {}}},
};

class FewDescriptors : public testing::TestWithParam<Rewrite> {};

TEST_P(FewDescriptors, ARewriteLandsExactlyOrLeavesThePair) {
    const Step& step = GetParam().step;
    const std::string succeeded =
        openingLines("WL6", actionNumber(step.update), step.n, -1, step.sourceName) + summaryLines("WL6", 3);
    const Pair expected = *applied(Three, step);
    std::string outcomes;
    for (uint64_t limit = 3; limit <= 12; ++limit) {
        SCOPED_TRACE("at most " + std::to_string(limit) + " descriptors");
        RunOptions setup;
        setup.limits = {{RLIMIT_NOFILE, limit}};
        TempDir dir;
        // A program that cannot start under the limit (a sanitizer's runtime needs
        // descriptors of its own) says nothing about kestrum.
        const ProgramRun usage = runProgram(KESTRUM_PATH, {}, dir.path, setup);
        if (usage.status != 0 || usage.signal != 0 || !usage.errors.empty()) {
            outcomes += "  " + std::to_string(limit) + ": the program cannot start\n";
            continue;
        }
        writePair(dir.path, "WL6", Three);
        testsupport::writeFile(dir.file("song.bin"), Song);
        const ProgramRun run = runProgram(KESTRUM_PATH, argumentsFor("WL6", step), dir.path, setup);
        const std::string printed = afterBanner(run.output);
        const Pair after = readPair(dir.path, "WL6");
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(testsupport::listDirectory(dir.path), sortedNames({"audiohed.WL6", "audiot.WL6", "song.bin"}));
        if (after == expected) {
            EXPECT_EQ(printed, succeeded);
            EXPECT_EQ(run.status, 1);
            outcomes += "  " + std::to_string(limit) + ": done\n";
        } else if (after != Three) {
            ADD_FAILURE() << "the pair is neither the old one nor the new one: " << testing::PrintToString(after)
                          << "; the run printed:\n"
                          << printed;
            outcomes += "  " + std::to_string(limit) + ": the pair damaged\n";
        } else {
            EXPECT_NE(printed, succeeded) << "the pair is unchanged but the run printed no message";
            const size_t lastLine = printed.rfind('\n', printed.size() >= 2 ? printed.size() - 2 : 0);
            outcomes +=
                "  " + std::to_string(limit) + ": " + printed.substr(lastLine == std::string::npos ? 0 : lastLine + 1);
        }
    }
    std::printf("%s under descriptor limits:\n%s", GetParam().name, outcomes.c_str());
}

INSTANTIATE_TEST_SUITE_P(Rewrites, FewDescriptors, testing::ValuesIn(rewrites),
                         [](const testing::TestParamInfo<Rewrite>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------
// Sources are read to their end, not measured: files of /proc (whose size reads as 0)
// and pipes give their bytes; devices are refused.

const std::string Opened = summaryLines("WL6", 3);

std::string insertOpening(const std::string& source) { return openingLines("WL6", 3, 1, -1, source) + Opened; }

TEST(Sources, AFileOfProcGivesItsContent) {
    TempDir dir;
    writePair(dir.path, "WL6", Three);
    const ProgramRun run = runProgram(KESTRUM_PATH, {"WL6", "-i", "/proc/self/status", "1"}, dir.path);
    EXPECT_EQ(afterBanner(run.output), insertOpening("/proc/self/status"));
    EXPECT_EQ(run.status, 1);
    const std::vector<Bytes> chunks = chunksOf(readPair(dir.path, "WL6"));
    ASSERT_EQ(chunks.size(), 4u);
    const std::string inserted(chunks[1].begin(), chunks[1].end());
    EXPECT_EQ(inserted.rfind("Name:\t", 0), 0u) << "inserted: \"" << inserted << "\"";
    EXPECT_NE(inserted.find("\nPid:\t"), std::string::npos);
    const std::vector<Bytes> old = chunksOf(Three);
    EXPECT_EQ(chunks, (std::vector<Bytes>{old[0], chunks[1], old[1], old[2]}));
}

TEST(Sources, AFifoGivesEverythingWrittenToIt) {
    TempDir dir;
    writePair(dir.path, "WL6", Three);
    ASSERT_EQ(mkfifo(dir.file("song.fifo").c_str(), 0600), 0);
    // More than a pipe holds, so that it takes several reads.
    const Bytes source = patternedBytes(200000, 5);
    StartedRun run;
    startProgram(&run, KESTRUM_PATH, {"WL6", "-i", "song.fifo", "1"}, dir.path, {.terminal = true});
    ASSERT_TRUE(feedFifo(dir.file("song.fifo"), source, run.pid)) << afterBanner(run.output);
    const ProgramRun done = finishRun(&run);
    EXPECT_EQ(afterBanner(done.output), insertOpening("song.fifo"));
    EXPECT_EQ(done.status, 1);
    EXPECT_EQ(readPair(dir.path, "WL6"), *applied(Three, {Update::Insert, 1, "song.fifo", source}));
}

// The first block device in /dev that the user may open, or "" when there is none.
std::string someBlockDevice() {
    std::error_code unknown;
    for (const auto& entry : fs::directory_iterator("/dev", unknown)) {
        const std::string name = entry.path().filename().string();
        struct stat status {};
        // Loop devices only: reading a disk would be slow if the refusal failed.
        if (name.rfind("loop", 0) == 0 && stat(entry.path().c_str(), &status) == 0 && S_ISBLK(status.st_mode) &&
            access(entry.path().c_str(), R_OK) == 0) {
            return entry.path().string();
        }
    }
    return "";
}

class DeviceSource : public testing::TestWithParam<std::string> {};

TEST_P(DeviceSource, IsRefusedAndThePairKept) {
    const std::string device = GetParam() == "block" ? someBlockDevice() : GetParam();
    if (device.empty()) GTEST_SKIP() << "no loop device in /dev that this user may open";
    TempDir dir;
    writePair(dir.path, "WL6", Three);
    const ProgramRun run = runProgram(KESTRUM_PATH, {"WL6", "-i", device, "1"}, dir.path);
    EXPECT_EQ(afterBanner(run.output), insertOpening(device) + "Error: cann't read file " + device + "\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(readPair(dir.path, "WL6"), Three);
    EXPECT_EQ(testsupport::listDirectory(dir.path), sortedNames({"audiohed.WL6", "audiot.WL6"}));
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceSource, testing::Values("/dev/zero", "/dev/null", "block"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param == "block"       ? std::string("BlockDevice")
                                    : info.param == "/dev/zero" ? std::string("DevZero")
                                                                : std::string("DevNull");
                         });

}  // namespace

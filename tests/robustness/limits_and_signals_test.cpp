// SPDX-License-Identifier: MIT
// kestrum under a limit on file sizes, interrupted by a signal, and with standard
// output that cannot be written. No run leaves a partial file: an extraction that
// cannot write a chunk whole says so and goes on with the next one; a rewrite that
// cannot write its new pair leaves the old one; a signal during an extraction removes
// the file being written before the program dies of it. A failed write to standard
// output is reported once on standard error and changes no exit status.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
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
using testsupport::finishRun;
using testsupport::isRunning;
using testsupport::ProgramRun;
using testsupport::RunOptions;
using testsupport::runProgram;
using testsupport::StartedRun;
using testsupport::startProgram;

using testsupport::TempDir;

RunOptions fileSizeLimit(uint64_t bytes) {
    RunOptions setup;
    setup.limits = {{RLIMIT_FSIZE, bytes}};
    return setup;
}

// ---------------------------------------------------------------------------------
// A limit on the size of the files a run writes (ulimit -f).

constexpr uint64_t Limit = 32 * 1024;

TEST(FileSizeLimit, AnExtractionReportsTheChunkOverItAndGoesOn) {
    TempDir dir;
    const std::vector<Bytes> chunks = {patternedBytes(100, 1), patternedBytes(2 * Limit, 2), patternedBytes(100, 3)};
    writePair(dir.path, "LIM", pairOf(chunks));
    const ProgramRun run = runProgram(KESTRUM_PATH, {"LIM", "-e"}, dir.path, fileSizeLimit(Limit));
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(afterBanner(run.output),
              openingLines("LIM", 2, -1, -1, "") + summaryLines("LIM", 3) + "Error with chunk 1\n");
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(testsupport::listDirectory(dir.path),
              sortedNames({"aud_000.LIM", "aud_002.LIM", "audiohed.LIM", "audiot.LIM"}));
    EXPECT_EQ(testsupport::readFile(dir.file("aud_000.LIM")), chunks[0]);
    EXPECT_EQ(testsupport::readFile(dir.file("aud_002.LIM")), chunks[2]);
}

struct LimitedRewrite {
    const char* name;
    std::vector<Bytes> chunks;
    const char* unwritten;
};

void PrintTo(const LimitedRewrite& c, std::ostream* out) { *out << c.name; }

std::vector<LimitedRewrite> limitedRewrites() {
    // The rewrites run under half the limit. 6144 chunks of one byte: a header of
    // 24 KiB and a data file of 6 KiB.
    return {
        {"HeaderOverTheLimit", std::vector<Bytes>(6144, Bytes{7}), "audiohed.LIM"},
        {"DataOverTheLimit",
         {patternedBytes(100, 1), patternedBytes(2 * Limit, 2), patternedBytes(100, 3)},
         "audiot.LIM"},
    };
}

class FileSizeLimitedRewrite : public testing::TestWithParam<LimitedRewrite> {};

TEST_P(FileSizeLimitedRewrite, FailsAndLeavesThePair) {
    const LimitedRewrite& c = GetParam();
    TempDir dir;
    const Pair start = pairOf(c.chunks);
    writePair(dir.path, "LIM", start);
    const ProgramRun run = runProgram(KESTRUM_PATH, {"LIM", "-d", "0"}, dir.path, fileSizeLimit(Limit / 2));
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(afterBanner(run.output), openingLines("LIM", 5, 0, -1, "") +
                                           summaryLines("LIM", static_cast<int>(c.chunks.size())) +
                                           "Error: cannot write " + c.unwritten + "\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(readPair(dir.path, "LIM"), start);
    EXPECT_EQ(testsupport::listDirectory(dir.path), sortedNames({"audiohed.LIM", "audiot.LIM"}));
}

INSTANTIATE_TEST_SUITE_P(Rewrites, FileSizeLimitedRewrite, testing::ValuesIn(limitedRewrites()),
                         [](const testing::TestParamInfo<LimitedRewrite>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------
// A signal while an extraction writes a chunk of 64 MiB. The moment is taken from the
// directory: as soon as a file appears beside the pair, after a delay that grows with
// the trial. KESTRUM_STRESS_TRIALS sets the trials for each signal (3 by default).

constexpr int64_t BigChunk = int64_t{64} << 20;

// Chunk 0 is BigChunk bytes of a sparse file, chunk 1 a few bytes after it.
void writeBigPair(const std::string& dir) {
    Bytes header;
    testsupport::appendU32(header, 0);
    testsupport::appendU32(header, static_cast<uint32_t>(BigChunk));
    testsupport::writeFile(dir + "/audiohed.SIG", header);
    const int data = open((dir + "/audiot.SIG").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(data, 0);
    ASSERT_EQ(ftruncate(data, static_cast<off_t>(BigChunk)), 0);
    ASSERT_EQ(pwrite(data, "the last chunk", 14, static_cast<off_t>(BigChunk)), 14);
    close(data);
}

int64_t sizeOf(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? static_cast<int64_t>(status.st_size) : -1;
}

class SignalDuringExtraction : public testing::TestWithParam<int> {};

TEST_P(SignalDuringExtraction, RemovesThePartialChunkFile) {
    const int signalNumber = GetParam();
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(writeBigPair(dir.path));
    const std::vector<std::string> pairOnly = {"audiohed.SIG", "audiot.SIG"};
    const std::string chunkFile = dir.file("aud_000.SIG");
    const int trials = stressTrials(3);
    int midWrite = 0, diedOfIt = 0, removed = 0, complete = 0, partial = 0;
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        std::remove(chunkFile.c_str());
        bool sent = false;
        ProgramRun done;
        if (trial == 0) {
            // Once at a known moment, on entering the first write of the chunk file, so
            // that the trials always hold a signal in the middle of the work.
            RunOptions atTheWrite;
            atTheWrite.signalAt = {signalNumber, {SYS_write, SYS_pwrite64, SYS_copy_file_range, SYS_sendfile}, true, 1};
            done = runProgram(KESTRUM_PATH, {"SIG", "-e", "0"}, dir.path, atTheWrite);
            if (done.traceRefused) GTEST_SKIP() << "the system does not let a test trace its child (ptrace)";
            ASSERT_TRUE(done.signalSent);
            sent = true;
            ++midWrite;
        } else {
            StartedRun run;
            startProgram(&run, KESTRUM_PATH, {"SIG", "-e", "0"}, dir.path, {.terminal = true});
            while (isRunning(run.pid)) {
                if (testsupport::listDirectory(dir.path) == pairOnly) continue;
                std::this_thread::sleep_for(std::chrono::milliseconds(trial % 4 * 5));
                const int64_t size = sizeOf(chunkFile);
                kill(run.pid, signalNumber);
                sent = true;
                midWrite += size < BigChunk ? 1 : 0;
                break;
            }
            done = finishRun(&run);
        }
        const std::vector<std::string> names = testsupport::listDirectory(dir.path);
        if (done.signal == signalNumber) {
            ++diedOfIt;
        } else {
            // The signal came too late to find the program, or not at all.
            EXPECT_EQ(done.status, 1) << afterBanner(done.output);
            EXPECT_EQ(afterBanner(done.output), openingLines("SIG", 2, 0, -1, "") + summaryLines("SIG", 2));
        }
        if (names == pairOnly) {
            ++removed;
        } else if (names == sortedNames({"aud_000.SIG", "audiohed.SIG", "audiot.SIG"}) &&
                   sizeOf(chunkFile) == BigChunk) {
            ++complete;
        } else if (partial++ == 0) {
            ADD_FAILURE() << "the signal was " << (sent ? "sent" : "not sent")
                          << "; left beside the pair: " << testing::PrintToString(names) << ", aud_000.SIG of "
                          << sizeOf(chunkFile) << " bytes";
        }
        EXPECT_EQ(sizeOf(dir.file("audiot.SIG")), BigChunk + 14);
    }
    std::printf(
        "%s during extractions of %lld bytes: %d trials, %d sent before the write ended, %d died of it, "
        "%d left no chunk file, %d a complete one, %d a partial one\n",
        strsignal(signalNumber), static_cast<long long>(BigChunk), trials, midWrite, diedOfIt, removed, complete,
        partial);
    EXPECT_EQ(partial, 0);
    // The first trial's signal comes in the middle of the work: else the test tried nothing.
    EXPECT_GT(diedOfIt, 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringExtraction, testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT    ? "Interrupt"
                                                : info.param == SIGTERM ? "Terminate"
                                                : info.param == SIGHUP  ? "HangUp"
                                                                        : "Quit");
                         });

// ---------------------------------------------------------------------------------
// Standard output on a full device.

const Pair Three = pairOf({patternedBytes(10, 1), patternedBytes(15, 2), patternedBytes(12, 3)});
const std::string WriteError = "kestrum: error writing standard output: No space left on device\n";

struct FullOutputCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    Pair after;
    std::vector<std::string> names;  // the directory after the run
};

void PrintTo(const FullOutputCase& c, std::ostream* out) { *out << c.name; }

std::vector<FullOutputCase> fullOutputCases() {
    const std::vector<std::string> pair = {"audiohed.WL6", "audiot.WL6"};
    return {
        {"Delete", {"WL6", "-d", "1"}, 1, *applied(Three, {Update::Delete, 1, "", {}}), pair},
        {"Listing", {"WL6"}, 1, Three, pair},
        {"Extraction",
         {"WL6", "-e"},
         1,
         Three,
         sortedNames({"aud_000.WL6", "aud_001.WL6", "aud_002.WL6", pair[0], pair[1]})},
        {"Usage", {}, 0, Three, pair},
        {"MissingPair", {"XYZ"}, 0, Three, pair},
    };
}

class FullStandardOutput : public testing::TestWithParam<FullOutputCase> {};

TEST_P(FullStandardOutput, IsReportedOnceAndTheStatusKept) {
    const FullOutputCase& c = GetParam();
    TempDir dir;
    writePair(dir.path, "WL6", Three);
    RunOptions setup;
    setup.output = "/dev/full";
    const ProgramRun run = runProgram(KESTRUM_PATH, c.args, dir.path, setup);
    EXPECT_EQ(run.errors, WriteError);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(readPair(dir.path, "WL6"), c.after);
    EXPECT_EQ(testsupport::listDirectory(dir.path), c.names);
}

INSTANTIATE_TEST_SUITE_P(Runs, FullStandardOutput, testing::ValuesIn(fullOutputCases()),
                         [](const testing::TestParamInfo<FullOutputCase>& info) { return info.param.name; });

}  // namespace

// SPDX-License-Identifier: MIT
// Several kestrum runs on one pair at once. Rewrites that overlap must all land, as
// if they had run one after another in some order; a listing or an extraction that
// overlaps a rewrite must see the pair as it was before it or after it, never a mix.
// A run that has to wait for another says so in one line, and only then; the wait
// is for runs on the same pair alone, and a killed run leaves nobody waiting.
//
// The stress cases start their runs at one moment and repeat; KESTRUM_STRESS_TRIALS
// sets how many trials each case makes (10 by default, which keeps the suite fast).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kestrum_model.h"
#include "program_runner.h"
#include "robustness_support.h"
#include "test_support.h"

namespace {

using namespace robustness;
using testsupport::finishRun;
using testsupport::Invocation;
using testsupport::ProgramRun;
using testsupport::runProgram;
using testsupport::runTogether;
using testsupport::StartedRun;
using testsupport::startProgram;
using testsupport::stopWhileItWorks;
using testsupport::waitForOutput;

using testsupport::TempDir;

// Distinct bytes, each chunk starting with its own tag, so that a chunk moved,
// mixed with another or cut short cannot pass for a right one.
Bytes taggedBytes(const std::string& tag, size_t size) {
    Bytes bytes(tag.begin(), tag.end());
    uint32_t state = static_cast<uint32_t>(size) * 2654435761u;
    for (char c : tag) state = state * 31 + static_cast<uint8_t>(c);
    while (bytes.size() < size) {
        state = state * 1664525u + 1013904223u;
        bytes.push_back(static_cast<uint8_t>(state >> 24));
    }
    return bytes;
}

// 400 chunks of 64 bytes to some 1.5 KiB: big enough that a rewrite takes a while.
Pair stressPair() {
    std::vector<Bytes> chunks;
    for (int i = 0; i < 400; ++i) chunks.push_back(taggedBytes("chunk " + std::to_string(i) + ":", 64 + i * 37 % 1500));
    return pairOf(chunks);
}

const Bytes SourceOne = taggedBytes("source one:", 3000);
const Bytes SourceTwo = taggedBytes("source two:", 5000);

Step insert(int32_t n, const std::string& name, const Bytes& source) { return {Update::Insert, n, name, source}; }
Step replace(int32_t n, const std::string& name, const Bytes& source) { return {Update::Replace, n, name, source}; }
Step erase(int32_t n) { return {Update::Delete, n, "", {}}; }

enum class Kind { Rewrite, Listing, Extraction };

struct PairRun {
    Kind kind;
    Step step;  // for a rewrite
};

PairRun rewrite(const Step& step) { return {Kind::Rewrite, step}; }
const PairRun Listing = {Kind::Listing, {}};
const PairRun Extraction = {Kind::Extraction, {}};

std::vector<std::string> argumentsOf(const PairRun& run, const std::string& ext) {
    switch (run.kind) {
        case Kind::Rewrite: return argumentsFor(ext, run.step);
        case Kind::Listing: return {ext};
        case Kind::Extraction: return {ext, "-e"};
    }
    return {};
}

std::string openingOf(const PairRun& run, const std::string& ext) {
    switch (run.kind) {
        case Kind::Rewrite:
            return openingLines(ext, actionNumber(run.step.update), run.step.n, -1, run.step.sourceName);
        case Kind::Listing: return openingLines(ext, 1, -1, -1, "");
        case Kind::Extraction: return openingLines(ext, 2, -1, -1, "");
    }
    return "";
}

// What the runs of one trial gave.
struct Observed {
    std::vector<int> chunksSeen;             // the count each run printed
    std::map<std::string, Bytes> extracted;  // the aud_NNN files
    Pair pair;
};

// Whether the runs, one after another in this order, would have printed the counts,
// extracted the files and left the pair that they did.
bool explainedByOrder(const std::vector<PairRun>& runs, const std::vector<size_t>& order, const Pair& start,
                      const Observed& seen) {
    Pair pair = start;
    for (size_t index : order) {
        if (seen.chunksSeen[index] != static_cast<int>(pair.header.size() / 4)) return false;
        if (runs[index].kind == Kind::Extraction && seen.extracted != extractedFiles(pair, "WL6")) return false;
        if (runs[index].kind != Kind::Rewrite) continue;
        std::optional<Pair> next = applied(pair, runs[index].step);
        if (!next) return false;
        pair = *next;
    }
    return pair == seen.pair;
}

bool explainedBySomeOrder(const std::vector<PairRun>& runs, const Pair& start, const Observed& seen) {
    std::vector<size_t> order(runs.size());
    std::iota(order.begin(), order.end(), 0);
    do {
        if (explainedByOrder(runs, order, start, seen)) return true;
    } while (std::next_permutation(order.begin(), order.end()));
    return false;
}

// Every pair that the rewrites give one after another, in every order.
std::vector<Pair> serialOutcomes(const std::vector<PairRun>& runs, const Pair& start) {
    std::vector<size_t> order;
    for (size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].kind == Kind::Rewrite) order.push_back(i);
    }
    std::vector<Pair> outcomes;
    do {
        std::optional<Pair> pair = start;
        for (size_t index : order) pair = pair ? applied(*pair, runs[index].step) : std::nullopt;
        if (pair) outcomes.push_back(*pair);
    } while (std::next_permutation(order.begin(), order.end()));
    return outcomes;
}

// A short name for what went wrong, to count trials by it.
std::string kindOfDamage(const std::vector<PairRun>& runs, const Pair& start, const Observed& seen) {
    const std::vector<Pair> serial = serialOutcomes(runs, start);
    if (std::find(serial.begin(), serial.end(), seen.pair) != serial.end()) {
        return "a listing or extraction saw neither pair";
    }
    if (seen.pair == start) return "every update lost";
    int rewrites = 0;
    for (const PairRun& run : runs) rewrites += run.kind == Kind::Rewrite ? 1 : 0;
    for (const PairRun& run : runs) {
        if (run.kind != Kind::Rewrite || rewrites < 2) continue;
        std::optional<Pair> alone = applied(start, run.step);
        if (alone && *alone == seen.pair) return "an update lost";
    }
    // Every pair some of the runs could have left alone.
    std::vector<Pair> whole = serial;
    whole.push_back(start);
    for (const PairRun& run : runs) {
        std::optional<Pair> alone = run.kind == Kind::Rewrite ? applied(start, run.step) : std::nullopt;
        if (alone) whole.push_back(*alone);
    }
    for (const Pair& one : whole) {
        for (const Pair& other : whole) {
            if (one.header == seen.pair.header && other.data == seen.pair.data) {
                return "torn: the header of one outcome with the data of another";
            }
        }
    }
    return "a pair no order gives";
}

struct StressCase {
    const char* name;
    std::vector<PairRun> runs;
};

void PrintTo(const StressCase& c, std::ostream* out) { *out << c.name; }

const StressCase stressCases[] = {
    {"TwoInserts", {rewrite(insert(5, "one.bin", SourceOne)), rewrite(insert(5, "two.bin", SourceTwo))}},
    {"DeleteAndInsert", {rewrite(erase(3)), rewrite(insert(3, "one.bin", SourceOne))}},
    {"TwoDeletes", {rewrite(erase(10)), rewrite(erase(20))}},
    {"ReplaceAndDelete", {rewrite(replace(30, "two.bin", SourceTwo)), rewrite(erase(29))}},
    {"ThreeAtOnce",
     {rewrite(insert(2, "one.bin", SourceOne)), rewrite(erase(7)), rewrite(replace(12, "two.bin", SourceTwo))}},
    {"ExtractionAndInsert", {Extraction, rewrite(insert(0, "one.bin", SourceOne))}},
    {"ExtractionAndDelete", {Extraction, rewrite(erase(0))}},
    // A listing is over quickly: three of them, so that one is likely to meet the rewrite.
    {"ListingsAndInsert", {Listing, Listing, Listing, rewrite(insert(0, "one.bin", SourceOne))}},
    {"ListingsAndDelete", {Listing, Listing, Listing, rewrite(erase(0))}},
    {"ListingExtractionAndRewrites",
     {Listing, Extraction, rewrite(erase(1)), rewrite(insert(1, "two.bin", SourceTwo))}},
};

class OverlappingRuns : public testing::TestWithParam<StressCase> {};

// What is wrong with one trial, or nothing.
std::string checkTrial(const std::vector<PairRun>& runs, const std::vector<ProgramRun>& results, const std::string& dir,
                       const Pair& start, int* waits, std::vector<std::string>* damage) {
    Observed seen;
    std::string problems;
    for (size_t i = 0; i < runs.size(); ++i) {
        const ProgramRun& result = results[i];
        std::string printed = afterBanner(result.output);
        if (takeWaitingLine(&printed, "WL6")) ++*waits;
        const std::string opening = openingOf(runs[i], "WL6");
        const size_t count = printed.find("-> Total Chunks: ");
        const int chunks = count == std::string::npos ? -1 : std::atoi(printed.c_str() + count + 17);
        seen.chunksSeen.push_back(chunks);
        if (result.timedOut || result.signal != 0 || result.status != 1 || !result.errors.empty() ||
            printed != opening + summaryLines("WL6", chunks)) {
            std::string line;
            for (const std::string& argument : argumentsOf(runs[i], "WL6")) line += " " + argument;
            problems += "run " + std::to_string(i) + " (kestrum" + line + ") ended with status " +
                        std::to_string(result.status) + ", signal " + std::to_string(result.signal) +
                        " and printed:\n" + afterBanner(result.output) + result.errors;
            if (damage->empty()) damage->push_back("a run failed or printed more");
        }
    }
    std::vector<std::string> expectedNames = {"audiohed.WL6", "audiot.WL6", "one.bin", "two.bin"};
    for (const std::string& name : testsupport::listDirectory(dir)) {
        if (name.rfind("aud_", 0) == 0) {
            seen.extracted[name] = testsupport::readFile(dir + "/" + name);
            expectedNames.push_back(name);
        }
    }
    std::sort(expectedNames.begin(), expectedNames.end());
    if (testsupport::listDirectory(dir) != expectedNames) {
        problems += "files left beside the pair:";
        for (const std::string& name : testsupport::listDirectory(dir)) problems += " " + name;
        problems += "\n";
        damage->push_back("files left behind");
    }
    seen.pair = readPair(dir, "WL6");
    if (!explainedBySomeOrder(runs, start, seen)) {
        problems += "no order of the runs explains the counts they printed, the extracted files and the pair\n";
        damage->push_back(kindOfDamage(runs, start, seen));
    }
    return problems;
}

TEST_P(OverlappingRuns, EveryOutcomeIsTheRunsOneAfterAnother) {
    const StressCase& c = GetParam();
    const Pair start = stressPair();
    std::vector<Invocation> invocations;
    for (const PairRun& run : c.runs) invocations.push_back({KESTRUM_PATH, argumentsOf(run, "WL6")});
    const int trials = stressTrials(10);
    int waits = 0, bad = 0;
    std::map<std::string, int> damages;
    for (int trial = 0; trial < trials; ++trial) {
        TempDir dir;
        writePair(dir.path, "WL6", start);
        testsupport::writeFile(dir.file("one.bin"), SourceOne);
        testsupport::writeFile(dir.file("two.bin"), SourceTwo);
        const std::vector<ProgramRun> results = runTogether(invocations, dir.path);
        std::vector<std::string> damage;
        const std::string problems = checkTrial(c.runs, results, dir.path, start, &waits, &damage);
        if (problems.empty()) continue;
        if (bad++ == 0) ADD_FAILURE() << "trial " << trial << ":\n" << problems;
        for (const std::string& kind : damage) ++damages[kind];
    }
    std::printf("%s: %d trials, %d runs waited for another, %d trials gave an outcome no order explains", c.name,
                trials, waits, bad);
    for (const auto& [damage, count] : damages) std::printf("; %s: %d", damage.c_str(), count);
    std::printf("\n");
    EXPECT_EQ(bad, 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, OverlappingRuns, testing::ValuesIn(stressCases),
                         [](const testing::TestParamInfo<StressCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------
// The wait itself, made certain: a delete on a pair of 8 MiB is stopped (SIGSTOP) in
// the middle of its rewrite, once its work files are beside the pair, and holds the
// pair until the test lets it go on or kills it.

constexpr size_t BigChunkSize = 2 << 20;
const std::vector<Bytes> BigChunks = {taggedBytes("big 0:", BigChunkSize), taggedBytes("big 1:", BigChunkSize),
                                      taggedBytes("big 2:", BigChunkSize), taggedBytes("big 3:", BigChunkSize)};
const Pair BigPair = pairOf(BigChunks);
const Step HolderDelete = erase(0);
const Pair AfterHolder = *applied(BigPair, HolderDelete);
const Bytes Other = taggedBytes("other:", 9);
const Pair OtherPair = pairOf({taggedBytes("C:", 12), taggedBytes("A:", 10)});

class PairLock : public testing::Test {
protected:
    TempDir dir;
    StartedRun holder;

    void SetUp() override {
        writePair(dir.path, "BIG", BigPair);
        writePair(dir.path, "SOD", OtherPair);
        testsupport::writeFile(dir.file("other.bin"), Other);
        // A fast machine may finish the rewrite before it can be stopped; then again.
        for (int attempt = 0; attempt < 10; ++attempt) {
            StartedRun run;
            startProgram(&run, KESTRUM_PATH, argumentsFor("BIG", HolderDelete), dir.path, {.terminal = true});
            if (stopWhileItWorks(&run, dir.path)) {
                std::swap(holder.pid, run.pid);
                std::swap(holder.outputEnd, run.outputEnd);
                std::swap(holder.errorEnd, run.errorEnd);
                return;
            }
            finishRun(&run);
            writePair(dir.path, "BIG", BigPair);
        }
        FAIL() << "the rewrite was never caught in the middle";
    }

    // The pair files and the source: the lock and the work files leave nothing behind.
    std::vector<std::string> namesWith(std::vector<std::string> more) const {
        more.insert(more.end(), {"audiohed.BIG", "audiohed.SOD", "audiot.BIG", "audiot.SOD", "other.bin"});
        std::sort(more.begin(), more.end());
        return more;
    }
};

struct Waiter {
    const char* name;
    PairRun run;
};

void PrintTo(const Waiter& w, std::ostream* out) { *out << w.name; }

const Waiter waiters[] = {
    {"Listing", Listing},
    {"Extraction", Extraction},
    {"Delete", rewrite(erase(0))},
    {"Insert", rewrite(insert(1, "other.bin", Other))},
};

class WaitingRun : public PairLock, public testing::WithParamInterface<Waiter> {};

TEST_P(WaitingRun, WaitsForTheRewriteThenWorksOnWhatItLeft) {
    const PairRun& run = GetParam().run;
    StartedRun waiter;
    startProgram(&waiter, KESTRUM_PATH, argumentsOf(run, "BIG"), dir.path, {.terminal = true});
    ASSERT_TRUE(waitForOutput(&waiter, waitingLine("BIG")))
        << "the run went ahead while a rewrite held the pair; it printed:\n"
        << afterBanner(waiter.output);

    // Meanwhile another pair in the same directory is free.
    const ProgramRun other = runProgram(KESTRUM_PATH, {"SOD"}, dir.path, {.seconds = 10});
    EXPECT_EQ(afterBanner(other.output), openingOf(Listing, "SOD") + summaryLines("SOD", 2));
    EXPECT_EQ(other.status, 1);

    kill(holder.pid, SIGCONT);
    const ProgramRun held = finishRun(&holder);
    EXPECT_EQ(afterBanner(held.output), openingOf(rewrite(HolderDelete), "BIG") + summaryLines("BIG", 4));
    EXPECT_EQ(held.status, 1);
    const ProgramRun waited = finishRun(&waiter);
    EXPECT_EQ(afterBanner(waited.output), openingOf(run, "BIG") + waitingLine("BIG") + summaryLines("BIG", 3));
    EXPECT_EQ(waited.status, 1);

    EXPECT_EQ(readPair(dir.path, "BIG"), run.kind == Kind::Rewrite ? *applied(AfterHolder, run.step) : AfterHolder);
    EXPECT_EQ(readPair(dir.path, "SOD"), OtherPair);
    std::vector<std::string> extracted;
    if (run.kind == Kind::Extraction) {
        for (const auto& [name, bytes] : extractedFiles(AfterHolder, "BIG")) {
            EXPECT_EQ(testsupport::readFile(dir.file(name)), bytes) << name;
            extracted.push_back(name);
        }
    }
    EXPECT_EQ(testsupport::listDirectory(dir.path), namesWith(extracted));
}

INSTANTIATE_TEST_SUITE_P(Runs, WaitingRun, testing::ValuesIn(waiters),
                         [](const testing::TestParamInfo<Waiter>& info) { return info.param.name; });

// What a run prints when it settles what a killed rewrite left: removed work files
// (the old pair stays), or the rewrite finished (the new pair).
bool takeRecoveryLines(std::string* printed, bool* finished) {
    const std::string removed = "FileIO: Removed ";
    const std::string done = "FileIO: Finished an interrupted rewrite of audiohed.BIG and audiot.BIG\n";
    *finished = false;
    size_t at = printed->find(removed);
    if (at == std::string::npos) at = printed->find(done);
    if (at == std::string::npos) return true;
    const size_t end = printed->find("FileIO: Audio Files:\n", at);
    if (end == std::string::npos) return false;
    const std::string lines = printed->substr(at, end - at);
    *finished = lines == done;
    for (const std::string& name : {headerWorkFile("BIG"), dataWorkFile("BIG")}) {
        const std::string line = removed + name + ", left by an unfinished rewrite\n";
        if (lines.find(line) != std::string::npos) *finished = false;
    }
    printed->erase(at, end - at);
    return *finished || lines.rfind(removed, 0) == 0;
}

TEST_F(PairLock, GoesWithARunThatIsKilled) {
    StartedRun waiter;
    startProgram(&waiter, KESTRUM_PATH, {"BIG"}, dir.path, {.terminal = true});
    ASSERT_TRUE(waitForOutput(&waiter, waitingLine("BIG")))
        << "the listing went ahead while a rewrite held the pair; it printed:\n"
        << afterBanner(waiter.output);
    kill(holder.pid, SIGKILL);
    EXPECT_EQ(finishRun(&holder).signal, SIGKILL);

    const ProgramRun waited = finishRun(&waiter, 10);
    EXPECT_FALSE(waited.timedOut);
    std::string printed = afterBanner(waited.output);
    bool finished = false;
    EXPECT_TRUE(takeRecoveryLines(&printed, &finished)) << afterBanner(waited.output);
    EXPECT_EQ(printed, openingOf(Listing, "BIG") + waitingLine("BIG") + summaryLines("BIG", finished ? 3 : 4));
    EXPECT_EQ(readPair(dir.path, "BIG"), finished ? AfterHolder : BigPair);
    EXPECT_EQ(testsupport::listDirectory(dir.path), namesWith({}));

    const ProgramRun next = runProgram(KESTRUM_PATH, {"BIG", "-d", "0"}, dir.path, {.seconds = 10});
    EXPECT_EQ(afterBanner(next.output), openingOf(rewrite(erase(0)), "BIG") + summaryLines("BIG", finished ? 3 : 4));
}

// A rewrite behind a stream of extractions: four loops of "kestrum B -e" on a pair of
// 80 MiB, each in a directory of its own that reaches the pair through links (and its
// chunk files' names linked to /dev/null), keep the
// pair's shared lock held almost all the time. The rewrite passes the turnstile first,
// so the extractions that come after it wait for it, and it waits only for the ones
// under way: a few seconds at most, where without the turnstile it waited until the
// stream stopped.
constexpr uint32_t StreamChunks = 20;
constexpr size_t StreamChunkSize = size_t{4} << 20;
constexpr int ExtractionLoops = 4;
constexpr int StreamRewrites = 3;
// Each wait is that of the extractions under way, plus the rewrite's own copy.
constexpr double StreamBoundSeconds = 8;

TEST(RewriteBehindExtractions, WaitsOnlyForTheRunsUnderWay) {
    TempDir dir;
    std::vector<Bytes> chunks;
    for (uint32_t i = 0; i < StreamChunks; ++i)
        chunks.push_back(patternedBytes(StreamChunkSize, static_cast<uint8_t>(i)));
    Pair expected = pairOf(chunks);
    writePair(dir.path, "B", expected);
    std::vector<std::unique_ptr<StartedRun>> loops;
    for (int loop = 0; loop < ExtractionLoops; ++loop) {
        const std::string reader = dir.file("reader" + std::to_string(loop));
        ASSERT_EQ(mkdir(reader.c_str(), 0755), 0);
        for (const char* name : {"audiohed.B", "audiot.B"}) {
            ASSERT_EQ(symlink((std::string("../") + name).c_str(), (reader + "/" + name).c_str()), 0);
        }
        // The chunks go to /dev/null: the extractions read the whole pair and write nothing to disk.
        for (uint32_t chunk = 0; chunk < StreamChunks; ++chunk) {
            char name[32];
            std::snprintf(name, sizeof name, "/aud_%03u.B", chunk);
            ASSERT_EQ(symlink("/dev/null", (reader + name).c_str()), 0);
        }
        // "ran" says that the loop has made at least one extraction.
        const std::string script = "while [ ! -e ../stop ]; do \"$0\" B -e >/dev/null; : >ran; done";
        loops.push_back(std::make_unique<StartedRun>());
        startProgram(loops.back().get(), "/bin/sh", {"-c", script, KESTRUM_PATH}, reader);
    }
    for (int loop = 0; loop < ExtractionLoops; ++loop) {
        const std::string ran = dir.file("reader" + std::to_string(loop) + "/ran");
        const pid_t pid = loops[static_cast<size_t>(loop)]->pid;
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return testsupport::fileExists(ran) || !testsupport::isRunning(pid); }, 60));
        ASSERT_TRUE(testsupport::fileExists(ran)) << "extraction loop " << loop << " ended";
    }

    double longest = 0;
    std::string waits;
    for (int trial = 0; trial < StreamRewrites; ++trial) {
        const auto start = std::chrono::steady_clock::now();
        const ProgramRun run = runProgram(KESTRUM_PATH, {"B", "-d", "3"}, dir.path, {.seconds = 60});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(run.status, 1) << afterBanner(run.output);
        expected = *applied(expected, {Update::Delete, 3, "", {}});
        longest = std::max(longest, seconds);
        waits += (waits.empty() ? "" : ", ") + std::to_string(seconds) + " s";
    }
    testsupport::writeFile(dir.file("stop"), "");
    for (const std::unique_ptr<StartedRun>& loop : loops) finishRun(loop.get(), 60);
    std::printf("rewrites of a pair of %zu MiB behind %d looping extractions took %s\n",
                StreamChunks * StreamChunkSize >> 20, ExtractionLoops, waits.c_str());
    RecordProperty("longestRewriteMilliseconds", static_cast<int>(longest * 1000));
    EXPECT_LT(longest, StreamBoundSeconds);
    EXPECT_EQ(readPair(dir.path, "B"), expected);
}

}  // namespace

// SPDX-License-Identifier: MIT
// The pair store's rewrite through its interface: what it writes, what a failed or
// abandoned rewrite leaves (nothing but the old pair), what an interrupt removes in
// each state, and the wait for another run told while it lasts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "archive_fixtures.h"
#include "rewrite_steps.h"

namespace {

using namespace archivetest;
using pairstore::RewriteOutcome;

const Bytes OldData = patternBytes(30, 4);
const std::vector<int32_t> OldEntries = {0, 10, 25};
const std::vector<std::string> PairOnly = {"audiohed.T", "audiot.T"};

class PairStoreTest : public testing::Test {
protected:
    testsupport::TempDir dir;
    CurrentDirectory inDirectory{dir.path};
    pairstore::StoredPair pair;
    pairstore::PairWatch watch;

    void SetUp() override {
        testsupport::writeFile("audiohed.T", headerOf(OldEntries));
        testsupport::writeFile("audiot.T", OldData);
        ASSERT_EQ(pairstore::openPair("audiohed.T", "audiot.T", pairstore::PairAccess::Exclusive, &watch, &pair),
                  pairstore::OpenOutcome::Opened);
        ASSERT_EQ(pairstore::loadOffsets(&pair), pairstore::HeaderOutcome::Read);
        EXPECT_EQ(std::vector<int32_t>(pair.offsets, pair.offsets + pair.chunkCount), OldEntries);
    }
    void TearDown() override { pairstore::closePair(&pair); }

    void expectOldPairAlone() {
        EXPECT_EQ(testsupport::listDirectory(dir.path), PairOnly);
        EXPECT_EQ(testsupport::readFile("audiohed.T"), headerOf(OldEntries));
        EXPECT_EQ(testsupport::readFile("audiot.T"), OldData);
    }
};

// The new pair: old chunk 2, four new bytes, old chunks 0 and 1 (which follow each
// other in the old file and go in one copy).
const std::vector<int64_t> NewSizes = {5, 4, 10, 15};
int64_t newSize(void*, int32_t position) { return NewSizes[static_cast<size_t>(position)]; }
const Bytes NewBytes = patternBytes(4, 9);

void fillNewData(pairstore::Rewrite* rewrite) {
    pairstore::addOldBytes(rewrite, 25, 5);
    pairstore::addNewBytes(rewrite, NewBytes.data(), 4);
    pairstore::addOldBytes(rewrite, 0, 10);
    pairstore::addOldBytes(rewrite, 10, 15);
}

TEST_F(PairStoreTest, CommitPutsThePlannedPairInPlaceAndNothingElse) {
    pairstore::Rewrite rewrite;
    pairstore::beginRewrite(pair, &rewrite);
    pairstore::writeNewHeader(&rewrite, 4, newSize, nullptr);
    fillNewData(&rewrite);
    EXPECT_EQ(pairstore::commitRewrite(&rewrite), RewriteOutcome::Done);
    EXPECT_EQ(rewrite.state, pairstore::RewriteState::Finished);
    EXPECT_EQ(testsupport::listDirectory(dir.path), PairOnly);
    EXPECT_EQ(testsupport::readFile("audiohed.T"), headerOf({0, 5, 9, 19}));
    EXPECT_EQ(testsupport::readFile("audiot.T"), concat({slice(OldData, 25, 30), NewBytes, slice(OldData, 0, 25)}));
}

// Where the caller stops, or a step fails: the old pair, no work file, and the first
// failure as the outcome.
struct StopCase {
    const char* name;
    int steps;  // 0: begun only; 1: the header written; 2: the data added too
    bool abandon;
    int64_t readStart;  // an old range from here, 10 bytes: past the end fails the read
    RewriteOutcome outcome;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class StoppedRewrite : public PairStoreTest, public testing::WithParamInterface<StopCase> {};

int64_t tenBytes(void*, int32_t) { return 10; }

TEST_P(StoppedRewrite, LeavesTheOldPairAlone) {
    const StopCase& c = GetParam();
    pairstore::Rewrite rewrite;
    pairstore::beginRewrite(pair, &rewrite);
    if (c.steps >= 1) pairstore::writeNewHeader(&rewrite, 1, tenBytes, nullptr);
    if (c.steps >= 2) {
        pairstore::addOldBytes(&rewrite, c.readStart, 10);
        // Nothing after a failure reaches the file.
        pairstore::addNewBytes(&rewrite, NewBytes.data(), 4);
    }
    if (c.abandon) {
        pairstore::abandonRewrite(&rewrite, RewriteOutcome::NoMemory);
        EXPECT_EQ(rewrite.outcome, c.outcome);
    } else {
        EXPECT_EQ(pairstore::commitRewrite(&rewrite), c.outcome);
    }
    EXPECT_EQ(rewrite.state, pairstore::RewriteState::Idle);
    expectOldPairAlone();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StoppedRewrite,
    testing::Values(StopCase{"AbandonedOnceBegun", 0, true, 0, RewriteOutcome::NoMemory},
                    StopCase{"AbandonedAfterTheHeader", 1, true, 0, RewriteOutcome::NoMemory},
                    StopCase{"AbandonedWhileFillingTheData", 2, true, 0, RewriteOutcome::NoMemory},
                    StopCase{"CommittedWithoutAHeader", 0, false, 0, RewriteOutcome::CannotWriteHeader},
                    StopCase{"OldDataEndsBeforeTheRange", 2, false, 25, RewriteOutcome::DataUnreadable}),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

int64_t beyondTheLimit(void*, int32_t position) { return position == 0 ? pairstore::MaxFileSize : 1; }

TEST_F(PairStoreTest, APairOf2GiBIsRefusedBeforeAnyFileOfItIsMade) {
    pairstore::Rewrite rewrite;
    pairstore::beginRewrite(pair, &rewrite);
    pairstore::writeNewHeader(&rewrite, 2, beyondTheLimit, nullptr);
    EXPECT_EQ(pairstore::commitRewrite(&rewrite), RewriteOutcome::TooLarge);
    expectOldPairAlone();
}

TEST_F(PairStoreTest, AnotherProgramsChangeDuringTheRewriteFailsIt) {
    pairstore::Rewrite rewrite;
    pairstore::beginRewrite(pair, &rewrite);
    pairstore::writeNewHeader(&rewrite, 4, newSize, nullptr);
    fillNewData(&rewrite);
    testsupport::writeFile("audiohed.T", headerOf({0, 10, 20}));
    EXPECT_EQ(pairstore::commitRewrite(&rewrite), RewriteOutcome::DataChanged);
    EXPECT_EQ(testsupport::listDirectory(dir.path), PairOnly);
    EXPECT_EQ(testsupport::readFile("audiot.T"), OldData);
}

// A stop signal in each state before the commit removes every work file: the run
// dies of the signal with the old pair alone beside it.
struct Interruption {
    int steps;  // 0: journaled, 1: the header made, 2: the data made
    int signal;
};

void PrintTo(const Interruption& interruption, std::ostream* out) {
    *out << interruption.steps << " steps, " << sigabbrev_np(interruption.signal);
}

class InterruptedRewrite : public PairStoreTest, public testing::WithParamInterface<Interruption> {};

TEST_P(InterruptedRewrite, RemovesTheWorkFilesOfItsState) {
    const Interruption interruption = GetParam();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        testsupport::dumpNoCore();
        pairstore::Rewrite rewrite;
        pairstore::beginRewrite(pair, &rewrite);
        if (interruption.steps >= 1) pairstore::writeNewHeader(&rewrite, 4, newSize, nullptr);
        if (interruption.steps >= 2) pairstore::addOldBytes(&rewrite, 25, 5);
        std::raise(interruption.signal);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == interruption.signal) << "status " << status;
    expectOldPairAlone();
}

std::vector<Interruption> interruptions() {
    std::vector<Interruption> all;
    for (int steps : {0, 1, 2})
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) all.push_back({steps, signal});
    return all;
}

std::string interruptionName(const testing::TestParamInfo<Interruption>& info) {
    const char* const states[] = {"Journaled", "HeaderMade", "DataMade"};
    return std::string(states[info.param.steps]) + "SIG" + sigabbrev_np(info.param.signal);
}

INSTANTIATE_TEST_SUITE_P(States, InterruptedRewrite, testing::ValuesIn(interruptions()), interruptionName);

// The caller hears of the wait while it lasts, and the open goes on once the other
// run lets go.
TEST(PairStoreWait, IsToldWhileTheOpenWaits) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("audiohed.T"), headerOf({0}));
    testsupport::writeFile(dir.file("audiot.T"), OldData);
    int other = open(dir.file("audiot.T").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_SH), 0);
    std::atomic<int> told{0};
    pairstore::PairWatch watch;
    watch.context = &told;
    watch.waiting = [](void* context, const char*) { ++*static_cast<std::atomic<int>*>(context); };
    pairstore::StoredPair pair;
    pairstore::OpenOutcome outcome = pairstore::OpenOutcome::NotFound;
    std::thread opener([&] {
        outcome = pairstore::openPair(dir.file("audiohed.T"), dir.file("audiot.T"), pairstore::PairAccess::Exclusive,
                                      &watch, &pair);
    });
    while (told.load() == 0) std::this_thread::yield();
    close(other);
    opener.join();
    EXPECT_EQ(outcome, pairstore::OpenOutcome::Opened);
    EXPECT_EQ(told.load(), 1);
    pairstore::closePair(&pair);
}

// The plan's walk over the new pair: the old chunks in order with the changes merged in,
// -1 where a new chunk goes.
struct PlanCase {
    const char* name;
    int32_t oldCount;
    std::vector<pairstore::ChunkChange> changes;
    std::vector<int32_t> places;
};

void PrintTo(const PlanCase& c, std::ostream* out) { *out << c.name; }

class PlanWalkTest : public testing::TestWithParam<PlanCase> {};

pairstore::ChunkChange change(int32_t target, pairstore::ChangeKind kind) { return {target, kind, {nullptr, -1, 0}}; }

TEST_P(PlanWalkTest, PlacesTheOldChunksAroundTheChanges) {
    const PlanCase& c = GetParam();
    const pairstore::RewritePlan plan{c.changes.data(), static_cast<int32_t>(c.changes.size())};
    std::vector<int32_t> places;
    pairstore::eachPlace(
        c.oldCount, plan,
        [](void* context, int32_t old, const pairstore::ChunkChange* placed) {
            EXPECT_EQ(old < 0, placed != nullptr);
            static_cast<std::vector<int32_t>*>(context)->push_back(old);
        },
        &places);
    EXPECT_EQ(places, c.places);
    EXPECT_EQ(pairstore::newChunkCount(c.oldCount, plan), std::ssize(c.places));
}

using pairstore::ChangeKind;

INSTANTIATE_TEST_SUITE_P(
    Plans, PlanWalkTest,
    testing::Values(
        PlanCase{"NoChange", 3, {}, {0, 1, 2}},
        PlanCase{"SeveralReplaced",
                 5,
                 {change(0, ChangeKind::Replace), change(3, ChangeKind::Replace), change(4, ChangeKind::Replace)},
                 {-1, 1, 2, -1, -1}},
        PlanCase{"InsertedAndReplacedAtOnePlace",
                 3,
                 {change(1, ChangeKind::InsertBefore), change(1, ChangeKind::Replace)},
                 {0, -1, -1, 2}},
        PlanCase{"RemovedAndInsertedElsewhere",
                 4,
                 {change(0, ChangeKind::Remove), change(3, ChangeKind::InsertBefore)},
                 {1, 2, -1, 3}},
        PlanCase{"EveryChunkRemoved", 2, {change(0, ChangeKind::Remove), change(1, ChangeKind::Remove)}, {}}),
    [](const testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

// Two names of one file: the lock itself, whatever the names were when the open looked
// at them, tells an exclusive lock that would wait for its own turnstile; a shared one
// is had. Run in a child with an alarm, so that a wait for ever fails the test instead
// of hanging it.
TEST(PairLock, TwoNamesOfOneFileGetNoExclusiveLockAndNoWait) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("both"), headerOf({0, 4}));
    ASSERT_EQ(link(dir.file("both").c_str(), dir.file("audiohed.T").c_str()), 0);
    ASSERT_EQ(symlink("both", dir.file("audiot.T").c_str()), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(10);
        pairstore::PairWatch watch;
        watch.waiting = [](void*, const char*) { _exit(10); };
        pairstore::DataHandle handle;
        const std::string header = dir.file("audiohed.T");
        const std::string data = dir.file("audiot.T");
        if (pairstore::lockDataFile(header.c_str(), data.c_str(), pairstore::PairAccess::Exclusive, &handle, &watch) !=
            pairstore::LockResult::OneFile)
            _exit(11);
        if (handle.descriptor != -1) _exit(12);
        if (pairstore::lockDataFile(header.c_str(), data.c_str(), pairstore::PairAccess::Shared, &handle, &watch) !=
            pairstore::LockResult::Locked)
            _exit(13);
        pairstore::closeDataFile(&handle);
        pairstore::StoredPair pair;
        if (pairstore::openPair(header, data, pairstore::PairAccess::Exclusive, &watch, &pair) !=
            pairstore::OpenOutcome::OneFile)
            _exit(14);
        if (pairstore::openPair(header, data, pairstore::PairAccess::Shared, &watch, &pair) !=
            pairstore::OpenOutcome::Opened)
            _exit(15);
        pairstore::closePair(&pair);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status) << " (14: the alarm, a wait for ever)";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: a wait was told; 11 to 15: the step that failed";
}

}  // namespace

// SPDX-License-Identifier: MIT
// A file system that gives no lock, made so by strace's fault injection: a rewrite
// must not run unlocked, since two of them would tear the pair, while a listing may;
// and where only an exclusive lock on a file opened for reading is refused, the
// rewrite takes one on the file opened for writing.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "kestrum_model.h"
#include "program_runner.h"
#include "robustness_support.h"
#include "test_support.h"

namespace {

using namespace robustness;
using testsupport::ProgramRun;
using testsupport::runProgram;

using testsupport::TempDir;

const Pair Three = pairOf({patternedBytes(10, 1), patternedBytes(15, 2), patternedBytes(12, 3)});

struct LockCase {
    const char* name;
    const char* injection;  // for strace -e inject=
    std::vector<std::string> args;
    std::string last;  // the last line printed
    int status;
    bool rewritten;
};

void PrintTo(const LockCase& c, std::ostream* out) { *out << c.name; }

const LockCase lockCases[] = {
    {"RewriteIsRefused", "flock:error=ENOLCK", {"WL6", "-d", "0"}, "FileIO: Cannot lock audiot.WL6\n", 0, false},
    {"ListingGoesOnUnlocked", "flock:error=ENOLCK", {"WL6"}, "-> Total Chunks: 3\n", 1, false},
    {"RewriteLocksTheFileOpenedForWriting",
     "flock:error=EBADF:when=1",
     {"WL6", "-d", "0"},
     "-> Total Chunks: 3\n",
     1,
     true},
};

class LockRefused : public testing::TestWithParam<LockCase> {};

TEST_P(LockRefused, NoRewriteWithoutALock) {
    const LockCase& c = GetParam();
    TempDir dir;
    if (runProgram("/usr/bin/strace", {"-qq", "-o", "/dev/null", "-e", "inject=flock:error=ENOLCK", "true"}, dir.path)
            .status != 0)
        GTEST_SKIP() << "strace cannot inject faults here (it needs ptrace and Debian's strace package)";
    writePair(dir.path, "WL6", Three);
    // LeakSanitizer cannot work under a tracer and would fail the run at its exit.
    std::vector<std::string> args = {"-f",        "-qq",
                                     "-o",        "/dev/null",
                                     "-E",        "ASAN_OPTIONS=detect_leaks=0",
                                     "-e",        std::string("inject=") + c.injection,
                                     KESTRUM_PATH};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun run = runProgram("/usr/bin/strace", args, dir.path);
    ASSERT_GE(run.output.size(), c.last.size());
    EXPECT_EQ(run.output.substr(run.output.size() - c.last.size()), c.last) << run.output;
    EXPECT_EQ(run.status, c.status);
    const Pair expected = c.rewritten ? pairOf({patternedBytes(15, 2), patternedBytes(12, 3)}) : Three;
    EXPECT_EQ(readPair(dir.path, "WL6"), expected);
    EXPECT_EQ(testsupport::listDirectory(dir.path), (std::vector<std::string>{"audiohed.WL6", "audiot.WL6"}));
}

INSTANTIATE_TEST_SUITE_P(Injected, LockRefused, testing::ValuesIn(lockCases),
                         [](const testing::TestParamInfo<LockCase>& info) { return std::string(info.param.name); });

}  // namespace

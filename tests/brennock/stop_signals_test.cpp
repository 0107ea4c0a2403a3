// SPDX-License-Identifier: MIT
// The rules a stop signal keeps in brennock, each tried in a process of its own
// (forked from the test, so that the test's own signals stay as they are): the run
// that made a work directory, and guards a rewrite's work file beside it, removes both
// and dies of the signal; a child forked from that run removes nothing of them; a
// signal the caller ignored stays ignored.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "interruption.h"
#include "test_support.h"
#include "work_directory.h"

namespace {

using testsupport::TempDir;

struct StopCase {
    const char* name;
    int signal;
    bool ignoredBefore;  // the caller started the run with the signal ignored
    bool fromAChild;     // sent by a forked child to itself, not by the run
    bool runDies;        // else it lives on, its directory whole, and removes it at its end
};

// The case in a process of its own: it makes a work directory in parent, guards a
// file there as a rewrite guards its work files, and meets the case's signal. 0 when
// it lives on with its directory and both files whole.
int runCase(const StopCase& c, const std::string& parent) {
    testsupport::dumpNoCore();
    if (c.ignoredBefore) std::signal(c.signal, SIG_IGN);
    brennock::WorkDirectory work(parent);
    testsupport::writeFile(work.file("chunk.imf"), "a file of the run");
    const std::string rewritten = parent + "/.audiot.SMP.new";
    testsupport::writeFile(rewritten, "a rewrite's work file");
    pairstore::guardOutputs(rewritten.c_str());
    if (c.fromAChild) {
        const pid_t child = fork();
        if (child == 0) {
            std::raise(c.signal);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFSIGNALED(status) || WTERMSIG(status) != c.signal) return 3;
    } else {
        std::raise(c.signal);
    }
    pairstore::releaseOutputs();
    const bool whole = testsupport::fileExists(work.file("chunk.imf")) && testsupport::fileExists(rewritten);
    std::remove(rewritten.c_str());
    return whole ? 0 : 4;
}

const StopCase StopCases[] = {
    {"TermRemovesAndDies", SIGTERM, false, false, true},
    {"IntRemovesAndDies", SIGINT, false, false, true},
    {"HupRemovesAndDies", SIGHUP, false, false, true},
    {"QuitRemovesAndDies", SIGQUIT, false, false, true},
    {"IgnoredHupStaysIgnored", SIGHUP, true, false, false},
    {"IgnoredIntStaysIgnored", SIGINT, true, false, false},
    {"AChildRemovesNothingOfItsParent", SIGTERM, false, true, false},
};

TEST(Interruption, AStopSignalKeepsTheRules) {
    for (const StopCase& c : StopCases) {
        TempDir parent;
        const pid_t run = fork();
        ASSERT_GE(run, 0);
        if (run == 0) _exit(runCase(c, parent.path));
        int status = 0;
        ASSERT_EQ(waitpid(run, &status, 0), run);
        if (c.runDies) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.name << ": status " << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ": status " << status;
        }
        EXPECT_EQ(testsupport::listDirectory(parent.path), std::vector<std::string>{}) << c.name;
    }
}

}  // namespace

// SPDX-License-Identifier: MIT
// Running the built brennock the way a user does, in a directory of the test's own,
// with kestrum, tolvane and mid2mus found on PATH; and the project's sample data.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "program_runner.h"
#include "test_support.h"

namespace brennocktest {

using testsupport::Bytes;

using BrennockRun = testsupport::ProgramRun;

// Runs program (the built brennock unless another is given) with args in dir, with PATH
// holding the build directories of the three programs, then pathRest; more changes
// the environment further, as RunOptions::environment does.
BrennockRun runBrennock(const std::vector<std::string>& args, const std::string& dir,
                        const std::string& program = BRENNOCK_PATH, const std::string& pathRest = "/usr/bin:/bin",
                        const std::vector<std::string>& more = {});

// The sample pair audiohed.SMP / audiot.SMP, genmidi.op2, sample.mus and note.bin.
void makeSamples(const std::string& dir);

// What one run of brennock is expected to give: its exit status, the message it
// prints on standard error as "brennock: MESSAGE" (none when empty), and how its
// standard output starts.
struct ExpectedRun {
    std::vector<std::string> args;
    int status;
    std::string message;
    std::string output = "";
};

// How much of the message is given: its start, or all of standard error (the message
// and its newline, or nothing at all for an empty message).
enum class MessageMatch { Start, Whole };

// Checks result against expected, each failure naming the run by its arguments.
void expectRun(const BrennockRun& result, const ExpectedRun& expected, MessageMatch match);

// Every file of a directory (no subdirectories) with its bytes.
std::map<std::string, Bytes> filesOf(const std::string& dir);

}  // namespace brennocktest

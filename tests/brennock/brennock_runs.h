// SPDX-License-Identifier: MIT
// Running the built brennock the way a user does, in a directory of the test's own,
// with kestrum, tolvane and mid2mus found on PATH; and the project's sample data.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace brennocktest {

using testsupport::Bytes;

struct BrennockRun {
    int status;
    std::string output;
    std::string errors;
};

// PATH holds the build directories of the three programs, then pathRest.
BrennockRun runBrennock(const std::vector<std::string>& args, const std::string& dir,
                        const std::string& program = BRENNOCK_PATH, const std::string& pathRest = "/usr/bin:/bin");

// The sample pair audiohed.SMP / audiot.SMP, genmidi.op2, sample.mus and note.bin.
void makeSamples(const std::string& dir);

// Every file of a directory (no subdirectories) with its bytes.
std::map<std::string, Bytes> filesOf(const std::string& dir);

}  // namespace brennocktest

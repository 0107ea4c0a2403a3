// SPDX-License-Identifier: MIT
// Running a built program under conditions that a user's shell or system sets up:
// standard output sent to a given file (/dev/full), a file size limit (ulimit -f),
// or a stop signal that arrives while the program writes its output file.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct RunConditions {
    std::string standardOutput;    // a file to send standard output to; empty: caught
    long long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes; negative: none set
    // When not 0: the program is traced until its first write to a descriptor above
    // standard error (its output file, which it writes after opening its inputs and
    // closing them), sent this signal there, and let go; the write itself completes
    // before the signal arrives.
    int signalAtFirstFileWrite = 0;
    bool hangupIgnored = false;  // started as nohup starts it
};

struct ConditionedRun {
    std::string output;  // standard output, when it was caught
    std::string errors;  // standard error
    int status;          // exit status, or -1 when the program did not exit
    int signal;          // the signal that ended it, or 0
    bool signalSent;     // signalAtFirstFileWrite was sent at such a write
    bool traceRefused;   // the system does not let the test trace its child
};

// Runs program with args in dir, standard input from /dev/null. The stop signals,
// SIGXFSZ and SIGPIPE start at their default action (but for hangupIgnored),
// whatever the test inherited.
ConditionedRun runProgramUnder(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                               const RunConditions& conditions);

}  // namespace testsupport

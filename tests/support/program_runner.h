// SPDX-License-Identifier: MIT
// The one way the tests run a built program (or any other): in a directory, with its
// standard input from a path, its standard output and error caught (or its output sent
// to a file), its environment changed, under resource limits or as another user, with a
// time limit; traced to a system call and signalled there; several at one moment; or
// started in the background, watched while it prints, stopped, waited for, killed.
//
// Every child starts the same way: the signals a test's own runner may have ignored or
// blocked (a shell does that for background jobs) are back at their defaults, it
// holds no descriptor beyond the three standard ones, and it dumps no core.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

constexpr int NoUserChange = -1;

struct Limit {
    int resource;    // RLIMIT_...
    uint64_t value;  // the soft limit; no higher than the hard one
};

// The program is traced from system call to system call and sent signal on entering the
// ordinal-th call that counts (from 1), then let go. A signal it catches arrives as that
// call returns, so the call still runs; SIGKILL ends it before the call runs. The
// program's output stays in the pipes meanwhile, so it must print less than a pipe
// holds before that moment (the tools do).
struct SignalAtCall {
    int signal = 0;                  // 0: the program runs untraced
    std::vector<long> calls = {};    // the calls that count (SYS_...); empty: every call
    bool onFileDescriptors = false;  // only calls whose first argument is a descriptor above standard error
    int ordinal = 1;
};

// The signal at the program's first write to a descriptor above standard error: its
// output file, which the tools write after opening their inputs and closing them.
SignalAtCall signalAtFirstFileWrite(int signal);

struct RunOptions {
    std::string input = "/dev/null";  // a path for standard input
    std::string output = {};          // a path for standard output; empty: caught
    // Over the test's own environment: "NAME=value" sets NAME, a bare "NAME" removes it.
    std::vector<std::string> environment = {};
    std::vector<Limit> limits = {};
    int uid = NoUserChange;           // runs as that user and the group of the same number
    bool hangupIgnored = false;       // started as nohup starts it
    bool childSignalIgnored = false;  // started with SIGCHLD ignored, as some daemons leave it
    bool ownGroup = false;            // leads a process group of its own, so that a signal can reach all it starts
    SignalAtCall signalAt = {};       // runProgram only
    int seconds = 120;                // then it is killed (SIGKILL)
    // Started runs only: standard output and error go to one pseudo-terminal in raw
    // mode, so that lines arrive as the program prints them (stdio buffers by line
    // there), all in ProgramRun::output.
    bool terminal = false;
    // With terminal: standard input too is the pseudo-terminal, the program's
    // controlling terminal with the program in its foreground, in the line
    // discipline's own settings (lines, echo, Ctrl-C as SIGINT) instead of raw; the
    // test types into StartedRun::outputEnd.
    bool keyboard = false;
};

struct ProgramRun {
    std::string output;  // standard output, when caught
    std::string errors;  // standard error, when caught
    int status = -1;     // exit status, or -1 when the program did not exit
    int signal = 0;      // the signal that ended it, or 0
    bool timedOut = false;
    bool signalSent = false;        // SignalAtCall's signal went at its call
    bool traceRefused = false;      // the system does not let the test trace its child
    int callsCounted = 0;           // the calls SignalAtCall counted (all of them, when none was signalled)
    long long peakResidentKiB = 0;  // the program's peak resident memory
};

// Runs program (argument 0 is program itself) with args in dir and waits for it.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                      const RunOptions& options = {});

// Several runs started at one moment: each child waits before its exec until all are
// forked, then all are let go together. Results in the order given.
struct Invocation {
    std::string program;
    std::vector<std::string> args;
};

std::vector<ProgramRun> runTogether(const std::vector<Invocation>& runs, const std::string& dir, int seconds = 60);

// A run started in the background; what it printed so far is in output and errors.
// The destructor kills and waits for a run still going.
struct StartedRun {
    pid_t pid = -1;
    std::string output;
    std::string errors;
    bool ended = false;  // the program closed its output and error streams
    int outputEnd = -1;  // internal: the test's ends of the streams
    int errorEnd = -1;

    StartedRun() = default;
    StartedRun(const StartedRun&) = delete;
    StartedRun& operator=(const StartedRun&) = delete;
    ~StartedRun();
};

void startProgram(StartedRun* run, const std::string& program, const std::vector<std::string>& args,
                  const std::string& dir, const RunOptions& options = {});

// Reads the run's output until it holds text (true), or the program closed its output
// or the seconds passed (false).
bool waitForOutput(StartedRun* run, const std::string& text, int seconds = 20);

// Waits until the run is stopped (the test build of kestrum stops itself where
// PAIRSTORE_STOP_AT says): true when it is, false when it ended instead.
bool waitForStop(StartedRun* run);

// Sends the run ending (a signal) when it is given, reads the run to its end and waits
// for it; kills it after seconds.
ProgramRun finishRun(StartedRun* run, int seconds = 20, int ending = 0);

// True while the process has not ended (it may be a zombie not yet waited for).
bool isRunning(pid_t pid);

// Stops the run (SIGSTOP) as soon as a file it made appears in dir; true when it is
// stopped with that file still there, that is in the middle of its work. Otherwise the
// run goes on (or has ended) and the caller may try again.
bool stopWhileItWorks(StartedRun* run, const std::string& dir);

// Writes bytes into the FIFO at path once a reader has opened it, then closes it; gives
// up (false) when reader is no longer running or seconds pass first.
bool feedFifo(const std::string& path, const std::vector<uint8_t>& bytes, pid_t reader, int seconds = 20);

// Checks state every millisecond until it holds (true) or the seconds pass (false).
bool waitUntil(const std::function<bool()>& state, int seconds = 20);

// Where in the kernel the process sleeps (/proc/PID/wchan): "wait_for_partner" or
// "fifo_open" in the open of a FIFO without a writer, "pipe_read" reading an empty
// pipe; empty when it runs or has ended.
std::string waitChannel(pid_t pid);

}  // namespace testsupport

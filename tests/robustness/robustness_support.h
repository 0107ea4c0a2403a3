// SPDX-License-Identifier: MIT
// Running the built tools the way the robustness tests need: with a time limit, as
// an unprivileged user, under resource limits, several at one moment, watched line
// by line, or in the background to be killed at a chosen moment.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace robustness {

struct BoundedRun {
    std::string output;  // everything written to standard output
    int status;          // exit status, or -1 when the program did not exit normally
    int signal;          // the signal that ended it, or 0
    bool timedOut;       // killed because it ran past the limit
};

constexpr int NoUserChange = -1;
// The unprivileged user that tests run a tool as, when root would be let through.
constexpr int NobodyId = 65534;

// A copy of program in directory, both open to every user: the build tree may lie
// where another user cannot reach it (a clone under /root). Returns the copy's path.
std::string copyForAnotherUser(const std::string& program, const std::string& directory);

// Runs program with args in dir, standard input from /dev/null; kills it after
// seconds. With uid other than NoUserChange the program runs as that user and group.
BoundedRun runBounded(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                      int seconds = 20, int uid = NoUserChange);

// Starts program with args in dir, its output to /dev/null, with the environment
// variables in extraEnvironment ("NAME=value") added; returns its process id.
pid_t startProgram(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                   const std::vector<std::string>& extraEnvironment = {});

// startProgram, the program leading a process group of its own (so that a signal can
// go to it and all it runs, as a terminal's Ctrl-C does), its standard output and
// error both to the file outputPath.
pid_t startProgramInGroup(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                          const std::vector<std::string>& extraEnvironment, const std::string& outputPath);

// Waits for a started program; returns what BoundedRun::status and signal would hold.
void waitForProgram(pid_t pid, int* status, int* signal);

// Everything a tool printed after its banner, which ends with the first empty line.
std::string afterBanner(const std::string& output);

// How many trials a test of chance makes: KESTRUM_STRESS_TRIALS when it is set (to run
// many more by hand), else usual, which keeps the suite fast.
int stressTrials(int usual);

std::vector<std::string> sortedNames(std::vector<std::string> names);

}  // namespace robustness

namespace robustness {

// What a child gets besides its arguments: resource limits, another user, and where
// its standard input and output go. Signals the test's own runner may have ignored
// (a shell does that for background jobs) are back at their defaults in the child,
// and it holds no descriptor beyond the three standard ones.
struct Limit {
    int resource;  // RLIMIT_...
    uint64_t value;
};

struct ChildSetup {
    std::vector<Limit> limits;
    int uid = NoUserChange;
    std::string input = "/dev/null";  // a path for standard input
    std::string output;               // a path for standard output; empty: captured
};

struct CapturedRun {
    std::string output;  // standard output, when captured
    std::string errors;  // standard error
    int status;          // exit status, or -1 when the program did not exit normally
    int signal;          // the signal that ended it, or 0
    bool timedOut;       // killed because it ran past the limit
};

CapturedRun runCaptured(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                        const ChildSetup& setup = {}, int seconds = 20);

// Several runs started at one moment: each child waits before its exec until all are
// forked, then all are let go together. Results in the order given.
struct Invocation {
    std::string program;
    std::vector<std::string> args;
};

std::vector<CapturedRun> runTogether(const std::vector<Invocation>& runs, const std::string& dir, int seconds = 60);

// A run watched while it goes: its standard output and error go to a pseudo-terminal
// in raw mode, so the program's lines arrive as it prints them (stdio buffers only
// by line on a terminal). The destructor kills a run still going.
struct WatchedRun {
    pid_t pid = -1;
    int terminal = -1;
    std::string output;
    bool ended = false;  // the program closed its output

    WatchedRun() = default;
    WatchedRun(const WatchedRun&) = delete;
    WatchedRun& operator=(const WatchedRun&) = delete;
    ~WatchedRun();
};

void startWatched(WatchedRun* run, const std::string& program, const std::vector<std::string>& args,
                  const std::string& dir);

// Reads the run's output until it holds text (true), or the program closed its
// output or the seconds passed (false).
bool waitForOutput(WatchedRun* run, const std::string& text, int seconds = 20);

// Reads the run to its end and waits for it; kills it after seconds.
CapturedRun finishWatched(WatchedRun* run, int seconds = 20);

// True while the process has not ended (it may be a zombie not yet waited for).
bool isRunning(pid_t pid);

// Stops the run (SIGSTOP) as soon as a file it made appears in dir; true when it is
// stopped with that file still there, that is in the middle of its work. Otherwise
// the run goes on (or has ended) and the caller may try again.
bool stopWhileItWorks(WatchedRun* run, const std::string& dir);

// Writes bytes into the FIFO at path once a reader has opened it, then closes it;
// gives up (false) when reader is no longer running or seconds pass first.
bool feedFifo(const std::string& path, const std::vector<uint8_t>& bytes, pid_t reader, int seconds = 20);

}  // namespace robustness

// Running the built tools the way the robustness tests need: with a time limit, as
// an unprivileged user, or in the background to be killed at a chosen moment.
#pragma once

#include <sys/types.h>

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

// Runs program with args in dir, standard input from /dev/null; kills it after
// seconds. With uid other than NoUserChange the program runs as that user and group.
BoundedRun runBounded(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                      int seconds = 20, int uid = NoUserChange);

// Starts program with args in dir, its output to /dev/null, with the environment
// variables in extraEnvironment ("NAME=value") added; returns its process id.
pid_t startProgram(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                   const std::vector<std::string>& extraEnvironment = {});

// Waits for a started program; returns what BoundedRun::status and signal would hold.
void waitForProgram(pid_t pid, int* status, int* signal);

// Everything a tool printed after its banner, which ends with the first empty line.
std::string afterBanner(const std::string& output);

}  // namespace robustness

// SPDX-License-Identifier: MIT
// What a stop signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) does to a brennock run: it is
// passed on to the program brennock is running, brennock waits for that program to
// end, removes its work directories, and then dies of the signal, as the caller
// expects. The rules, the same as the tools keep:
// - a signal the caller ignored (nohup, trap '' HUP) stays ignored, in brennock and
//   in the programs it runs;
// - only the process that made a work directory removes it: a child hit by a signal
//   before its exec dies of it and removes nothing;
// - while the handler runs the other stop signals wait, so that it runs once, whole.
// The handler uses only calls that are safe in a signal handler; the names it
// removes are written into fixed buffers beforehand and counted in only once whole.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>

namespace brennock {

// The handlers are installed on the first call; a stop signal then removes dir
// (which holds only plain files) until forgetWorkDirectory. Returns false when dir is
// too long to be kept or all places are taken.
bool rememberWorkDirectory(const std::string& dir);
void forgetWorkDirectory(const std::string& dir);

// Blocks the stop signals from construction to destruction (or to release), so that
// none arrives between the start of a child and its recording.
class StopSignalsHeld {
public:
    StopSignalsHeld();
    ~StopSignalsHeld();
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;
    // The mask as it was, for a child to set before it execs.
    const sigset_t& previousMask() const { return previous_; }

private:
    sigset_t previous_;
};

// The stop signals brennock's handler catches now (not those the caller ignores), for
// a child to set back to their default action before it execs.
sigset_t caughtStopSignals();

// The program being run, which a stop signal is passed on to; 0 when none.
void setRunningChild(pid_t child);

}  // namespace brennock

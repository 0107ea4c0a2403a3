// SPDX-License-Identifier: MIT
// What a limit or a stop signal leaves behind: nothing half written. A write past the
// file-size limit fails like any other write instead of killing the run, and a stop
// signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT: the set every program of the project
// keeps, given by the build) is passed on to the program the run waits for, removes
// the files and directories being written, and then the run dies of it, as the caller
// expects. This is the one stop-signal handler of kestrum and brennock; its rules, the
// same as the other tools keep:
// - a signal the caller ignored (nohup, trap '' HUP) stays ignored, here and in the
//   programs the run starts;
// - only the process that guarded a name or started a program acts on it: a child
//   forked in between, hit before its exec, dies of the signal and removes nothing;
// - while the handler runs the other stop signals wait, so that it runs once, whole.
#pragma once

#include <signal.h>
#include <sys/types.h>

namespace pairstore {

// A file-size limit (ulimit -f) makes the write fail with EFBIG rather than killing
// the run with SIGXFSZ, so the failed write is reported and its file removed.
void ignoreFileSizeSignal();

// A reader that went away (a closed pipe) makes a write to standard output fail with
// EPIPE rather than killing the run halfway through its action; the failure is
// reported at exit.
void ignoreBrokenPipeSignal();

// Until releaseOutputs, a stop signal removes the named files (at most three), the
// first named last. Names longer than a path can be are not guarded.
void guardOutputs(const char* first, const char* second = nullptr, const char* third = nullptr);
void releaseOutputs();

// Until releaseDirectory, a stop signal removes the directory at path with the plain
// files in it (it holds no directory). False when path is longer than a path can be,
// or four directories are guarded already.
bool guardDirectory(const char* path);
void releaseDirectory(const char* path);

// The program the run waits for (0: none): a stop signal is sent on to it, and the
// run waits for it to end before it removes anything.
void passStopSignalsTo(pid_t child);

// Holds the stop signals back until releaseSignals puts the mask as it was, so that a
// new file or a started program and its guard come into being together: a signal
// between the two would leave a file that nothing removes, or a program running on.
void holdSignals(sigset_t* previous);
void releaseSignals(const sigset_t* previous);
// A stop signal that came while they were held and waits for their release, so that a
// run that holds them for long (brennock playing on the sound device) can put its own
// things right (the terminal) before the release lets the signal act.
bool stopSignalPending();

// The stop signals the handler catches now (not those the caller ignored), for a
// child to set back to their default action before it execs.
void caughtStopSignals(sigset_t* caught);

}  // namespace pairstore

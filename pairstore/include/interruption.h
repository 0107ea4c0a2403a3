// SPDX-License-Identifier: MIT
// What a limit or a signal leaves behind: nothing half written. A write past the
// file-size limit fails like any other write instead of killing the run, and an
// interrupt removes the files that are being written before the run dies of it.
#pragma once

#include <signal.h>

namespace pairstore {

// A file-size limit (ulimit -f) makes the write fail with EFBIG rather than killing
// the run with SIGXFSZ, so the failed write is reported and its file removed.
void ignoreFileSizeSignal();

// A reader that went away (a closed pipe) makes a write to standard output fail with
// EPIPE rather than killing the run halfway through its action; the failure is
// reported at exit.
void ignoreBrokenPipeSignal();

// Until releaseOutputs, SIGINT, SIGTERM or SIGHUP remove the named files (at most
// three), the first named last, before the run dies of the signal. Names longer than
// a path can be are not guarded.
void guardOutputs(const char* first, const char* second = nullptr, const char* third = nullptr);
void releaseOutputs();

// Holds SIGINT, SIGTERM and SIGHUP back until releaseSignals puts the mask as it was,
// so that a new work file and the guard of its name come into being together: a
// signal between the two would leave a file that no journal vouches for.
void holdSignals(sigset_t* previous);
void releaseSignals(const sigset_t* previous);

}  // namespace pairstore

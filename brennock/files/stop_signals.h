// SPDX-License-Identifier: MIT
// brennock's stop signals are the pair store's (pairstore/interruption.h, the one
// handler of kestrum and brennock, and its rules): a stop signal is passed on to the
// program brennock runs, which it waits for, removes the work directories and the
// files of a rewrite, and brennock dies of it. What brennock adds is the hold as a
// scope.
#pragma once

#include <signal.h>

#include "interruption.h"

namespace brennock {

// Holds the stop signals back from construction to destruction, so that a work
// directory or a child and its guard come into being together.
class StopSignalsHeld {
public:
    StopSignalsHeld() { pairstore::holdSignals(&previous_); }
    ~StopSignalsHeld() { pairstore::releaseSignals(&previous_); }
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;
    // The mask as it was, for a child to set before it execs.
    const sigset_t& previousMask() const { return previous_; }
    // A stop signal that came meanwhile, and acts once the hold ends.
    bool signalWaiting() const { return pairstore::stopSignalPending(); }

private:
    sigset_t previous_;
};

}  // namespace brennock

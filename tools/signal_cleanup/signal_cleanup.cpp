// SPDX-License-Identifier: MIT
#include "signal_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

#ifndef BRENNOCK_STOP_SIGNALS
#error "the stop signals come from the build: link brennock_stop_signals (the top CMakeLists.txt)"
#endif

namespace signalcleanup {

namespace {

constexpr int StopSignals[] = {BRENNOCK_STOP_SIGNALS};
constexpr int StopSignalCount = sizeof StopSignals / sizeof StopSignals[0];

// The file the handler removes; null while there is none.
std::atomic<const char*> guardedName = nullptr;
pid_t guardingProcess = 0;  // the process that made it
static_assert(std::atomic<const char*>::is_always_lock_free, "the signal handler reads it");
struct sigaction earlierActions[StopSignalCount];
bool replaced[StopSignalCount];
sigset_t maskBeforeHold;
bool holding = false;

sigset_t stopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : StopSignals) sigaddset(&set, signal);
    return set;
}

// Only async-signal-safe calls. The signal is blocked while its handler runs, so the
// raised one is delivered, with the default action, once the handler returns.
void removeOutputAndDie(int signal) {
    const char* name = guardedName.load();
    if (name != nullptr && getpid() == guardingProcess) static_cast<void>(unlink(name));
    static_cast<void>(::signal(signal, SIG_DFL));
    static_cast<void>(raise(signal));
}

void letHeldSignalsThrough() {
    if (!holding) return;
    static_cast<void>(sigprocmask(SIG_SETMASK, &maskBeforeHold, nullptr));
    holding = false;
}

}  // namespace

void ignoreFileSizeSignal() { static_cast<void>(signal(SIGXFSZ, SIG_IGN)); }

void holdStopSignals() {
    const sigset_t stop = stopSignalSet();
    holding = sigprocmask(SIG_BLOCK, &stop, &maskBeforeHold) == 0;
}

void guardOutput(const char* name) {
    guardingProcess = getpid();
    guardedName = name;
    struct sigaction action = {};
    action.sa_handler = removeOutputAndDie;
    action.sa_mask = stopSignalSet();  // a second stop signal waits for the first one's removal
    for (int i = 0; i < StopSignalCount; ++i) {
        replaced[i] = sigaction(StopSignals[i], nullptr, &earlierActions[i]) == 0 &&
                      earlierActions[i].sa_handler != SIG_IGN && sigaction(StopSignals[i], &action, nullptr) == 0;
    }
    letHeldSignalsThrough();
}

void releaseOutput() {
    // The name goes first: a signal from here on leaves the file, whole or removed
    // already, as it is.
    guardedName = nullptr;
    for (int i = 0; i < StopSignalCount; ++i) {
        if (replaced[i]) static_cast<void>(sigaction(StopSignals[i], &earlierActions[i], nullptr));
        replaced[i] = false;
    }
    letHeldSignalsThrough();
}

}  // namespace signalcleanup

// SPDX-License-Identifier: MIT
// The handler may run between any two instructions, so it does only what a signal
// handler can: unlink names prepared beforehand, put back the action that was there
// before (the default one in kestrum; a handler of the program's own, such as
// brennock's for its work directory, which then runs) and raise the signal again, so
// that the run still dies of it as the caller expects. The names
// are changed only while guardedCount says that none is to be used, so the handler
// never sees half a name; this costs no system call per file.
#include "interruption.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace pairstore {

namespace {

constexpr int GuardedSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int MaxGuarded = 3;

constexpr int SignalCount = sizeof GuardedSignals / sizeof GuardedSignals[0];

char guardedNames[MaxGuarded][PATH_MAX];
volatile std::sig_atomic_t guardedCount = 0;
bool handlersInstalled = false;
struct sigaction previousActions[SignalCount];

// The names go in reverse order, so that the first guarded goes last: a rewrite's
// journal, which the next run needs to clear the work files should a SIGKILL cut the
// handler short.
void removeGuardedAndDie(int signalNumber) {
    for (int i = guardedCount - 1; i >= 0; --i) static_cast<void>(unlink(guardedNames[i]));
    for (int i = 0; i < SignalCount; ++i) {
        if (GuardedSignals[i] == signalNumber) static_cast<void>(sigaction(signalNumber, &previousActions[i], nullptr));
    }
    static_cast<void>(std::raise(signalNumber));
}

void installHandlers() {
    if (handlersInstalled) return;
    handlersInstalled = true;
    for (int i = 0; i < SignalCount; ++i) {
        // A signal the caller chose to ignore stays ignored.
        if (sigaction(GuardedSignals[i], nullptr, &previousActions[i]) != 0 || previousActions[i].sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = removeGuardedAndDie;
        sigemptyset(&action.sa_mask);
        for (int other : GuardedSignals) sigaddset(&action.sa_mask, other);
        static_cast<void>(sigaction(GuardedSignals[i], &action, nullptr));
    }
}

}  // namespace

void ignoreFileSizeSignal() { static_cast<void>(std::signal(SIGXFSZ, SIG_IGN)); }

void ignoreBrokenPipeSignal() { static_cast<void>(std::signal(SIGPIPE, SIG_IGN)); }

void guardOutputs(const char* first, const char* second, const char* third) {
    installHandlers();
    guardedCount = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    int count = 0;
    for (const char* name : {first, second, third}) {
        if (name == nullptr || std::strlen(name) >= PATH_MAX) continue;
        std::strcpy(guardedNames[count], name);
        ++count;
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    guardedCount = count;
}

void releaseOutputs() { guardedCount = 0; }

void holdSignals(sigset_t* previous) {
    sigset_t held;
    sigemptyset(&held);
    for (int signalNumber : GuardedSignals) sigaddset(&held, signalNumber);
    static_cast<void>(sigprocmask(SIG_BLOCK, &held, previous));
}

void releaseSignals(const sigset_t* previous) { static_cast<void>(sigprocmask(SIG_SETMASK, previous, nullptr)); }

}  // namespace pairstore

// The handler may run between any two instructions, so it does only what a signal
// handler can: unlink names prepared beforehand, restore the default action and raise
// the signal again, so that the run still dies of it as the caller expects. The names
// are changed only while the three signals are blocked.
#include "interruption.h"

#include <limits.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace kestrum {

namespace {

constexpr int GuardedSignals[] = {SIGINT, SIGTERM, SIGHUP};

char guardedNames[2][PATH_MAX];
bool handlersInstalled = false;

void removeGuardedAndDie(int signalNumber) {
    for (const char* name : guardedNames) {
        if (name[0] != '\0') static_cast<void>(unlink(name));
    }
    static_cast<void>(std::signal(signalNumber, SIG_DFL));
    static_cast<void>(std::raise(signalNumber));
}

sigset_t guardedSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : GuardedSignals) sigaddset(&set, signalNumber);
    return set;
}

void installHandlers() {
    if (handlersInstalled) return;
    handlersInstalled = true;
    for (int signalNumber : GuardedSignals) {
        struct sigaction action {};
        // A signal the caller chose to ignore stays ignored.
        if (sigaction(signalNumber, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
        action = {};
        action.sa_handler = removeGuardedAndDie;
        action.sa_mask = guardedSet();
        static_cast<void>(sigaction(signalNumber, &action, nullptr));
    }
}

void setName(char* slot, const char* name) {
    slot[0] = '\0';
    if (name != nullptr && std::strlen(name) < PATH_MAX) std::strcpy(slot, name);
}

void setGuarded(const char* first, const char* second) {
    sigset_t set = guardedSet();
    sigset_t previous;
    static_cast<void>(sigprocmask(SIG_BLOCK, &set, &previous));
    setName(guardedNames[0], first);
    setName(guardedNames[1], second);
    static_cast<void>(sigprocmask(SIG_SETMASK, &previous, nullptr));
}

}  // namespace

void ignoreFileSizeSignal() { static_cast<void>(std::signal(SIGXFSZ, SIG_IGN)); }

void guardOutputs(const char* first, const char* second) {
    installHandlers();
    setGuarded(first, second);
}

void releaseOutputs() { setGuarded(nullptr, nullptr); }

}  // namespace kestrum

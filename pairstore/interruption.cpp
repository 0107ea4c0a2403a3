// SPDX-License-Identifier: MIT
// The handler may run between any two instructions, so it does only what a signal
// handler can: send the signal on and wait, unlink names prepared beforehand, read a
// directory by getdents64, put back the action that was there before (the default
// one, in the project's programs) and raise the signal again, so that the run still
// dies of it. A name is changed only while its count or its mark says that it is not
// to be used, and counted in once whole, so the handler never sees half a name; this
// costs no system call per file.
#include "interruption.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#ifndef BRENNOCK_STOP_SIGNALS
#error "the stop signals come from the build: link brennock_stop_signals (the top CMakeLists.txt)"
#endif

namespace pairstore {

namespace {

constexpr int StopSignals[] = {BRENNOCK_STOP_SIGNALS};
constexpr int SignalCount = sizeof StopSignals / sizeof StopSignals[0];
constexpr int MaxGuarded = 3;
// brennock has at most two work directories at once (a bank's beside its file, the
// tunes' in their directory); two more to spare.
constexpr int DirectoryPlaces = 4;

char guardedNames[MaxGuarded][PATH_MAX];
volatile std::sig_atomic_t guardedCount = 0;
pid_t guardingProcess = 0;

struct GuardedDirectory {
    char path[PATH_MAX];
    pid_t owner;
    volatile std::sig_atomic_t used;  // set once path is whole
};
GuardedDirectory guardedDirectories[DirectoryPlaces];

volatile pid_t runningChild = 0;
pid_t childOwner = 0;

bool handlersInstalled = false;
struct sigaction previousActions[SignalCount];

sigset_t stopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : StopSignals) sigaddset(&set, signalNumber);
    return set;
}

// The directory's entries (all plain files) through getdents64 and unlinkat, then the
// directory.
void removeFlatDirectory(const char* path) {
    const int descriptor = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        char buffer[8192];
        long got;
        while ((got = syscall(SYS_getdents64, descriptor, buffer, sizeof buffer)) > 0) {
            for (long at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    static_cast<void>(unlinkat(descriptor, entry->d_name, 0));
                at += entry->d_reclen;
            }
        }
        static_cast<void>(close(descriptor));
    }
    static_cast<void>(rmdir(path));
}

// The program first, which may be writing into a directory of the run; the guarded
// files in reverse order, so that the first guarded goes last: a rewrite's journal,
// which the next run needs to clear the work files should a SIGKILL cut the handler
// short.
void stopRun(int signalNumber) {
    const int savedErrno = errno;
    const pid_t self = getpid();
    const pid_t child = runningChild;
    if (child > 0 && self == childOwner) {
        static_cast<void>(kill(child, signalNumber));
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (self == guardingProcess)
        for (int i = guardedCount - 1; i >= 0; --i) static_cast<void>(unlink(guardedNames[i]));
    for (const GuardedDirectory& directory : guardedDirectories)
        if (directory.used && directory.owner == self) removeFlatDirectory(directory.path);
    for (int i = 0; i < SignalCount; ++i) {
        if (StopSignals[i] == signalNumber) static_cast<void>(sigaction(signalNumber, &previousActions[i], nullptr));
    }
    // The signal is blocked while its handler runs: raised again, it is delivered with
    // the action put back as soon as the handler returns.
    static_cast<void>(std::raise(signalNumber));
    errno = savedErrno;
}

void installHandlers() {
    if (handlersInstalled) return;
    handlersInstalled = true;
    for (int i = 0; i < SignalCount; ++i) {
        // A signal the caller chose to ignore stays ignored.
        if (sigaction(StopSignals[i], nullptr, &previousActions[i]) != 0 || previousActions[i].sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = stopRun;
        action.sa_mask = stopSignalSet();
        static_cast<void>(sigaction(StopSignals[i], &action, nullptr));
    }
}

}  // namespace

void ignoreFileSizeSignal() { static_cast<void>(std::signal(SIGXFSZ, SIG_IGN)); }

void ignoreBrokenPipeSignal() { static_cast<void>(std::signal(SIGPIPE, SIG_IGN)); }

void guardOutputs(const char* first, const char* second, const char* third) {
    installHandlers();
    guardedCount = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    guardingProcess = getpid();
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

bool guardDirectory(const char* path) {
    installHandlers();
    const size_t length = std::strlen(path);
    if (length >= PATH_MAX) return false;
    for (GuardedDirectory& place : guardedDirectories) {
        if (place.used) continue;
        std::memcpy(place.path, path, length + 1);
        place.owner = getpid();
        std::atomic_signal_fence(std::memory_order_seq_cst);
        place.used = 1;
        return true;
    }
    return false;
}

void releaseDirectory(const char* path) {
    for (GuardedDirectory& place : guardedDirectories)
        if (place.used && std::strcmp(place.path, path) == 0) place.used = 0;
}

void passStopSignalsTo(pid_t child) {
    installHandlers();
    runningChild = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    childOwner = getpid();
    std::atomic_signal_fence(std::memory_order_seq_cst);
    runningChild = child;
}

void holdSignals(sigset_t* previous) {
    const sigset_t held = stopSignalSet();
    static_cast<void>(sigprocmask(SIG_BLOCK, &held, previous));
}

void releaseSignals(const sigset_t* previous) { static_cast<void>(sigprocmask(SIG_SETMASK, previous, nullptr)); }

bool stopSignalPending() {
    sigset_t pending;
    if (sigpending(&pending) != 0) return false;
    for (int signalNumber : StopSignals)
        if (sigismember(&pending, signalNumber) == 1) return true;
    return false;
}

void caughtStopSignals(sigset_t* caught) {
    sigemptyset(caught);
    for (int signalNumber : StopSignals) {
        struct sigaction action {};
        if (sigaction(signalNumber, nullptr, &action) == 0 && action.sa_handler == stopRun)
            sigaddset(caught, signalNumber);
    }
}

}  // namespace pairstore

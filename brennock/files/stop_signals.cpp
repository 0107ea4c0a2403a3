// SPDX-License-Identifier: MIT
#include "stop_signals.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace brennock {

namespace {

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// A subcommand has at most two work directories at once (a bank's beside its file,
// the tunes' in their directory); two more to spare.
constexpr int DirectoryPlaces = 4;
constexpr size_t PathPlace = 4096;

struct RemovedDirectory {
    char path[PathPlace];
    volatile std::sig_atomic_t used;  // set once path is whole
};

RemovedDirectory removedDirectories[DirectoryPlaces];
volatile pid_t runningChild = 0;
pid_t owner = 0;  // the process that made the directories
bool handlersInstalled = false;

sigset_t stopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : StopSignals) sigaddset(&set, signal);
    return set;
}

// The directory's entries (all plain files) through getdents64, unlinkat, rmdir.
void removeFlatDirectory(const char* path) {
    int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        char buffer[8192];
        long got;
        while ((got = syscall(SYS_getdents64, fd, buffer, sizeof buffer)) > 0) {
            for (long at = 0; at < got;) {
                const dirent64* entry = reinterpret_cast<const dirent64*>(buffer + at);
                const char* name = entry->d_name;
                if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) unlinkat(fd, name, 0);
                at += entry->d_reclen;
            }
        }
        ::close(fd);
    }
    ::rmdir(path);
}

extern "C" void stopRun(int signal) {
    const int savedErrno = errno;
    if (getpid() == owner) {
        const pid_t child = runningChild;
        if (child > 0) {
            kill(child, signal);
            while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        for (RemovedDirectory& dir : removedDirectories)
            if (dir.used) removeFlatDirectory(dir.path);
    }
    // The signal is blocked while its handler runs: raised again with the default
    // action, it ends the process as soon as the handler returns.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    errno = savedErrno;
}

void installHandlers() {
    if (handlersInstalled) return;
    handlersInstalled = true;
    owner = getpid();
    for (int signal : StopSignals) {
        struct sigaction action {};
        if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
        action = {};
        action.sa_handler = stopRun;
        action.sa_mask = stopSignalSet();
        sigaction(signal, &action, nullptr);
    }
}

}  // namespace

bool rememberWorkDirectory(const std::string& dir) {
    installHandlers();
    if (dir.size() >= PathPlace) return false;
    for (RemovedDirectory& place : removedDirectories) {
        if (place.used) continue;
        std::memcpy(place.path, dir.c_str(), dir.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        place.used = 1;
        return true;
    }
    return false;
}

void forgetWorkDirectory(const std::string& dir) {
    for (RemovedDirectory& place : removedDirectories)
        if (place.used && dir == place.path) place.used = 0;
}

StopSignalsHeld::StopSignalsHeld() {
    const sigset_t stop = stopSignalSet();
    sigprocmask(SIG_BLOCK, &stop, &previous_);
}

StopSignalsHeld::~StopSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

sigset_t caughtStopSignals() {
    sigset_t caught;
    sigemptyset(&caught);
    for (int signal : StopSignals) {
        struct sigaction action {};
        if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == stopRun) sigaddset(&caught, signal);
    }
    return caught;
}

void setRunningChild(pid_t child) {
    installHandlers();
    runningChild = child;
}

}  // namespace brennock

// SPDX-License-Identifier: MIT
#include "work_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "failures.h"

namespace brennock {

namespace {

// The directory the signal handler removes: a fixed buffer, since a handler may not
// allocate.
char signalledDirectory[4096];
const int CleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previousActions[4];

// Only calls that are safe in a signal handler: the directory's entries (which are all
// plain files) through getdents64, unlinkat, rmdir.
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

extern "C" void removeOnSignal(int signal) {
    if (signalledDirectory[0] != '\0') removeFlatDirectory(signalledDirectory);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void catchSignals() {
    struct sigaction action {};
    action.sa_handler = removeOnSignal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(CleanedSignals); ++i) sigaction(CleanedSignals[i], &action, &previousActions[i]);
}

void restoreSignals() {
    for (size_t i = 0; i < std::size(CleanedSignals); ++i) sigaction(CleanedSignals[i], &previousActions[i], nullptr);
}

}  // namespace

WorkDirectory::WorkDirectory(const std::string& parent) {
    std::string base = parent;
    if (base.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        base = tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
    }
    std::string pattern = base + (base.back() == '/' ? "" : "/") + ".brennock-XXXXXX";
    if (pattern.size() >= sizeof signalledDirectory) throw Failure("the directory name " + base + " is too long");
    if (mkdtemp(pattern.data()) == nullptr)
        throw Failure("cannot make a work directory in " + base + ": " + std::strerror(errno));
    // Absolute, since the programs run in it and in other directories are given its files.
    char* absolute = realpath(pattern.c_str(), nullptr);
    path = absolute != nullptr ? absolute : pattern;
    std::free(absolute);
    if (path.size() >= sizeof signalledDirectory) {
        ::rmdir(pattern.c_str());
        throw Failure("the directory name " + path + " is too long");
    }
    std::memcpy(signalledDirectory, path.c_str(), path.size() + 1);
    catchSignals();
}

WorkDirectory::~WorkDirectory() {
    restoreSignals();
    signalledDirectory[0] = '\0';
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

}  // namespace brennock

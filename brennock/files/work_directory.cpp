// SPDX-License-Identifier: MIT
#include "work_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "failures.h"
#include "stop_signals.h"

namespace brennock {

namespace {

const char* const NamePrefix = ".brennock-";
constexpr size_t NameSuffixSize = 6;  // mkdtemp's XXXXXX
// A sweep can take a directory that a run has just made and not yet locked; that
// run then makes another. It gives up after this many, which only a sweep racing
// every attempt could cause.
constexpr int MakeAttempts = 100;

bool isWorkDirectoryName(const char* name) {
    const size_t prefix = std::strlen(NamePrefix);
    return std::strncmp(name, NamePrefix, prefix) == 0 && std::strlen(name) == prefix + NameSuffixSize;
}

// A directory of ours that no run holds is a killed run's: its files go, then it.
void removeIfAbandoned(int baseFd, const char* name) {
    struct stat status {};
    if (fstatat(baseFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != geteuid())
        return;
    int fd = openat(baseFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        DIR* entries = fdopendir(dup(fd));
        if (entries != nullptr) {
            while (const dirent* entry = readdir(entries))
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    unlinkat(fd, entry->d_name, 0);
            closedir(entries);
        }
        unlinkat(baseFd, name, AT_REMOVEDIR);
    }
    ::close(fd);
}

void removeAbandoned(const std::string& base) {
    DIR* entries = opendir(base.c_str());
    if (entries == nullptr) return;
    while (const dirent* entry = readdir(entries))
        if (isWorkDirectoryName(entry->d_name)) removeIfAbandoned(dirfd(entries), entry->d_name);
    closedir(entries);
}

// The directory at path, made by mkdtemp, locked; -1 when a sweep took it first.
int lockMade(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat held {};
    struct stat named {};
    if (flock(fd, LOCK_EX) != 0 || fstat(fd, &held) != 0 || held.st_nlink == 0 || ::stat(path.c_str(), &named) != 0 ||
        named.st_ino != held.st_ino || named.st_dev != held.st_dev) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

WorkDirectory::WorkDirectory(const std::string& parent) : lock_(-1) {
    std::string base = parent;
    if (base.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        base = tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
    }
    removeAbandoned(base);
    const std::string pattern = base + (base.back() == '/' ? "" : "/") + NamePrefix + "XXXXXX";
    // The directory and its guard come into being with the stop signals held: one that
    // came between them would leave the directory behind.
    const StopSignalsHeld held;
    std::string made;
    for (int attempt = 0; attempt < MakeAttempts && lock_ < 0; ++attempt) {
        made = pattern;
        if (mkdtemp(made.data()) == nullptr)
            throw Failure("cannot make a work directory in " + base + ": " + std::strerror(errno));
        lock_ = lockMade(made);
    }
    if (lock_ < 0) throw Failure("cannot make a work directory in " + base + ": another run removes each one made");
    // Absolute, since the programs run in it and in other directories are given its files.
    char* absolute = realpath(made.c_str(), nullptr);
    path = absolute != nullptr ? absolute : made;
    std::free(absolute);
    if (!pairstore::guardDirectory(path.c_str())) {
        ::rmdir(made.c_str());
        ::close(lock_);
        throw Failure("the directory name " + path + " is too long");
    }
}

WorkDirectory::~WorkDirectory() {
    pairstore::releaseDirectory(path.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    ::close(lock_);
}

}  // namespace brennock

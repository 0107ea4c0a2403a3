// The lock on a pair is an flock on its data file, audiot.EXT: shared for a listing
// and an extraction, exclusive for a rewrite and for settling what a killed rewrite
// left. The data file is the one file every run opens anyway, so the lock costs no
// file of its own (nothing to leave behind, nothing to clean up), the kernel drops it
// when a run dies however it dies, and runs on other pairs never meet it.
//
// A rewrite renames a new data file over the old one while it holds the lock, so a run
// that waited may end up holding the lock of a file that is no longer the pair's. After
// every lock it therefore checks that the name still leads to the file it holds, and
// starts again on the new file when it does not. The rewrite locks the new data file
// too before it puts it in place, and holds both until it is done with the pair, so
// that a run that opens the new file by the pair's name waits as well.
#include "pair_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kestrum {

namespace {

// The waiting line is printed once a run, however often the run has to start again.
bool waitAnnounced = false;

int64_t changeTime(const struct stat& status) {
    return int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
}

int lockOperation(PairAccess access) { return access == PairAccess::Exclusive ? LOCK_EX : LOCK_SH; }

// Takes the lock, waiting for it if needed. A file system that has no locks at all
// (flock fails for another reason than a holder) leaves the run unlocked, as every run
// was before there was a lock.
void takeLock(int descriptor, PairAccess access, const char* dataPath) {
    const int operation = lockOperation(access);
    int result;
    while ((result = flock(descriptor, operation | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result == 0 || errno != EWOULDBLOCK) return;
    if (!waitAnnounced) {
        std::printf("FileIO: Waiting for another run on %s...\n", dataPath);
        static_cast<void>(std::fflush(stdout));
        waitAnnounced = true;
    }
    while (flock(descriptor, operation) != 0 && errno == EINTR) {
    }
}

// Whether dataPath still names the file open at descriptor; fills in its size and time.
bool stillThePair(const char* dataPath, DataHandle* handle) {
    struct stat held {};
    struct stat named {};
    if (fstat(handle->descriptor, &held) != 0 || stat(dataPath, &named) != 0) return false;
    if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) return false;
    handle->size = held.st_size;
    handle->changed = changeTime(held);
    return true;
}

}  // namespace

void closeDataFile(DataHandle* handle) {
    // Nothing was written through it, so a failed close loses nothing.
    if (handle->descriptor >= 0) static_cast<void>(close(handle->descriptor));
    *handle = DataHandle{};
}

bool lockDataFile(const char* dataPath, PairAccess access, DataHandle* handle) {
    *handle = DataHandle{};
    // A rewrite that replaces the file between the open and the lock makes the check
    // fail, and the next turn opens the new file; only a program outside kestrum that
    // replaces the file over and over could keep this turning, and it gives up then.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // Non-blocking, so that a FIFO in the data file's place cannot hang the open.
        int descriptor = open(dataPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (descriptor < 0) return false;
        struct stat status {};
        if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
            static_cast<void>(close(descriptor));
            return false;
        }
        handle->descriptor = descriptor;
        handle->access = access;
        takeLock(descriptor, access, dataPath);
        if (stillThePair(dataPath, handle)) return true;
        closeDataFile(handle);
    }
    return false;
}

void lockNewDataFile(int descriptor) {
    while (flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EINTR) {
    }
}

bool makeExclusive(const char* dataPath, DataHandle* handle) {
    // flock changes the kind of a lock by dropping it and taking the other, so another
    // run may have rewritten the pair in between.
    takeLock(handle->descriptor, PairAccess::Exclusive, dataPath);
    handle->access = PairAccess::Exclusive;
    return stillThePair(dataPath, handle);
}

bool dataFileUnchanged(const DataHandle& handle) {
    struct stat status {};
    if (fstat(handle.descriptor, &status) != 0) return false;
    return status.st_size == handle.size && changeTime(status) == handle.changed;
}

}  // namespace kestrum

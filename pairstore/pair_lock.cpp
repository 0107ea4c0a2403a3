// SPDX-License-Identifier: MIT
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
//
// An flock lets a shared lock in whenever no exclusive one is held, even while a
// rewrite waits for its exclusive one: a stream of extractions that overlap would keep
// the rewrite waiting as long as the stream lasts. So each run first passes a
// turnstile, an flock on the header, audiohed.EXT (exclusive for a rewrite, shared
// for the others), and lets it go as soon as it holds the lock on the pair: a rewrite
// that waits does so inside the turnstile, and the runs that come after it wait at
// the turnstile until it is through. The header is there anyway, so the turnstile
// makes no file either; where it cannot be locked, runs go without it, as before. A
// run never waits at the turnstile while it holds the pair's lock, so the two cannot
// wait for each other. A rewrite replaces the header too, so after a rewrite the runs
// that come meet at the new header's turnstile; a run that has to start again does
// so at the turnstile, too. Where the two names lead to one file, a rewrite would wait
// for the lock of the very file whose turnstile it holds: the lock tells that instead
// of waiting, and the rewrite is refused.
//
//   turnstile (audiohed.EXT)  ->  pair lock (audiot.EXT)  ->  turnstile released
//   ... the run ...  ->  new data file locked (a rewrite)  ->  both released at exit
#include "pair_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pairstore {

namespace {

// Each turn follows a rewrite that put a new data file in place between this run's
// open and its lock; a rewrite locks that new file before it renames it, so the next
// turn waits for it rather than missing it. Only another program that replaces the
// file over and over could keep the turns going: after a thousand, far more than
// overlapping runs cause, the caller is told instead of turning forever.
constexpr int MaxLockAttempts = 1000;

FileStamp stampOf(const struct stat& status) {
    return FileStamp{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino), status.st_size,
                     int64_t{status.st_ctim.tv_sec} * 1000000000 + status.st_ctim.tv_nsec};
}

bool sameStamp(const FileStamp& a, const FileStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.changed == b.changed;
}

int lockOperation(PairAccess access) { return access == PairAccess::Exclusive ? LOCK_EX : LOCK_SH; }

// Takes the lock, waiting for it if needed. False when the file system refuses it
// for another reason than a holder: some refuse an exclusive lock on a file opened
// only for reading, some have no locks at all.
bool takeLock(int descriptor, PairAccess access, const char* dataPath, PairWatch* watch) {
    const int operation = lockOperation(access);
    int result;
    while ((result = flock(descriptor, operation | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result == 0) return true;
    if (errno != EWOULDBLOCK) return false;
    // Told once, however often the run has to start again.
    if (!watch->waitTold && watch->waiting != nullptr) watch->waiting(watch->context, dataPath);
    watch->waitTold = true;
    while ((result = flock(descriptor, operation)) != 0 && errno == EINTR) {
    }
    return result == 0;
}

// A rewrite must not run unlocked, since two of them would tear the pair; a listing or
// an extraction may, as every run did before there was a lock, since it changes nothing.
// Where a file system gives an exclusive lock only on a file opened for writing, the
// file is opened so.
bool lockOrReopen(const char* dataPath, PairAccess access, int* descriptor, PairWatch* watch) {
    if (takeLock(*descriptor, access, dataPath, watch)) return true;
    if (access == PairAccess::Shared) return true;
    int writable = open(dataPath, O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (writable < 0) return false;
    static_cast<void>(close(*descriptor));
    *descriptor = writable;
    return takeLock(writable, access, dataPath, watch);
}

// Whether dataPath still names the file open at the handle; fills in its stamp.
bool stillThePair(const char* dataPath, DataHandle* handle) {
    struct stat held {};
    struct stat named {};
    if (fstat(handle->descriptor, &held) != 0 || stat(dataPath, &named) != 0) return false;
    if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) return false;
    handle->stamp = stampOf(held);
    return true;
}

// Opens the header and waits there for the kind of pass the run needs; -1 when the
// header cannot be opened or locked, and the run goes on without the turnstile.
int enterTurnstile(const char* headerPath, const char* dataPath, PairAccess access, PairWatch* watch) {
    int descriptor = open(headerPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return -1;
    struct stat status {};
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && takeLock(descriptor, access, dataPath, watch))
        return descriptor;
    static_cast<void>(close(descriptor));
    return -1;
}

void leaveTurnstile(int descriptor) {
    if (descriptor >= 0) static_cast<void>(close(descriptor));
}

// Whether the file open at descriptor is the one at turnstile (when there is one).
bool sameOpenFile(int turnstile, const struct stat& status) {
    struct stat held {};
    return turnstile >= 0 && fstat(turnstile, &held) == 0 && held.st_dev == status.st_dev &&
           held.st_ino == status.st_ino;
}

enum class Attempt { Locked, NotFound, NotRegular, CannotLock, OneFile, Replaced };

Attempt lockOnce(int turnstile, const char* dataPath, PairAccess access, DataHandle* handle, PairWatch* watch) {
    // Non-blocking, so that a FIFO in the data file's place cannot hang the open.
    int descriptor = open(dataPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return Attempt::NotFound;
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        static_cast<void>(close(descriptor));
        return Attempt::NotRegular;
    }
    // Two names of one file (links, or hard links): this run holds the turnstile on
    // that very file, and an exclusive lock through a second handle would wait for it
    // for ever. Checked on the open files, so that names changed meanwhile cannot
    // bring the wait back.
    if (access == PairAccess::Exclusive && sameOpenFile(turnstile, status)) {
        static_cast<void>(close(descriptor));
        return Attempt::OneFile;
    }
    if (!lockOrReopen(dataPath, access, &descriptor, watch)) {
        static_cast<void>(close(descriptor));
        return Attempt::CannotLock;
    }
    handle->descriptor = descriptor;
    handle->access = access;
    if (stillThePair(dataPath, handle)) return Attempt::Locked;
    closeDataFile(handle);
    return Attempt::Replaced;
}

}  // namespace

bool stillAsStamped(const char* path, const FileStamp& stamp) {
    struct stat status {};
    return stat(path, &status) == 0 && sameStamp(stampOf(status), stamp);
}

bool stampOpenFile(int descriptor, FileStamp* stamp) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0) return false;
    *stamp = stampOf(status);
    return true;
}

void lockNewDataFile(int descriptor) {
    while (flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EINTR) {
    }
}

void closeDataFile(DataHandle* handle) {
    // Nothing was written through it, so a failed close loses nothing.
    if (handle->descriptor >= 0) static_cast<void>(close(handle->descriptor));
    *handle = DataHandle{};
}

LockResult lockDataFile(const char* headerPath, const char* dataPath, PairAccess access, DataHandle* handle,
                        PairWatch* watch) {
    *handle = DataHandle{};
    // A rewrite that replaces the file between the open and the lock makes the check
    // fail, and the next turn opens the new file.
    for (int attempt = 0; attempt < MaxLockAttempts; ++attempt) {
        const int turnstile = enterTurnstile(headerPath, dataPath, access, watch);
        const Attempt result = lockOnce(turnstile, dataPath, access, handle, watch);
        const int reason = errno;
        leaveTurnstile(turnstile);
        errno = reason;
        switch (result) {
            case Attempt::Locked: return LockResult::Locked;
            case Attempt::NotFound: return LockResult::NotFound;
            case Attempt::NotRegular: return LockResult::NotRegular;
            case Attempt::CannotLock: return LockResult::CannotLock;
            case Attempt::OneFile: return LockResult::OneFile;
            case Attempt::Replaced: break;
        }
    }
    return LockResult::KeptReplaced;
}

bool makeExclusive(const char* dataPath, DataHandle* handle, PairWatch* watch) {
    // flock changes the kind of a lock by dropping it and taking the other, so another
    // run may have rewritten the pair in between.
    if (!takeLock(handle->descriptor, PairAccess::Exclusive, dataPath, watch)) return false;
    handle->access = PairAccess::Exclusive;
    return stillThePair(dataPath, handle);
}

}  // namespace pairstore

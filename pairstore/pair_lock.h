// SPDX-License-Identifier: MIT
// One run on a pair at a time for writers, any number for readers: the lock on the
// pair, held on the run's one open handle of its data file.
#pragma once

#include <cstdint>

#include "pair_store.h"

namespace pairstore {

// Whether path (links followed) still names the file as stamped.
bool stillAsStamped(const char* path, const FileStamp& stamp);

// The stamp of an open file; false when it cannot be taken.
bool stampOpenFile(int descriptor, FileStamp* stamp);

// KeptReplaced: the name led to another file after each of MaxLockAttempts locks.
enum class LockResult { Locked, NotFound, NotRegular, CannotLock, OneFile, KeptReplaced };

// Opens the regular file at dataPath for reading and locks the pair on it, after the
// turnstile at headerPath (see pair_lock.cpp), waiting for another run that holds
// either (watch hears of the wait, once). NotFound when the file cannot be opened
// (errno says why), NotRegular when it is no regular file; CannotLock when an
// exclusive lock was asked for and the file system gives none; OneFile when an
// exclusive lock was asked for and the two paths lead to one file, whose lock would
// wait for the turnstile's.
LockResult lockDataFile(const char* headerPath, const char* dataPath, PairAccess access, DataHandle* handle,
                        PairWatch* watch);

// Turns a shared lock into an exclusive one, waiting as lockDataFile does but without
// the turnstile, which no run waits for while it holds the pair's lock. Returns
// false when the pair was replaced meanwhile or no exclusive lock can be had, and then
// the handle must be taken anew.
bool makeExclusive(const char* dataPath, DataHandle* handle, PairWatch* watch);

// Locks a data file that is about to be renamed into the pair's place, so that a run
// that opens it by the pair's name waits until this run has finished with the pair.
// The file is new and no one else holds it, so this never waits.
void lockNewDataFile(int descriptor);

// Closes the handle, which releases the lock.
void closeDataFile(DataHandle* handle);

}  // namespace pairstore

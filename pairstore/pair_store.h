// SPDX-License-Identifier: MIT
// The pair store: the one safe way to read and rewrite an audio pair (audiohed.EXT,
// audiot.EXT), shared by kestrum and brennock. A pair is opened by its two paths under
// a shared lock (to read) or an exclusive one (to rewrite), after what a killed rewrite
// left is settled; its header and chunks are then read through the one handle, and a
// rewrite (rewrite.h) replaces both files at once. It prints nothing: it returns what
// happened, and tells the caller through a PairWatch what it does meanwhile.
#pragma once

#include <cstdint>
#include <string>

#include "pair_lock.h"
#include "pair_watch.h"

namespace pairstore {

// Offsets and sizes of the format are signed 32-bit, so no file may reach 2 GiB.
constexpr int64_t MaxFileSize = INT32_MAX;

// The pair as a run holds it: the data file open and locked, and what both files were
// when they were read. Idle (no handle) when nothing is open.
struct StoredPair {
    std::string headerPath;
    std::string dataPath;
    // Every chunk read of the run goes through this handle, which holds the lock; its
    // stamp holds the data file's size, measured once, when it was locked.
    DataHandle data;
    // The header as readOffsets read it.
    FileStamp headerStamp;
};

enum class OpenOutcome {
    Opened,
    NotFound,      // the data file cannot be opened or is no regular file
    CannotLock,    // an exclusive lock was asked for and the file system gives none
    KeptReplaced,  // another program kept replacing the data file: the attempts ran out
    NotSettled,    // an interrupted rewrite cannot be finished (watch heard why)
    TooLarge,      // the data file has 2 GiB or more
    OneFile,       // the two paths lead to one file, which cannot be rewritten or settled
};

// Takes the pair under a lock of the given kind, settling what a killed rewrite left
// first (under the exclusive lock, which a shared open takes only for that). On
// anything but Opened, the pair is closed. A pair whose two paths lead to one file
// (links or hard links) is refused for a rewrite before any wait, and for a shared
// open only where leftovers would have to be settled; otherwise it is read as it is.
OpenOutcome openPair(const std::string& headerPath, const std::string& dataPath, PairAccess access, PairWatch* watch,
                     StoredPair* pair);

// The header's offset table, decoded, in a block of the C heap that the caller frees,
// and the number of entries in count (at least 1); null when the header cannot be
// read whole: missing, no regular file, fewer than 4 bytes, 2 GiB or more, a short
// read, no memory. Stamps the header.
int32_t* readOffsets(StoredPair* pair, int32_t* count);

// Reads size bytes of the data file at offset through the pair's handle; false on an
// error or when the file ends first.
bool readData(const StoredPair& pair, int64_t offset, int64_t size, uint8_t* destination);

// Whether both names still lead to the files as they were when the pair was opened,
// unchanged: only another program can have replaced or changed them since.
bool pairUnchanged(const StoredPair& pair);

// Closes the handle, which releases the lock.
void closePair(StoredPair* pair);

}  // namespace pairstore

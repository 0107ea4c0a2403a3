// SPDX-License-Identifier: MIT
// The pair store: the one way to read and rewrite an audio pair (audiohed.EXT,
// audiot.EXT; the format is in pair_format.h), shared by kestrum and brennock. A pair is
// opened by its two paths under a shared lock (to read) or an exclusive one (to
// rewrite), after what a killed rewrite left is settled; its header and chunks are then
// read through the one handle, so that a run sees one pair from its start to its end,
// and a rewrite (rewrite.h) replaces both files at once. It prints nothing: it returns
// what happened, with the system's reason in the record's error, and tells the caller
// through a PairWatch what it does meanwhile.
//
// Calling sequence:
//   openPair -> openHeader (the count; a huge header then read in windows with
//   readOffsetWindow) or loadOffsets (the whole table) -> chunkAt / readData ...
//   -> closePair
#pragma once

#include <cstdint>
#include <string>

#include "pair_format.h"
#include "pair_watch.h"

namespace pairstore {

enum class PairAccess { Shared, Exclusive };

// What tells that another program replaced or changed a file during the run: which
// file it is, its size, and when its inode last changed (in nanoseconds; unlike the
// modification time, no program can set it back).
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t changed = 0;
};

// The data file as this run opened it. descriptor is -1 when nothing is open.
struct DataHandle {
    int descriptor = -1;
    PairAccess access = PairAccess::Shared;
    // Its size among the rest: measured once, when it was locked.
    FileStamp stamp;
};

// The pair as a run holds it: the data file open and locked, the header open, and what
// both files were when they were opened. Idle (no handle) when nothing is open.
struct StoredPair {
    std::string headerPath;
    std::string dataPath;
    // Every chunk read of the run goes through this handle, which holds the lock.
    DataHandle data;
    int header = -1;
    FileStamp headerStamp;
    // Entries in the header, once openHeader has counted them.
    int32_t chunkCount = 0;
    // The whole table once loadOffsets has read it, else null; freed by closePair.
    int32_t* offsets = nullptr;
    // The errno of the last failure that had one (0 for one that had none: a file that
    // ends early, a header too short, a file too large).
    int error = 0;
};

enum class OpenOutcome {
    Opened,
    NotFound,      // the data file cannot be opened (error says why)
    NotRegular,    // the data file is no regular file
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

enum class HeaderOutcome {
    Read,
    NotFound,    // it cannot be opened (error says why)
    NotRegular,  // it is no regular file
    TooShort,    // fewer than 4 bytes: no entry
    TooLarge,    // 2 GiB or more
    Unreadable,  // a read failed or the file ended first (error says why, 0 for the latter)
    NoMemory,
};

// Opens the header of the open pair, stamps it and counts its entries (chunkCount, at
// least 1 when Read). It stays open until closePair.
HeaderOutcome openHeader(StoredPair* pair);
// openHeader, then the whole table into offsets.
HeaderOutcome loadOffsets(StoredPair* pair);
// Entries first to first + count - 1 of the open header, decoded into entries; false
// (error set) when they cannot be read or lie outside the header.
bool readOffsetWindow(StoredPair* pair, int32_t first, int32_t count, int32_t* entries);

// Where chunk index lies, by the table loadOffsets read; index lies inside the pair.
ChunkExtent chunkAt(const StoredPair& pair, int32_t index);
// The same by a window of entries that starts at entry first: it must hold entry index
// and, unless index is the last chunk (which ends where the data file does), the next.
ChunkExtent chunkInWindow(const StoredPair& pair, const int32_t* entries, int32_t first, int32_t index);

// Reads size bytes of the data file at offset through the pair's handle; false (error
// set, 0 when the file ends first) on an error or when the file ends first.
bool readData(StoredPair* pair, int64_t offset, int64_t size, uint8_t* destination);

// Whether both names still lead to the files as they were when the pair was opened,
// unchanged: only another program can have replaced or changed them since.
bool pairUnchanged(const StoredPair& pair);

// Closes both files, which releases the lock, and frees the table.
void closePair(StoredPair* pair);

// Writes all of bytes at the descriptor's position, however many calls it takes;
// false on an error (errno says why).
bool writeAll(int descriptor, const uint8_t* bytes, int64_t length);

}  // namespace pairstore

// SPDX-License-Identifier: MIT
// Filling a new file from byte ranges of open files and from memory, without holding
// the bytes in memory. Each range goes the cheapest way its place allows:
//   - where its offset in the old file and in the new agree modulo the file system's
//     block, the whole blocks are shared with the old file (a clone), on a file system
//     that can; the bytes up to the first block boundary and after the last are copied;
//   - where they agree modulo the page, the kernel copies between the files;
//   - otherwise a small buffer serves: the kernel's copy of a range shifted by part of
//     a page moves every page twice and costs more than reading and writing it.
// Whether the file system shares blocks, or the kernel copies between two files at
// all, is found out by trying, once. The new file is given the room of its planned
// size before its first byte is written, so that it is laid out in one go; the write-out
// of each finished piece is started while the copy goes on, so that the sync at the
// end has little left to wait for.
#pragma once

#include <cstdint>

namespace pairstore {

// The file being filled, written from its start at the offsets it has reached.
struct CopyTarget {
    int descriptor = -1;
    int64_t written = 0;
    // Bytes whose write-out has been started.
    int64_t writeOutStarted = 0;
    // Set once the kernel refused to copy into this file; the buffer serves from then on.
    bool copyRefused = false;
    // A file the kernel cannot copy from into this one (another file system), or -1.
    int refusedSource = -1;
    uint8_t* buffer = nullptr;  // made on the first copy through it
    // The size the file will have, 0 when unknown, and whether its room was asked for.
    int64_t plannedSize = 0;
    bool roomTaken = false;
    // The file system's block (0 until the first range needs it), whether it refused
    // to share blocks with this file, a file it cannot share from (another file
    // system, or -1), and whether it has shared any.
    int64_t blockSize = 0;
    bool shareRefused = false;
    int unsharedSource = -1;
    bool shared = false;
};

enum class CopyResult { Done, ReadFailed, WriteFailed };

CopyTarget copyTargetFor(int descriptor);
// The size the file will have once filled; its room is taken before the first write
// that is not a shared block (where blocks are shared, a reservation would be undone).
void planTargetSize(CopyTarget* target, int64_t size);
// Frees the buffer; the descriptor stays the caller's.
void releaseCopyTarget(CopyTarget* target);

// Appends length bytes of the file open at from, starting at offset. ReadFailed when
// the file cannot be read or ends before them.
CopyResult copyRange(int from, int64_t offset, int64_t length, CopyTarget* target);
CopyResult appendBytes(const uint8_t* bytes, int64_t length, CopyTarget* target);

}  // namespace pairstore

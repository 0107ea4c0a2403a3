// SPDX-License-Identifier: MIT
// Filling a new file from byte ranges of open files and from memory, without holding
// the bytes in memory: the kernel copies between the files where it can, and a small
// buffer serves where it cannot. The write-out of each finished piece is started while
// the copy goes on, so that the sync at the end has little left to wait for.
#pragma once

#include <cstdint>

namespace pairstore {

// The file being filled, written at its current position from its start.
struct CopyTarget {
    int descriptor;
    int64_t written;
    // Bytes whose write-out has been started.
    int64_t writeOutStarted;
    // Set once the kernel refused to copy into this file; the buffer serves from then on.
    bool copyRefused;
    // A file the kernel cannot copy from into this one (another file system), or -1.
    int refusedSource;
    uint8_t* buffer;
};

enum class CopyResult { Done, ReadFailed, WriteFailed };

CopyTarget copyTargetFor(int descriptor);
// Frees the buffer; the descriptor stays the caller's.
void releaseCopyTarget(CopyTarget* target);

// Appends length bytes of the file open at from, starting at offset. ReadFailed when
// the file cannot be read or ends before them.
CopyResult copyRange(int from, int64_t offset, int64_t length, CopyTarget* target);
CopyResult appendBytes(const uint8_t* bytes, int64_t length, CopyTarget* target);

// Writes all of bytes at the descriptor's position; false on an error.
bool writeAll(int descriptor, const uint8_t* bytes, int64_t length);

}  // namespace pairstore

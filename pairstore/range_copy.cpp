// SPDX-License-Identifier: MIT
#include "range_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace pairstore {

namespace {

// The buffer for files the kernel cannot copy between; large enough that the writes
// stay few, small enough that memory stays flat whatever the pair's size.
constexpr int64_t BufferSize = int64_t{1} << 20;
// How much is written before its write-out is started.
constexpr int64_t WriteOutPiece = int64_t{8} << 20;

void startWriteOut(CopyTarget* target) {
    if (target->written - target->writeOutStarted < WriteOutPiece) return;
#ifdef SYNC_FILE_RANGE_WRITE
    // Only a hint: the sync at the end waits for whatever is still unwritten.
    static_cast<void>(sync_file_range(target->descriptor, target->writeOutStarted,
                                      target->written - target->writeOutStarted, SYNC_FILE_RANGE_WRITE));
#endif
    target->writeOutStarted = target->written;
}

// One call of the kernel's copy; the bytes moved, 0 when it could not move any.
int64_t copyInKernel(int from, int64_t offset, int64_t length, CopyTarget* target) {
    if (target->copyRefused || from == target->refusedSource) return 0;
    loff_t in = offset;
    ssize_t moved;
    while ((moved = copy_file_range(from, &in, target->descriptor, nullptr, static_cast<size_t>(length), 0)) < 0 &&
           errno == EINTR) {
    }
    // Any failure, a file system that cannot copy or a full disk alike, goes to the
    // buffer, which tells a failed read from a failed write. Files on two file systems
    // only keep that one source from the kernel's copy.
    if (moved < 0 && errno == EXDEV) {
        target->refusedSource = from;
    } else if (moved < 0) {
        target->copyRefused = true;
    }
    return moved > 0 ? moved : 0;
}

CopyResult copyThroughBuffer(int from, int64_t offset, int64_t length, CopyTarget* target) {
    if (target->buffer == nullptr) {
        target->buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(BufferSize)));
        // Without room for the buffer, the copy cannot go on; the file is not written.
        if (target->buffer == nullptr) return CopyResult::WriteFailed;
    }
    ssize_t got;
    while ((got = pread(from, target->buffer, static_cast<size_t>(std::min(length, BufferSize)),
                        static_cast<off_t>(offset))) < 0 &&
           errno == EINTR) {
    }
    if (got <= 0) return CopyResult::ReadFailed;
    if (!writeAll(target->descriptor, target->buffer, got)) return CopyResult::WriteFailed;
    target->written += got;
    return CopyResult::Done;
}

}  // namespace

CopyTarget copyTargetFor(int descriptor) { return CopyTarget{descriptor, 0, 0, false, -1, nullptr}; }

void releaseCopyTarget(CopyTarget* target) {
    std::free(target->buffer);
    target->buffer = nullptr;
}

bool writeAll(int descriptor, const uint8_t* bytes, int64_t length) {
    while (length > 0) {
        ssize_t put = write(descriptor, bytes, static_cast<size_t>(length));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        length -= put;
    }
    return true;
}

CopyResult copyRange(int from, int64_t offset, int64_t length, CopyTarget* target) {
    while (length > 0) {
        int64_t moved = copyInKernel(from, offset, std::min(length, WriteOutPiece), target);
        if (moved > 0) {
            target->written += moved;
        } else {
            // The kernel moved nothing: the file ended, or it cannot copy; the buffer says which.
            int64_t before = target->written;
            CopyResult result = copyThroughBuffer(from, offset, length, target);
            if (result != CopyResult::Done) return result;
            moved = target->written - before;
        }
        offset += moved;
        length -= moved;
        startWriteOut(target);
    }
    return CopyResult::Done;
}

CopyResult appendBytes(const uint8_t* bytes, int64_t length, CopyTarget* target) {
    while (length > 0) {
        int64_t piece = std::min(length, WriteOutPiece);
        if (!writeAll(target->descriptor, bytes, piece)) return CopyResult::WriteFailed;
        target->written += piece;
        bytes += piece;
        length -= piece;
        startWriteOut(target);
    }
    return CopyResult::Done;
}

}  // namespace pairstore

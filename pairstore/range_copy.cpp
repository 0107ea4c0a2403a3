// SPDX-License-Identifier: MIT
#include "range_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "pair_store.h"

namespace pairstore {

namespace {

// The buffer for ranges the kernel copies badly or not at all; large enough that the
// calls stay few, small enough that memory stays flat whatever the pair's size.
constexpr int64_t BufferSize = int64_t{1} << 20;
// How much is written before its write-out is started.
constexpr int64_t WriteOutPiece = int64_t{8} << 20;

int64_t pageSize() {
    static const int64_t size = std::max<int64_t>(sysconf(_SC_PAGESIZE), 1);
    return size;
}

void startWriteOut(CopyTarget* target) {
    if (target->written - target->writeOutStarted < WriteOutPiece) return;
#ifdef SYNC_FILE_RANGE_WRITE
    // Only a hint: the sync at the end waits for whatever is still unwritten.
    static_cast<void>(sync_file_range(target->descriptor, target->writeOutStarted,
                                      target->written - target->writeOutStarted, SYNC_FILE_RANGE_WRITE));
#endif
    target->writeOutStarted = target->written;
}

// Only a hint as well: a file system that cannot reserve, or a disk without the room,
// leaves the writes to find out.
void takeRoom(CopyTarget* target) {
    if (target->roomTaken || target->shared) return;
    target->roomTaken = true;
    if (target->plannedSize > target->written)
        static_cast<void>(
            fallocate(target->descriptor, FALLOC_FL_KEEP_SIZE, target->written, target->plannedSize - target->written));
}

// The unit in which the file system shares blocks; 1 when it cannot say.
int64_t blockSizeOf(CopyTarget* target) {
    if (target->blockSize == 0) {
        struct statvfs system {};
        int64_t size = fstatvfs(target->descriptor, &system) == 0 ? static_cast<int64_t>(system.f_frsize) : 0;
        target->blockSize = size > 0 ? size : 1;
    }
    return target->blockSize;
}

bool mayShare(const CopyTarget* target, int from) { return !target->shareRefused && from != target->unsharedSource; }

// Shares the whole blocks of a range that starts at a block boundary in both files;
// the bytes shared (the file has them now), 0 when none could be.
int64_t shareBlocks(int from, int64_t offset, int64_t length, CopyTarget* target) {
    const int64_t block = blockSizeOf(target);
    const int64_t whole = length / block * block;
    if (block == 1 || whole == 0) return 0;
    file_clone_range range{};
    range.src_fd = from;
    range.src_offset = static_cast<uint64_t>(offset);
    range.src_length = static_cast<uint64_t>(whole);
    range.dest_offset = static_cast<uint64_t>(target->written);
    int result;
    while ((result = ioctl(target->descriptor, FICLONERANGE, &range)) < 0 && errno == EINTR) {
    }
    if (result == 0) {
        target->shared = true;
        target->written += whole;
        return whole;
    }
    // A file system that cannot share refuses the first try; one source on another
    // file system keeps only itself from sharing.
    if (errno == EXDEV) {
        target->unsharedSource = from;
    } else {
        target->shareRefused = true;
    }
    return 0;
}

// One call of the kernel's copy; the bytes moved, 0 when it could not move any.
int64_t copyInKernel(int from, int64_t offset, int64_t length, CopyTarget* target) {
    if (target->copyRefused || from == target->refusedSource) return 0;
    loff_t in = offset;
    loff_t out = target->written;
    ssize_t moved;
    while ((moved = copy_file_range(from, &in, target->descriptor, &out, static_cast<size_t>(length), 0)) < 0 &&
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

bool writeAllAt(int descriptor, const uint8_t* bytes, int64_t length, int64_t at) {
    while (length > 0) {
        ssize_t put = pwrite(descriptor, bytes, static_cast<size_t>(length), static_cast<off_t>(at));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        length -= put;
        at += put;
    }
    return true;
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
    if (!writeAllAt(target->descriptor, target->buffer, got, target->written)) return CopyResult::WriteFailed;
    target->written += got;
    return CopyResult::Done;
}

// The next step of a range: the bytes it moved, or a failure. Ranges whose offsets
// agree modulo the block share their whole blocks, after a copy of the bytes up to
// the first boundary; modulo the page, the kernel copies; else the buffer serves.
CopyResult copyStep(int from, int64_t offset, int64_t length, CopyTarget* target, int64_t* moved) {
    int64_t limit = std::min(length, WriteOutPiece);
    *moved = 0;
    if (mayShare(target, from)) {
        const int64_t block = blockSizeOf(target);
        const int64_t head = (block - offset % block) % block;
        if (offset % block == target->written % block && head == 0) *moved = shareBlocks(from, offset, length, target);
        // Only a range that reaches a whole block past the boundary is worth the split.
        if (offset % block == target->written % block && head > 0 && length >= head + block) limit = head;
    }
    if (*moved > 0) return CopyResult::Done;
    takeRoom(target);
    if ((offset - target->written) % pageSize() == 0) *moved = copyInKernel(from, offset, limit, target);
    if (*moved > 0) {
        target->written += *moved;
        return CopyResult::Done;
    }
    // The kernel moved nothing: the file ended, or it cannot copy; the buffer says which.
    const int64_t before = target->written;
    CopyResult result = copyThroughBuffer(from, offset, limit, target);
    *moved = target->written - before;
    return result;
}

}  // namespace

CopyTarget copyTargetFor(int descriptor) {
    CopyTarget target;
    target.descriptor = descriptor;
    return target;
}

void planTargetSize(CopyTarget* target, int64_t size) { target->plannedSize = size; }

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
        int64_t moved = 0;
        CopyResult result = copyStep(from, offset, length, target, &moved);
        if (result != CopyResult::Done) return result;
        offset += moved;
        length -= moved;
        startWriteOut(target);
    }
    return CopyResult::Done;
}

CopyResult appendBytes(const uint8_t* bytes, int64_t length, CopyTarget* target) {
    if (length > 0) takeRoom(target);
    while (length > 0) {
        int64_t piece = std::min(length, WriteOutPiece);
        if (!writeAllAt(target->descriptor, bytes, piece, target->written)) return CopyResult::WriteFailed;
        target->written += piece;
        bytes += piece;
        length -= piece;
        startWriteOut(target);
    }
    return CopyResult::Done;
}

}  // namespace pairstore

// SPDX-License-Identifier: MIT
// An extracted chunk file, aud_NNN.EXT (the chunk number padded to at least three
// digits, EXT as typed), holds the chunk's bytes exactly, nothing before or after.
#include "extraction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "archive_index.h"
#include "interruption.h"
#include "range_copy.h"

namespace kestrum {

ChunkRange settleRange(int32_t first, int32_t last, int32_t chunkCount) {
    if (first != -1 && last == -1) last = first;
    // Only -1 means "from the start": other negative numbers stay and fail as chunks.
    if (first == -1) first = 0;
    if (last == -1 || last >= chunkCount) last = chunkCount - 1;
    return ChunkRange{first, last};
}

namespace {

// One buffer for the whole extraction, grown to the largest chunk read so far.
struct ChunkBuffer {
    uint8_t* bytes;
    int64_t capacity;
};

bool makeRoom(ChunkBuffer* buffer, int64_t size) {
    if (size <= buffer->capacity) return true;
    void* grown = std::realloc(buffer->bytes, static_cast<size_t>(size));
    if (grown == nullptr) return false;
    buffer->bytes = static_cast<uint8_t*>(grown);
    buffer->capacity = size;
    return true;
}

// Whether the file open at out may take a chunk: not a pipe (whose reader might never
// come) and not the pair itself under another name (a link or a second name of
// audiot.EXT would otherwise be cut short before its chunks were read).
bool fitForChunk(const struct stat& status) {
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) return false;
    for (const pairstore::FileStamp& pairFile : {archiveIndex.pair.data.stamp, archiveIndex.pair.headerStamp}) {
        if (static_cast<uint64_t>(status.st_dev) == pairFile.device &&
            static_cast<uint64_t>(status.st_ino) == pairFile.inode)
            return false;
    }
    return true;
}

// Opens the chunk file, made anew when there is none. Non-blocking, so that a FIFO of
// that name without a reader fails the open at once. A symbolic link there is followed
// only to a character device (/dev/null, say): a link to a regular file may lead
// anywhere, to another pair's files or the user's, and one that leads nowhere would
// make its target.
int openChunkFile(const char* name) {
    constexpr int Flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC;
    int out = open(name, Flags | O_CREAT | O_NOFOLLOW, 0666);
    if (out >= 0 || errno != ELOOP) return out;
    out = open(name, Flags);
    struct stat status {};
    if (out >= 0 && (fstat(out, &status) != 0 || !S_ISCHR(status.st_mode))) {
        static_cast<void>(close(out));
        return -1;
    }
    return out;
}

// A file that could not be written whole is removed rather than left short, and so
// is one that a signal interrupts; a file that may not take the chunk is left alone.
bool writeChunkFile(const char* name, const uint8_t* bytes, int64_t size) {
    // Guarded before the open creates the file, so that no interrupt can leave it empty;
    // an interrupt before the check below takes only the name of a file that may not
    // take the chunk (a link, a FIFO), never the file behind it.
    pairstore::guardOutputs(name);
    int out = openChunkFile(name);
    struct stat status {};
    if (out < 0 || fstat(out, &status) != 0 || !fitForChunk(status)) {
        pairstore::releaseOutputs();
        if (out >= 0) static_cast<void>(close(out));
        return false;
    }
    // Emptied only now that it is known to be no file of the pair (a new file is empty).
    bool emptied = !S_ISREG(status.st_mode) || status.st_size == 0 || ftruncate(out, 0) == 0;
    bool written = emptied && pairstore::writeAll(out, bytes, size);
    written = close(out) == 0 && written;
    if (!written) static_cast<void>(unlink(name));  // best effort; the chunk is reported
    pairstore::releaseOutputs();
    return written;
}

void extractChunk(int32_t index, ChunkBuffer* buffer) {
    // The size is known before the read, so the buffer grows first; an index outside
    // the pair reads nothing and gets its message from readChunkInto.
    bool inPair = index >= 0 && index < archiveIndex.chunkCount;
    int32_t size = -1;
    if (!inPair || makeRoom(buffer, readableChunkSize(index))) size = readChunkInto(index, buffer->bytes);
    // "iz" is the tool's own spelling, kept as users know it.
    if (size == 0) std::printf("Chunk %d iz zero-sized\n", index);
    if (size > 0 && !writeChunkFile(formatText("aud_%03d.%s", index, archiveExtension), buffer->bytes, size)) size = -1;
    if (size < 0) std::printf("Error with chunk %d\n", index);
}

}  // namespace

void extractChunks(int32_t first, int32_t last) {
    ChunkRange range = settleRange(first, last, archiveIndex.chunkCount);
    ChunkBuffer buffer{nullptr, 0};
    // last < chunkCount, so the counter cannot overflow.
    for (int32_t index = range.first; index <= range.last; ++index) extractChunk(index, &buffer);
    std::free(buffer.bytes);
}

}  // namespace kestrum

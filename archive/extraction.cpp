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

namespace kestrum {

ChunkRange settleRange(int32_t first, int32_t last, int32_t chunkCount) {
    if (first != -1 && last == -1) last = first;
    // Only -1 means "from the start": other negative numbers stay and fail as chunks.
    if (first == -1) first = 0;
    if (last == -1 || last >= chunkCount) last = chunkCount - 1;
    return ChunkRange{first, last};
}

namespace {

// The window a chunk passes through on its way to its file: a chunk larger than it is
// read and written a window at a time, so that memory stays flat whatever the chunks.
constexpr int64_t WindowSize = int64_t{1} << 20;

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

// A new file first: only when a file of the name stands there already is it looked at.
int openFreshOrExisting(const char* name, bool* fresh) {
    int out = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
    *fresh = out >= 0;
    if (out >= 0 || errno != EEXIST) return out;
    return openChunkFile(name);
}

// The rest of a chunk after its first window, a window at a time.
bool writeRest(int out, int32_t index, int64_t size, uint8_t* window) {
    const int64_t start = chunkStart(index);
    for (int64_t done = WindowSize; done < size; done += WindowSize) {
        const int64_t piece = std::min(WindowSize, size - done);
        if (!pairstore::readData(&archiveIndex.pair, start + done, piece, window) ||
            !pairstore::writeAll(out, window, piece))
            return false;
    }
    return true;
}

// A file that could not be written whole is removed rather than left short, and so
// is one that a signal interrupts; a file that may not take the chunk is left alone.
// The window holds the chunk's first bytes, read before anything is opened.
bool writeChunkFile(const char* name, int32_t index, int64_t size, uint8_t* window) {
    // Guarded before the open creates the file, so that no interrupt can leave it empty;
    // an interrupt before the check below takes only the name of a file that may not
    // take the chunk (a link, a FIFO), never the file behind it.
    pairstore::guardOutputs(name);
    bool fresh = false;
    int out = openFreshOrExisting(name, &fresh);
    // A file this open made is empty and none of the pair's; one that stood there is
    // checked, and emptied only once it is known to be no file of the pair.
    struct stat status {};
    if (out < 0 || (!fresh && (fstat(out, &status) != 0 || !fitForChunk(status)))) {
        pairstore::releaseOutputs();
        if (out >= 0) static_cast<void>(close(out));
        return false;
    }
    bool emptied = fresh || !S_ISREG(status.st_mode) || status.st_size == 0 || ftruncate(out, 0) == 0;
    bool written =
        emptied && pairstore::writeAll(out, window, std::min(size, WindowSize)) && writeRest(out, index, size, window);
    written = close(out) == 0 && written;
    if (!written) static_cast<void>(unlink(name));  // best effort; the chunk is reported
    pairstore::releaseOutputs();
    return written;
}

// The first window of a chunk of the given size; false when it cannot be read.
bool readFirstWindow(int32_t index, int64_t size, uint8_t** window) {
    if (*window == nullptr) *window = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(WindowSize)));
    return *window != nullptr &&
           pairstore::readData(&archiveIndex.pair, chunkStart(index), std::min(size, WindowSize), *window);
}

void extractChunk(int32_t index, uint8_t** window) {
    // An index outside the pair reads nothing and gets its message from readChunkInto.
    bool inPair = index >= 0 && index < archiveIndex.chunkCount;
    int64_t size = inPair ? readableChunkSize(index) : readChunkInto(index, nullptr);
    // "iz" is the tool's own spelling, kept as users know it.
    if (size == 0) std::printf("Chunk %d iz zero-sized\n", index);
    if (size > 0 && !readFirstWindow(index, size, window)) size = -1;
    if (size > 0 && !writeChunkFile(formatText("aud_%03d.%s", index, archiveExtension), index, size, *window))
        size = -1;
    if (size < 0) std::printf("Error with chunk %d\n", index);
}

}  // namespace

void extractChunks(int32_t first, int32_t last) {
    ChunkRange range = settleRange(first, last, archiveIndex.chunkCount);
    uint8_t* window = nullptr;
    // last < chunkCount, so the counter cannot overflow.
    for (int32_t index = range.first; index <= range.last; ++index) extractChunk(index, &window);
    std::free(window);
}

}  // namespace kestrum

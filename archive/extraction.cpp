// An extracted chunk file, aud_NNN.EXT (the chunk number padded to at least three
// digits, EXT as typed), holds the chunk's bytes exactly, nothing before or after.
#include "extraction.h"

#include <cstdio>
#include <cstdlib>

#include "archive_index.h"

namespace kestrum {

ChunkRange settleRange(int32_t first, int32_t last, int32_t chunkCount) {
    if (first != -1 && last == -1) last = first;
    // Only -1 means "from the start": other negative numbers stay and fail as chunks.
    if (first == -1) first = 0;
    if (last == -1 || last >= chunkCount) last = chunkCount - 1;
    return ChunkRange{first, last};
}

// A file that could not be written whole is removed rather than left short.
static bool writeChunkFile(const char* name, const uint8_t* bytes, int32_t size) {
    std::FILE* out = std::fopen(name, "wb");
    if (out == nullptr) return false;
    // The chunk goes out in one write; a stream buffer would only split it. Should the
    // buffer stay, the write works all the same.
    static_cast<void>(std::setvbuf(out, nullptr, _IONBF, 0));
    bool written = std::fwrite(bytes, 1, static_cast<size_t>(size), out) == static_cast<size_t>(size);
    written = std::fclose(out) == 0 && written;
    if (!written) static_cast<void>(std::remove(name));  // best effort; the chunk is reported
    return written;
}

static void extractChunk(int32_t index) {
    uint8_t* buffer = nullptr;
    int32_t size = readChunk(index, &buffer);
    // "iz" is the tool's own spelling, kept as users know it.
    if (size == 0) std::printf("Chunk %d iz zero-sized\n", index);
    if (size > 0 && !writeChunkFile(formatText("aud_%03d.%s", index, archiveExtension), buffer, size)) size = -1;
    if (size < 0) std::printf("Error with chunk %d\n", index);
    std::free(buffer);
}

void extractChunks(int32_t first, int32_t last) {
    ChunkRange range = settleRange(first, last, archiveIndex.chunkCount);
    // last < chunkCount, so the counter cannot overflow.
    for (int32_t index = range.first; index <= range.last; ++index) extractChunk(index);
}

}  // namespace kestrum

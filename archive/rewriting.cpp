// A rewrite never edits the pair in place. The new header goes to audiohed.EXT.tmp,
// one entry at a time while the kept chunks are read straight into one buffer sized
// beforehand, and that buffer goes to audiot.EXT.tmp in one write. Only when both
// temporaries are complete and synced are they put in place (pair_commit.cpp says how,
// so that a kill at any moment leaves the old pair or the new one); until then the
// pair is untouched, and a failure removes them.
#include "rewriting.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive_index.h"
#include "crash_point.h"
#include "pair_commit.h"

namespace kestrum {

int32_t newChunkCount(const RewritePlan& plan) {
    int32_t count = archiveIndex.chunkCount;
    if (plan.use == TargetUse::InsertSource) return count + 1;
    if (plan.use == TargetUse::Drop) return count - 1;
    return count;
}

int32_t oldChunkAt(const RewritePlan& plan, int32_t position) {
    if (position < plan.target) return position;
    switch (plan.use) {
        case TargetUse::InsertSource: return position == plan.target ? -1 : position - 1;
        case TargetUse::ReplaceBySource: return position == plan.target ? -1 : position;
        case TargetUse::Drop: return position + 1;
    }
    return -1;
}

// An unreadable chunk is kept as an empty one.
static int64_t keptChunkSize(int32_t old, int64_t dataSize) {
    return std::max<int64_t>(readableChunkSize(old, dataSize), 0);
}

int64_t plannedDataSize(const RewritePlan& plan, int64_t dataSize) {
    int64_t total = 0;
    for (int32_t position = 0; position < newChunkCount(plan); ++position) {
        int32_t old = oldChunkAt(plan, position);
        total += old < 0 ? plan.sourceSize : keptChunkSize(old, dataSize);
    }
    return total;
}

static bool writeEntry(std::FILE* header, int64_t offset) {
    auto value = static_cast<uint32_t>(offset);
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return std::fwrite(bytes, 1, 4, header) == 4;
}

// Offsets that decrease can make chunks overlap; one that would not fit in what is
// left of the buffer counts as unreadable rather than being written past it.
static int64_t placeOldChunk(int32_t old, int64_t dataSize, uint8_t* destination, int64_t room) {
    int64_t expected = keptChunkSize(old, dataSize);
    if (expected == 0 || expected > room) return 0;
    int32_t placed = readChunkInto(old, destination);
    return placed > 0 ? placed : 0;
}

// Writes the new header's entries while gathering the new data; returns the new data's
// size, or -1 when an entry could not be written.
static int64_t assemblePair(const RewritePlan& plan, int64_t dataSize, std::FILE* header, uint8_t* data,
                            int64_t capacity) {
    int64_t used = 0;
    for (int32_t position = 0; position < newChunkCount(plan); ++position) {
        if (!writeEntry(header, used)) return -1;
        int32_t old = oldChunkAt(plan, position);
        if (old >= 0) {
            used += placeOldChunk(old, dataSize, data + used, capacity - used);
        } else if (plan.sourceSize > 0) {
            std::memcpy(data + used, plan.source, static_cast<size_t>(plan.sourceSize));
            used += plan.sourceSize;
        }
    }
    return used;
}

// Pushes a temporary through to the disk and closes it.
static bool finishTemporary(std::FILE* stream) {
    bool synced = std::fflush(stream) == 0 && fsync(fileno(stream)) == 0;
    return std::fclose(stream) == 0 && synced;
}

// Best effort: the run has failed already, and the next run overwrites a leftover.
static void discardTemporary(const std::string& name) { static_cast<void>(std::remove(name.c_str())); }

// Only a temporary that this run created is removed: a directory in its place is not ours.
static bool writeHeaderTemporary(const std::string& name, const RewritePlan& plan, int64_t dataSize,
                                 uint8_t* data, int64_t capacity, int64_t* used) {
    std::FILE* header = std::fopen(name.c_str(), "wb");
    if (header == nullptr) return false;
    *used = assemblePair(plan, dataSize, header, data, capacity);
    bool written = finishTemporary(header) && *used >= 0;
    if (!written) discardTemporary(name);
    return written;
}

static bool writeDataTemporary(const std::string& name, const uint8_t* data, int64_t size) {
    std::FILE* out = std::fopen(name.c_str(), "wb");
    if (out == nullptr) return false;
    auto count = static_cast<size_t>(size);
    bool written = std::fwrite(data, 1, count, out) == count;
    written = finishTemporary(out) && written;
    if (!written) discardTemporary(name);
    return written;
}

static void printCannotWrite(const char* path) { std::printf("Error: cannot write %s\n", path); }

static void writePair(const RewritePlan& plan, int64_t dataSize, uint8_t* data, int64_t capacity) {
    std::string headerTemporary = temporaryFor(archiveIndex.headerPath);
    std::string dataTemporary = temporaryFor(archiveIndex.dataPath);
    int64_t used = 0;
    if (!writeHeaderTemporary(headerTemporary, plan, dataSize, data, capacity, &used)) {
        printCannotWrite(archiveIndex.headerPath);
        return;
    }
    crashPoint("header-written");
    if (!writeDataTemporary(dataTemporary, data, used)) {
        discardTemporary(headerTemporary);
        printCannotWrite(archiveIndex.dataPath);
        return;
    }
    crashPoint("data-written");
    commitPair();
}

static void rewritePair(const RewritePlan& plan) {
    int64_t dataSize = fileSize(archiveIndex.dataPath);
    if (dataSize <= 0) {
        std::printf("Error: Fatal error!\n");
        return;
    }
    int64_t capacity = plannedDataSize(plan, dataSize);
    if (capacity > MaxFileSize || int64_t{newChunkCount(plan)} * 4 > MaxFileSize) {
        std::printf("Error: Result too large\n");
        return;
    }
    auto* data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(std::max<int64_t>(capacity, 1))));
    if (data == nullptr) {
        std::printf("Error: Not enough memory\n");
        return;
    }
    writePair(plan, dataSize, data, capacity);
    std::free(data);
}

// The whole source file, or null after a message.
static uint8_t* loadSource(const char* file, int64_t* size) {
    std::FILE* stream = nullptr;
    *size = openForRead(file, &stream);
    if (stream == nullptr) {
        // "cann't" is the tool's own spelling, kept as users know it.
        std::printf("Error: cann't open file %s\n", file);
        return nullptr;
    }
    uint8_t* source = nullptr;
    auto count = static_cast<size_t>(*size);
    if (*size > MaxFileSize) {
        std::printf("Error: Result too large\n");
    } else if ((source = static_cast<uint8_t*>(std::malloc(std::max<size_t>(count, 1)))) == nullptr) {
        std::printf("Error: Not enough memory\n");
    } else if (std::fread(source, 1, count, stream) != count) {
        std::printf("Error: cann't read file %s\n", file);
        std::free(source);
        source = nullptr;
    }
    closeReadStream(stream);
    return source;
}

void storeChunk(const char* file, int32_t n, bool replace) {
    // A number outside the pair silently means the last chunk, as a missing one does: intended.
    if (n < 0 || n >= archiveIndex.chunkCount) n = archiveIndex.chunkCount - 1;
    int64_t sourceSize = 0;
    uint8_t* source = loadSource(file, &sourceSize);
    if (source == nullptr) return;
    rewritePair(RewritePlan{n, replace ? TargetUse::ReplaceBySource : TargetUse::InsertSource, source, sourceSize});
    std::free(source);
}

void deleteChunk(int32_t n) {
    if (n < 0 || n >= archiveIndex.chunkCount) {
        std::printf("Error: Invalid chunk number: %d\n", n);
        return;
    }
    rewritePair(RewritePlan{n, TargetUse::Drop, nullptr, 0});
}

}  // namespace kestrum

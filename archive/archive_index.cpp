// SPDX-License-Identifier: MIT
// The audio file pair of Wolf3D, named after the data extension EXT as typed:
//
// audiohed.EXT, the header, is nothing but a table of chunk offsets: signed 32-bit
// little-endian integers, entry i being the byte offset of chunk i in the data file.
// There is no signature, version or count; the number of chunks N is the header's size
// divided by 4, and one to three trailing bytes are ignored. A header of fewer than 4
// bytes is refused, so an open archive has at least one chunk.
//
// audiot.EXT, the data file, holds the chunk bytes with no header of its own. Chunk i
// runs from entry i up to entry i+1; the last chunk runs from its entry to the end of
// the data file, so its end is never stored. Equal neighbouring entries make an empty
// chunk. A chunk is readable only when its size is not negative and it lies inside the
// data file. Neither file may reach 2 GiB, the limit of the signed 32-bit offsets.
//
// A run reads one pair: the data file is opened once, under the run's lock on the pair
// (pair_lock.cpp), its size measured then, and the header read after that; every chunk
// read goes through that one handle.
#include "archive_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pair_commit.h"

namespace kestrum {

ArchiveIndex archiveIndex{};
const char* archiveExtension = nullptr;
char formatBuffer[FormatBufferSize];

const char* formatText(const char* format, ...) {
    va_list values;
    va_start(values, format);
    std::vsnprintf(formatBuffer, sizeof formatBuffer, format, values);
    va_end(values);
    return formatBuffer;
}

void resetArchive() {
    std::free(archiveIndex.offsets);
    closeDataFile(&archiveIndex.data);
    archiveIndex = ArchiveIndex{};
}

namespace {

void copyPath(char* path, const char* text) {
    std::strncpy(path, text, PathBufferSize - 1);
    path[PathBufferSize - 1] = '\0';
}

int32_t decodeEntry(const uint8_t* bytes) {
    uint32_t value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                     static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return static_cast<int32_t>(value);
}

// Reads size bytes at offset, however many calls that takes; false on an error or when
// the file ends first.
bool readAt(int descriptor, uint8_t* destination, int64_t size, int64_t offset) {
    while (size > 0) {
        ssize_t got = pread(descriptor, destination, static_cast<size_t>(size), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        destination += got;
        size -= got;
        offset += got;
    }
    return true;
}

// Reads the whole offset table and decodes it in place; null for a header that cannot
// be read whole (a short read or a full memory count as an unreadable header).
int32_t* loadOffsets(int header, int32_t count) {
    size_t byteCount = static_cast<size_t>(count) * 4;
    auto* table = static_cast<int32_t*>(std::malloc(byteCount));
    if (table == nullptr) return nullptr;
    auto* bytes = reinterpret_cast<uint8_t*>(table);
    if (!readAt(header, bytes, static_cast<int64_t>(byteCount), 0)) {
        std::free(table);
        return nullptr;
    }
    for (int32_t i = 0; i < count; ++i) table[i] = decodeEntry(bytes + static_cast<size_t>(i) * 4);
    return table;
}

void printSummary() {
    std::printf("FileIO: Audio Files:\n");
    std::printf("-> head: %s\n", archiveIndex.headerPath);
    std::printf("-> main: %s\n", archiveIndex.dataPath);
    std::printf("-> Total Chunks: %d\n", archiveIndex.chunkCount);
}

// The header's size, or -1 when it cannot be opened or is no regular file.
int64_t openHeaderFile(int* header) {
    *header = open(archiveIndex.headerPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (*header < 0) return -1;
    struct stat status {};
    if (fstat(*header, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return status.st_size;
}

int32_t readHeader() {
    int header = -1;
    int64_t size = openHeaderFile(&header);
    int32_t* table = nullptr;
    auto count = static_cast<int32_t>(size / 4);
    if (size >= 4 && size <= MaxFileSize && stampOpenFile(header, &archiveIndex.headerStamp))
        table = loadOffsets(header, count);
    if (header >= 0) static_cast<void>(close(header));
    if (table == nullptr) {
        std::printf("FileIO: Error opening header file: %s\n", archiveIndex.headerPath);
        return 0;
    }
    archiveIndex.offsets = table;
    archiveIndex.chunkCount = count;
    printSummary();
    return count;
}

bool isLink(const char* path) {
    struct stat status {};
    return lstat(path, &status) == 0 && S_ISLNK(status.st_mode);
}

std::string resolved(const char* path) {
    char* whole = realpath(path, nullptr);
    std::string text = whole != nullptr ? whole : "";
    std::free(whole);
    return text;
}

// The work files a killed rewrite may have left: beside the names as typed, and, where
// a name is a link, beside the file it leads to, where a run that named the files
// themselves put them.
int workFileSets(WorkFiles sets[2]) {
    sets[0] = workFilesFor(archiveIndex.headerPath, archiveIndex.dataPath);
    if (!isLink(archiveIndex.headerPath) && !isLink(archiveIndex.dataPath)) return 1;
    const std::string header = resolved(archiveIndex.headerPath);
    const std::string data = resolved(archiveIndex.dataPath);
    if (header.empty() || data.empty()) return 1;
    sets[1] = workFilesFor(header.c_str(), data.c_str());
    return 2;
}

// Settles every set of leftovers; Failed at the first that cannot be settled.
Recovery recoverSets(const WorkFiles sets[2], int count) {
    Recovery outcome = Recovery::Settled;
    for (int i = 0; i < count; ++i) {
        Recovery recovery = recoverPair(sets[i]);
        if (recovery == Recovery::Failed) return recovery;
        if (recovery == Recovery::DataReplaced) outcome = recovery;
    }
    return outcome;
}

// Takes the data file under the lock and settles what a killed rewrite left first,
// which needs the lock exclusive; when that puts a new data file in place, the run
// takes the new one.
bool takePair(PairAccess access) {
    WorkFiles sets[2];
    const int setCount = workFileSets(sets);
    DataHandle& data = archiveIndex.data;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The data file is taken first, so a missing pair names only audiot.EXT.
        LockResult lock = lockDataFile(archiveIndex.headerPath, archiveIndex.dataPath, access, &data);
        if (lock == LockResult::NotFound) break;
        if (lock == LockResult::CannotLock) {
            std::printf("FileIO: Cannot lock %s\n", archiveIndex.dataPath);
            return false;
        }
        bool leftovers = leftoversPresent(sets[0]) || (setCount == 2 && leftoversPresent(sets[1]));
        if (!leftovers) return true;
        if (data.access == PairAccess::Shared && !makeExclusive(archiveIndex.dataPath, &data)) {
            closeDataFile(&data);
            access = PairAccess::Exclusive;
            continue;
        }
        Recovery recovery = recoverSets(sets, setCount);
        if (recovery == Recovery::Settled) return true;
        closeDataFile(&data);
        if (recovery == Recovery::Failed) return false;
    }
    std::printf("FileIO: Audio file not found: %s\n", archiveIndex.dataPath);
    return false;
}

bool indexInBounds(int32_t index) {
    if (index >= 0 && index < archiveIndex.chunkCount) return true;
    std::printf("FileIO: AUD chunk index out of bounds [0, %d]: %d\n", archiveIndex.chunkCount - 1, index);
    return false;
}

}  // namespace

int32_t openArchive(const char* extension, PairAccess access) {
    resetArchive();
    if (std::strlen(extension) > MaxExtensionLength) {
        std::printf("FileIO: Extension too long (at most 250 characters)\n");
        return 0;
    }
    copyPath(archiveIndex.headerPath, formatText("audiohed.%s", extension));
    copyPath(archiveIndex.dataPath, formatText("audiot.%s", extension));
    if (!takePair(access)) return 0;
    if (archiveIndex.data.stamp.size > MaxFileSize) {
        std::printf("FileIO: Audio file too large: %s\n", archiveIndex.dataPath);
        closeDataFile(&archiveIndex.data);
        return 0;
    }
    int32_t count = readHeader();
    if (count == 0) closeDataFile(&archiveIndex.data);
    return count;
}

bool pairUnchanged() {
    return stillAsStamped(archiveIndex.dataPath, archiveIndex.data.stamp) &&
           stillAsStamped(archiveIndex.headerPath, archiveIndex.headerStamp);
}

int64_t readableChunkSize(int32_t index) {
    const int64_t dataSize = archiveIndex.data.stamp.size;
    int64_t start = archiveIndex.offsets[index];
    int64_t end = index == archiveIndex.chunkCount - 1 ? dataSize : archiveIndex.offsets[index + 1];
    int64_t size = end - start;
    if (size == 0) return 0;
    if (start < 0 || size < 0 || start + size > dataSize) return -1;
    return size;
}

int32_t readChunkInto(int32_t index, uint8_t* destination) {
    if (!indexInBounds(index)) return -1;
    int64_t size = readableChunkSize(index);
    if (size > 0 && !readAt(archiveIndex.data.descriptor, destination, size, archiveIndex.offsets[index])) size = -1;
    return static_cast<int32_t>(size);
}

}  // namespace kestrum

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
// the data file, so its end is never stored and is measured on every read. Equal
// neighbouring entries make an empty chunk. A chunk is readable only when its size is
// not negative and it lies inside the data file. Neither file may reach 2 GiB, the
// limit of the signed 32-bit offsets.
#include "archive_index.h"

#include <sys/types.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "pair_commit.h"

namespace kestrum {

// The standard streams measure in long, which need not be 64-bit; off_t is here.
static_assert(sizeof(off_t) >= 8, "file sizes are measured in 64 bits");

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

void closeReadStream(std::FILE* stream) {
    // Nothing was written through it, so a failed close loses nothing.
    static_cast<void>(std::fclose(stream));
}

// Linux opens a directory for reading, and then its size comes out absurd or the
// reads fail; a directory is no file of the pair, nor a source.
static std::FILE* openFile(const char* path) {
    std::error_code unknown;
    if (std::filesystem::is_directory(path, unknown)) return nullptr;
    return std::fopen(path, "rb");
}

int fileExists(const char* path) {
    std::FILE* stream = openFile(path);
    if (stream == nullptr) return 0;
    closeReadStream(stream);
    return 1;
}

int64_t fileSize(const char* path) {
    std::FILE* stream = nullptr;
    int64_t size = openForRead(path, &stream);
    if (stream != nullptr) closeReadStream(stream);
    return size;
}

int64_t streamSize(std::FILE* stream) {
    off_t position = ftello(stream);
    if (position < 0 || fseeko(stream, 0, SEEK_END) != 0) return -1;
    off_t size = ftello(stream);
    if (fseeko(stream, position, SEEK_SET) != 0) return -1;
    return size;
}

// The size of a stream just opened, or -1 with the stream closed and null.
static int64_t measureOpened(std::FILE** stream) {
    if (*stream == nullptr) return -1;
    // Every read through these streams is one block of known size straight into the
    // caller's memory; a stream buffer would only add system calls and a copy. Should
    // the buffer stay, the reads work all the same.
    static_cast<void>(std::setvbuf(*stream, nullptr, _IONBF, 0));
    int64_t size = streamSize(*stream);
    if (size < 0) {
        closeReadStream(*stream);
        *stream = nullptr;
    }
    return size;
}

int64_t openForRead(const char* path, std::FILE** stream) {
    *stream = openFile(path);
    return measureOpened(stream);
}

void resetArchive() {
    std::free(archiveIndex.offsets);
    archiveIndex = ArchiveIndex{};
}

static void copyPath(char* path, const char* text) {
    std::strncpy(path, text, PathBufferSize - 1);
    path[PathBufferSize - 1] = '\0';
}

static int32_t decodeEntry(const uint8_t* bytes) {
    uint32_t value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                     static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return static_cast<int32_t>(value);
}

// Reads the whole offset table in one read and decodes it in place.
static int32_t* loadOffsets(std::FILE* header, int32_t count) {
    size_t byteCount = static_cast<size_t>(count) * 4;
    auto* table = static_cast<int32_t*>(std::malloc(byteCount));
    if (table == nullptr) return nullptr;
    auto* bytes = reinterpret_cast<uint8_t*>(table);
    if (std::fread(bytes, 1, byteCount, header) != byteCount) {
        std::free(table);
        return nullptr;
    }
    for (int32_t i = 0; i < count; ++i) table[i] = decodeEntry(bytes + static_cast<size_t>(i) * 4);
    return table;
}

static void printSummary() {
    std::printf("FileIO: Audio Files:\n");
    std::printf("-> head: %s\n", archiveIndex.headerPath);
    std::printf("-> main: %s\n", archiveIndex.dataPath);
    std::printf("-> Total Chunks: %d\n", archiveIndex.chunkCount);
}

static int32_t openHeader() {
    std::FILE* header = nullptr;
    int64_t size = openForRead(archiveIndex.headerPath, &header);
    int32_t* table = nullptr;
    int32_t count = static_cast<int32_t>(size / 4);
    // A short read or a full memory counts as an unreadable header.
    if (size >= 4 && size <= MaxFileSize) table = loadOffsets(header, count);
    if (header != nullptr) closeReadStream(header);
    if (table == nullptr) {
        std::printf("FileIO: Error opening header file: %s\n", archiveIndex.headerPath);
        return 0;
    }
    archiveIndex.offsets = table;
    archiveIndex.chunkCount = count;
    printSummary();
    return count;
}

int32_t openArchive(const char* extension) {
    resetArchive();
    if (std::strlen(extension) > MaxExtensionLength) {
        std::printf("FileIO: Extension too long (at most 250 characters)\n");
        return 0;
    }
    copyPath(archiveIndex.headerPath, formatText("audiohed.%s", extension));
    copyPath(archiveIndex.dataPath, formatText("audiot.%s", extension));
    // A rewrite that a kill interrupted is finished, or its leftovers cleared, first.
    if (!recoverPair()) return 0;
    // The data file is looked for first, so a missing pair names only audiot.EXT.
    if (fileExists(archiveIndex.dataPath) == 0) {
        std::printf("FileIO: Audio file not found: %s\n", archiveIndex.dataPath);
        return 0;
    }
    if (fileSize(archiveIndex.dataPath) > MaxFileSize) {
        std::printf("FileIO: Audio file too large: %s\n", archiveIndex.dataPath);
        return 0;
    }
    return openHeader();
}

static bool indexInBounds(int32_t index) {
    if (index >= 0 && index < archiveIndex.chunkCount) return true;
    std::printf("FileIO: AUD chunk index out of bounds [0, %d]: %d\n", archiveIndex.chunkCount - 1, index);
    return false;
}

static bool isLastChunk(int32_t index) { return index == archiveIndex.chunkCount - 1; }

int64_t readableChunkSize(int32_t index, int64_t dataSize) {
    if (dataSize < 0 || dataSize > MaxFileSize) return -1;
    int64_t start = archiveIndex.offsets[index];
    int64_t end = isLastChunk(index) ? dataSize : archiveIndex.offsets[index + 1];
    int64_t size = end - start;
    if (size == 0) return 0;
    if (start < 0 || size < 0 || start + size > dataSize) return -1;
    return size;
}

static bool readBytesAt(std::FILE* stream, int64_t start, uint8_t* destination, int64_t size) {
    if (fseeko(stream, static_cast<off_t>(start), SEEK_SET) != 0) return false;
    size_t count = static_cast<size_t>(size);
    return std::fread(destination, 1, count, stream) == count;
}

// The data file is opened afresh for every read, so no stream outlives one. It was
// found to be a file when the pair was opened, so the reads skip openFile's look-up
// for a directory (a pair of 10 000 chunks pays 15 ms for it): a directory put in its
// place since then fails the read by its size or by the read itself.
static int64_t openChunk(int32_t index, std::FILE** data) {
    *data = std::fopen(archiveIndex.dataPath, "rb");
    int64_t dataSize = measureOpened(data);
    if (*data == nullptr) return -1;
    return readableChunkSize(index, dataSize);
}

int32_t readChunk(int32_t index, uint8_t** buffer) {
    *buffer = nullptr;
    if (!indexInBounds(index)) return -1;
    std::FILE* data = nullptr;
    int64_t size = openChunk(index, &data);
    if (data == nullptr) return -1;
    if (size > 0) {
        auto* bytes = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
        if (bytes != nullptr && readBytesAt(data, archiveIndex.offsets[index], bytes, size)) {
            *buffer = bytes;
        } else {
            std::free(bytes);
            size = -1;
        }
    }
    closeReadStream(data);
    return static_cast<int32_t>(size);
}

int32_t readChunkInto(int32_t index, uint8_t* destination) {
    if (!indexInBounds(index)) return -1;
    // Unlike readChunk, an empty chunk that is not the last needs no data file.
    if (!isLastChunk(index) && archiveIndex.offsets[index + 1] == archiveIndex.offsets[index]) return 0;
    std::FILE* data = nullptr;
    int64_t size = openChunk(index, &data);
    if (data == nullptr) return -1;
    if (size > 0 && !readBytesAt(data, archiveIndex.offsets[index], destination, size)) size = -1;
    closeReadStream(data);
    return static_cast<int32_t>(size);
}

}  // namespace kestrum

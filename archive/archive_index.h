// The audio file pair (audiohed.EXT, audiot.EXT), its in-memory index, single chunk
// reads, and the small file and text utilities that the rest of kestrum shares.
#pragma once

#include <cstdint>
#include <cstdio>

namespace kestrum {

constexpr int PathBufferSize = 260;
constexpr int FormatBufferSize = 1024;
// "audiohed." takes 9 of the 259 characters that a path buffer holds.
constexpr int MaxExtensionLength = 250;
// Offsets and sizes of the format are signed 32-bit, so no file may reach 2 GiB.
constexpr int64_t MaxFileSize = INT32_MAX;

struct ArchiveIndex {
    int32_t chunkCount;
    char headerPath[PathBufferSize];
    char dataPath[PathBufferSize];
    int32_t* offsets;
};

// The pair opened by this run; idle (all zero) when nothing is open.
extern ArchiveIndex archiveIndex;
// The extension as typed on the command line; outlives resetArchive.
extern const char* archiveExtension;
extern char formatBuffer[FormatBufferSize];

// Formats into formatBuffer and returns it; the next call overwrites the text.
[[gnu::format(printf, 1, 2)]] const char* formatText(const char* format, ...);

int fileExists(const char* path);
void closeReadStream(std::FILE* stream);
int64_t fileSize(const char* path);
int64_t streamSize(std::FILE* stream);
int64_t openForRead(const char* path, std::FILE** stream);

void resetArchive();
int32_t openArchive(const char* extension);

// Size of chunk index if it can be read from a data file of dataSize bytes, 0 for an
// empty chunk, -1 otherwise. The index must lie inside the open archive.
int64_t readableChunkSize(int32_t index, int64_t dataSize);

// Both return the chunk's size, 0 for an empty chunk and -1 for an error.
// readChunk hands a new heap block (std::free it) to buffer, null unless the result is
// positive; readChunkInto stores into room that the caller guarantees.
int32_t readChunk(int32_t index, uint8_t** buffer);
int32_t readChunkInto(int32_t index, uint8_t* destination);

}  // namespace kestrum

// SPDX-License-Identifier: MIT
// The audio file pair (audiohed.EXT, audiot.EXT) as kestrum holds it: the in-memory
// index over the pair store's open pair, single chunk reads, kestrum's messages about
// the pair, and the text utility that the rest of kestrum shares.
#pragma once

#include <cstdint>

#include "pair_store.h"

namespace kestrum {

using pairstore::MaxFileSize;
using pairstore::PairAccess;

constexpr int PathBufferSize = 260;
constexpr int FormatBufferSize = 1024;
// "audiohed." takes 9 of the 259 characters that a path buffer holds.
constexpr int MaxExtensionLength = 250;

struct ArchiveIndex {
    int32_t chunkCount;
    char headerPath[PathBufferSize];
    char dataPath[PathBufferSize];
    // The pair as it was opened, with its offset table: every chunk read of the run
    // goes through its handle, which also holds the run's lock on the pair.
    pairstore::StoredPair pair;
};

// The pair opened by this run; idle (all zero, no handle) when nothing is open.
extern ArchiveIndex archiveIndex;
// The extension as typed on the command line; outlives resetArchive.
extern const char* archiveExtension;
extern char formatBuffer[FormatBufferSize];

// Formats into formatBuffer and returns it; the next call overwrites the text.
[[gnu::format(printf, 1, 2)]] const char* formatText(const char* format, ...);

// Closes the pair (releasing the lock, freeing its table) and clears the index.
void resetArchive();
// Takes the pair under a lock of the given kind through the pair store (which settles
// what a killed rewrite left), loads the offset table and prints the summary. Returns
// chunkCount (at least 1), or 0 after a message.
int32_t openArchive(const char* extension, PairAccess access);

// Size of chunk index in the open pair's data file, 0 for an empty chunk, -1 when it
// cannot be read (pair_format.h says which can). The index must lie inside the open
// archive.
int64_t readableChunkSize(int32_t index);

// Where chunk index starts in the data file; the index must lie inside the open archive.
int64_t chunkStart(int32_t index);

// Stores chunk index at destination, which has room for readableChunkSize(index)
// bytes, and returns its size; 0 for an empty chunk, -1 for an error (after the
// out-of-bounds message for an index outside the pair, silently otherwise).
int32_t readChunkInto(int32_t index, uint8_t* destination);

}  // namespace kestrum

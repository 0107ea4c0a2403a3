// SPDX-License-Identifier: MIT
// The audio file pair of Wolf3D, named after the data extension EXT (all integers
// little-endian):
//
// audiohed.EXT, the header, is nothing but a table of chunk offsets: signed 32-bit
// integers, entry i being the byte offset of chunk i in the data file. There is no
// signature, version or count; the number of chunks N is the header's size divided by
// 4, and one to three trailing bytes are ignored. A header of fewer than 4 bytes is
// refused, so an open pair has at least one chunk.
//
// audiot.EXT, the data file, holds the chunk bytes with no header of its own. Chunk i
// runs from entry i up to entry i+1; the last chunk runs from its entry to the end of
// the data file, so its end is never stored (the game's own pairs end with an entry
// at the end of the last tune, so their last chunk is empty or holds the music's tag).
// Equal neighbouring entries make an empty chunk, wherever they point. Any other chunk
// can be read only when it starts at 0 or after, ends after it starts and lies inside
// the data file. Neither file may reach 2 GiB, the limit of the signed 32-bit offsets.
//
// This is the one description of the format and the one rule of where a chunk lies:
// pure, so that brennock's core, which touches no file, shares it with the pair store.
#pragma once

#include <cstdint>

namespace pairstore {

// Offsets and sizes of the format are signed 32-bit, so no file may reach 2 GiB.
constexpr int64_t MaxFileSize = INT32_MAX;
constexpr int64_t EntrySize = 4;

constexpr int32_t decodeEntry(const uint8_t* bytes) {
    const uint32_t value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return static_cast<int32_t>(value);
}

// Where a chunk lies in the data file. size is end - start, negative when the next
// entry lies before this one; readable says whether its bytes can be read (an empty
// chunk always can: it has none).
struct ChunkExtent {
    int64_t start;
    int64_t size;
    bool readable;
};

// The chunk that runs from entry start to end (the next entry, or the data file's size
// for the last chunk) in a data file of dataSize bytes. The entries are 32-bit and
// dataSize below 2^63, so nothing here overflows.
constexpr ChunkExtent chunkExtent(int64_t start, int64_t end, int64_t dataSize) {
    const int64_t size = end - start;
    return ChunkExtent{start, size, size == 0 || (start >= 0 && size > 0 && end <= dataSize)};
}

}  // namespace pairstore

// SPDX-License-Identifier: MIT
// The Extract action: chunks of the open pair to files aud_NNN.EXT, one file a chunk.
#pragma once

#include <cstdint>

namespace kestrum {

struct ChunkRange {
    int32_t first;
    int32_t last;  // inclusive; the range is empty when first > last
};

// Turns the command line's first and last (-1 when not given) into the chunks visited.
ChunkRange settleRange(int32_t first, int32_t last, int32_t chunkCount);

void extractChunks(int32_t first, int32_t last);

}  // namespace kestrum

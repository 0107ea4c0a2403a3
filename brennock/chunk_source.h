// SPDX-License-Identifier: MIT
// The chunk a command plays or draws: chunk N of a pair ("EXT:N"), or a chunk file
// as kestrum extracts it or tolvane writes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio_pair.h"
#include "chunk_kinds.h"

namespace brennock {

struct ChunkSource {
    std::string name;                 // as the messages call it: "SMP:261" or the file's path
    ChunkKind kind;                   // PcSpeaker, AdLib or Music
    Bytes bytes;                      // the chunk without a section's marker
    std::vector<std::string> inputs;  // the files it was read from
    std::string stem;                 // the default output's path without its extension
};

// SOURCE as a command line gives it; the pair in directory dir. A file of that name
// comes first, so that a chunk file whose name holds a colon is still read. Throws
// Failure for a chunk that is neither a sound nor music.
ChunkSource readChunkSource(const std::string& source, const std::string& dir);

// The number of the chunk that text names in pair: a chunk number today.
// The game's names for chunks are to be looked up here as well.
int64_t chunkNumberIn(const std::string& text, const AudioPair& pair);

}  // namespace brennock

// SPDX-License-Identifier: MIT
// A chunk of a pair as a command line names it, "EXT:CHUNK" ("WL6:GETTHEM_MUS"): the
// pair read, its layout, and the chunks (chunk_references.h resolves the CHUNK).
#pragma once

#include <string>

#include "audio_pair.h"
#include "chunk_references.h"
#include "game_layouts.h"

namespace brennock {

struct ResolvedChunk {
    AudioPair pair;
    PairShape shape;
    const GameLayout* layout;  // shape.layout: nullptr when none is known
    ChunkRange range;
};

// "EXT:CHUNK" as a command takes it: the pair named EXT in directory (any case of its
// names), its layout (layoutOption as --layout gives it, empty to tell it from the
// pair), and the chunks. Throws UsageError when text is not of the form.
ResolvedChunk resolvePairChunk(const std::string& text, const std::string& directory, const std::string& layoutOption,
                               const std::string& command, const ChunkQuery& query = {});

}  // namespace brennock

// SPDX-License-Identifier: MIT
// Every chunk against what the game will do with it: the checks of brennock check,
// which import runs as well on the chunk it is about to write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game_layouts.h"
#include "pair_chunks.h"

namespace brennock {

enum class Severity { Note, Warning, Error };

struct Finding {
    int64_t chunk;  // -1 for the pair as a whole
    Severity severity;
    std::string key;  // for scripts: "voice_zero", "bad_instrument", ...
    std::string message;
};

// The findings of bytes as the chunk at place number of chunks: the section there (in
// layout, the pair's, nullptr when none is known) decides how the game plays them.
// number may be chunks.size() - 1 for a chunk that is to be inserted before the last
// one.
std::vector<Finding> checkChunkAt(const std::vector<PairChunk>& chunks, size_t number, const Bytes& bytes,
                                  const GameLayout* layout);

// The same for a pair of count chunks known by the chunks that end with the marker (in
// order), so that only the chunk itself is read.
std::vector<Finding> checkChunkAt(size_t count, const std::vector<size_t>& marked, size_t number, const Bytes& bytes,
                                  const GameLayout* layout);

// The findings of every chunk of a pair in layout (nullptr when none is known), and of
// the pair: its sections' markers and its header's entry count.
std::vector<Finding> checkPair(const std::vector<PairChunk>& chunks, const GameLayout* layout);

// checkPair's findings in its order for a pair read chunk after chunk, known by its
// count and the chunks that end with the marker (in order): the pair's note, each
// chunk's findings as it comes, then the sections' markers.
std::vector<Finding> pairNoteFindings(size_t count, const std::vector<size_t>& marked, const GameLayout* layout);
std::vector<Finding> chunkFindings(const PairChunk& chunk, size_t number, const std::vector<size_t>& marked,
                                   const GameLayout* layout);
std::vector<Finding> markerFindings(size_t count, const std::vector<size_t>& marked, const GameLayout* layout);

std::string severityName(Severity severity);  // "note", "warning", "error"

// "chunk 261 (GETTHEM_MUS): warning: ...", "chunk 17: ..." where the layout (nullptr
// when none is known) has no name for it, or the pair's header path in place of the
// chunk.
std::string findingLine(const Finding& finding, const std::string& headerPath, const GameLayout* layout);

}  // namespace brennock

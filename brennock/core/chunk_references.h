// SPDX-License-Identifier: MIT
// What a command line names a chunk by, and the one way every subcommand resolves it:
// a number ("264"), the game's name in the pair's layout ("GETTHEM_MUS", with its
// section where a sound's name is in three: "pc:HITWALLSND", "adlib:", "digitized:";
// names are case-insensitive), or, where a command takes several, a range of either
// ("0-86"). A chunk of a pair is "EXT:CHUNK" ("WL6:GETTHEM_MUS").
#pragma once

#include <string>

#include "game_layouts.h"
#include "pair_chunks.h"

namespace brennock {

// Chunks first to last, both included; one chunk has first == last. asRange tells a
// range of one chunk ("5-5", whose chunks go where a range's do) from the chunk alone.
struct ChunkRange {
    int first;
    int last;
    bool asRange = false;
};

struct ChunkQuery {
    bool rangeAllowed = false;
    // The section an unqualified sound name stands for, where the command knows the
    // kind it wants (an AdLib sound goes to the AdLib section); AfterMusic for none.
    Section preferred = Section::AfterMusic;
};

// The chunk that text names in a pair of chunkCount chunks whose header is headerPath. Throws Failure for a mistyped
// number (in chunkTextProblem's words: the text came from a file, since the command line's are checked first), a number
// past the pair or a name the layout lacks (listing the layout's names), a name where the layout cannot be told
// (listing the layouts), and an ambiguous name.
ChunkRange resolveChunk(const std::string& text, const GameLayout* layout, size_t chunkCount,
                        const std::string& headerPath, const ChunkQuery& query = {});

// Decimal digits, at most the highest signed 32-bit number.
bool parseChunkNumber(const std::string& text, int64_t& number);

// "invalid chunk number 'T'" for a mistyped number (or a range's end), else empty;
// names are judged against the pair. The words mean one thing wherever the text comes
// from; what the run does with them follows from where: a text of the command line is
// a usage error (checkChunkText), one of a file (a manifest line) a failure at its
// line.
std::string chunkTextProblem(const std::string& text, bool rangeAllowed);

// Throws UsageError "command: " and chunkTextProblem's words for a mistyped number of
// the command line, before any file is read.
void checkChunkText(const std::string& text, bool rangeAllowed, const std::string& command);

// "EXT:CHUNK" split at its first colon; false when text has no such form.
bool splitPairChunk(const std::string& text, std::string& ext, std::string& chunk);

// "chunk 264 (GETTHEM_MUS)", "chunk 18 (pc:OPENDOORSND)", or "chunk 17" without a name.
std::string chunkLabel(const GameLayout* layout, int chunk);
// "GETTHEM_MUS", "pc:OPENDOORSND", or empty: the name a command line gives the chunk by.
std::string qualifiedName(const GameLayout* layout, int chunk);

}  // namespace brennock

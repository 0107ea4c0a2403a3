// SPDX-License-Identifier: MIT
// The two layouts of the audio pair that the game shipped, with the game's names for
// their chunks, and the telling of a pair's layout from its header and its markers.
#pragma once

#include <string>
#include <vector>

#include "pair_chunks.h"

namespace brennock {

// The four sections, in the order the pair holds them.
enum class Section { PcSpeaker, AdLib, Digitized, Music, AfterMusic };

struct GameLayout {
    const char* key;    // as --layout takes it: "wolf3d"
    const char* games;  // the data extensions it belongs to, for messages
    int sounds;         // sounds in each of the three sound sections
    int tunes;
    const char* const* soundNames;  // sounds of them, the same in the three sections
    const char* const* tuneNames;   // tunes of them

    // The chunks the game knows, and the header's entries (one more: the end).
    int chunkCount() const { return 3 * sounds + tunes; }
    int headerEntries() const { return chunkCount() + 1; }
    int firstChunkOf(Section section) const;
    Section sectionOf(int chunk) const;
    // The game's name of a chunk ("HITWALLSND", "GETTHEM_MUS"); empty past the music.
    std::string nameOf(int chunk) const;
};

const std::vector<const GameLayout*>& gameLayouts();
// nullptr for "none"; throws UsageError for a key that names no layout.
const GameLayout* layoutNamed(const std::string& key, const std::string& command);

// The layout of a pair: where its chunks carry "!ID!" markers, the layout whose
// sections they close (whatever the chunk count, so that a pair with a chunk added
// keeps its names); without markers, the layout of its header's entry count.
// nullptr when neither tells.
const GameLayout* detectLayout(const std::vector<PairChunk>& chunks);
// The same from the chunk count and the numbers of the chunks that end with a marker.
const GameLayout* detectLayout(size_t count, const std::vector<size_t>& marked);

// The layout a command works with: the one --layout names (an empty option detects
// it; "none" gives nullptr).
const GameLayout* layoutOf(const std::vector<PairChunk>& chunks, const std::string& option, const std::string& command);
const GameLayout* layoutOf(size_t count, const std::vector<size_t>& marked, const std::string& option,
                           const std::string& command);

// What a section is called in a chunk's name ("pc", "adlib", "digitized", "music").
std::string sectionPrefix(Section section);

// "wolf3d (WL6, WL3, WL1 version 1.4: 289 header entries)" and the like.
std::string layoutDescription(const GameLayout& layout);

}  // namespace brennock

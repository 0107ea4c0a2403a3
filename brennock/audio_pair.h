// SPDX-License-Identifier: MIT
// The game's audio pair audiohed.EXT / audiot.EXT, read whole to be shown (and judged
// before an import); brennock rewrites it only through the pair store (pair_rewriting.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_files.h"

namespace brennock {

struct PairChunk {
    int64_t offset;
    int64_t size;   // negative when the next offset lies before this one
    bool readable;  // the chunk lies inside the data file
    Bytes bytes;    // empty when not readable
};

struct AudioPair {
    std::string headerPath;
    std::string dataPath;
    std::vector<PairChunk> chunks;
};

// The four bytes "!ID!" that end the last chunk of each of the game's sections.
constexpr size_t SectionMarkerSize = 4;
bool endsWithSectionMarker(const Bytes& bytes);

// The pair named after ext in directory, found whatever the case of its names
// (pair_names.h); throws Failure when either file cannot be
// read, the header is shorter than one entry, or a file reaches 2 GiB.
AudioPair readAudioPair(const std::string& directory, const std::string& ext);

// The chunks of a pair whose header holds offsets and whose data file holds data.
std::vector<PairChunk> chunksOf(const std::vector<int32_t>& offsets, const Bytes& data);

}  // namespace brennock

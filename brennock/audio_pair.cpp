// SPDX-License-Identifier: MIT
// Audio pair (all integers little-endian):
//   audiohed.EXT  one signed 32-bit offset per chunk into audiot.EXT; the chunk count
//                 is the header's size divided by 4 (one to three trailing bytes are
//                 ignored); a header of fewer than 4 bytes holds no pair.
//   audiot.EXT    the chunks. Chunk i runs from its offset to the next chunk's offset,
//                 the last chunk to the end of the file; equal offsets make an empty
//                 chunk. A chunk that starts before 0, ends before it starts or runs
//                 past the end of the file cannot be read.
// The game's own pairs end with an entry at the end of the data file, so their last
// chunk is empty. Neither file may reach 2 GiB (the offsets are signed 32-bit).
#include "audio_pair.h"

#include <cstring>

#include "failures.h"
#include "pair_names.h"

namespace brennock {

namespace {

constexpr uint64_t PairFileLimit = (uint64_t{1} << 31) - 1;

}  // namespace

bool endsWithSectionMarker(const Bytes& bytes) {
    return bytes.size() >= SectionMarkerSize &&
           std::memcmp(bytes.data() + bytes.size() - SectionMarkerSize, "!ID!", SectionMarkerSize) == 0;
}

std::vector<PairChunk> chunksOf(const std::vector<int32_t>& offsets, const Bytes& data) {
    const int64_t dataSize = static_cast<int64_t>(data.size());
    std::vector<PairChunk> chunks;
    chunks.reserve(offsets.size());
    for (size_t i = 0; i < offsets.size(); ++i) {
        int64_t start = offsets[i];
        int64_t end = i + 1 < offsets.size() ? int64_t{offsets[i + 1]} : dataSize;
        PairChunk chunk{start, end - start, start >= 0 && end >= start && end <= dataSize, {}};
        if (chunk.readable) chunk.bytes.assign(data.begin() + start, data.begin() + end);
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

AudioPair readAudioPair(const std::string& directory, const std::string& ext) {
    AudioPair pair;
    PairPaths paths = findPairFiles(directory, ext);
    pair.headerPath = paths.header;
    pair.dataPath = paths.data;
    Bytes header = readWholeFile(pair.headerPath, PairFileLimit);
    Bytes data = readWholeFile(pair.dataPath, PairFileLimit);
    if (header.size() < 4) throw Failure(pair.headerPath + " holds no chunk offset (fewer than 4 bytes)");
    std::vector<int32_t> offsets;
    for (size_t at = 0; at + 4 <= header.size(); at += 4) offsets.push_back(static_cast<int32_t>(u32At(header, at)));
    pair.chunks = chunksOf(offsets, data);
    return pair;
}

}  // namespace brennock

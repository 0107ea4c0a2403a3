// SPDX-License-Identifier: MIT
#include "pair_chunks.h"

#include <cstring>

#include "pair_format.h"

namespace brennock {

bool endsWithSectionMarker(const Bytes& bytes) {
    return bytes.size() >= SectionMarkerSize &&
           std::memcmp(bytes.data() + bytes.size() - SectionMarkerSize, "!ID!", SectionMarkerSize) == 0;
}

Bytes withoutSectionMarker(const Bytes& bytes) {
    if (!endsWithSectionMarker(bytes)) return bytes;
    return Bytes(bytes.begin(), bytes.end() - static_cast<ptrdiff_t>(SectionMarkerSize));
}

PairChunk chunkPlace(const std::vector<int32_t>& offsets, size_t i, int64_t dataSize) {
    const int64_t end = i + 1 < offsets.size() ? int64_t{offsets[i + 1]} : dataSize;
    const pairstore::ChunkExtent extent = pairstore::chunkExtent(offsets[i], end, dataSize);
    return PairChunk{extent.start, extent.size, extent.readable, {}};
}

std::vector<PairChunk> chunksOf(const std::vector<int32_t>& offsets, const Bytes& data) {
    std::vector<PairChunk> chunks;
    chunks.reserve(offsets.size());
    for (size_t i = 0; i < offsets.size(); ++i) {
        PairChunk chunk = chunkPlace(offsets, i, static_cast<int64_t>(data.size()));
        if (chunk.readable) chunk.bytes.assign(data.begin() + chunk.offset, data.begin() + chunk.offset + chunk.size);
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

}  // namespace brennock

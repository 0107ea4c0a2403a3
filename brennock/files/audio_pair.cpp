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

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "failures.h"
#include "pair_names.h"

namespace brennock {

namespace {

std::vector<int32_t> offsetsIn(const Bytes& header, const std::string& headerPath) {
    if (header.size() < 4) throw Failure(headerPath + " holds no chunk offset (fewer than 4 bytes)");
    std::vector<int32_t> offsets;
    offsets.reserve(header.size() / 4);
    for (size_t at = 0; at + 4 <= header.size(); at += 4) offsets.push_back(static_cast<int32_t>(u32At(header, at)));
    return offsets;
}

}  // namespace

AudioPair readAudioPair(const std::string& directory, const std::string& ext) {
    AudioPair pair;
    PairPaths paths = findPairFiles(directory, ext);
    pair.headerPath = paths.header;
    pair.dataPath = paths.data;
    Bytes header = readWholeFile(pair.headerPath, PairFileLimit);
    Bytes data = readWholeFile(pair.dataPath, PairFileLimit);
    pair.chunks = chunksOf(offsetsIn(header, pair.headerPath), data);
    return pair;
}

PairStream::PairStream(const std::string& directory, const std::string& ext) {
    PairPaths paths = findPairFiles(directory, ext);
    headerPath_ = paths.header;
    dataPath_ = paths.data;
    const Bytes header = readWholeFile(headerPath_, PairFileLimit);
    uint64_t size = 0;
    data_ = openToRead(dataPath_, PairFileLimit, size);
    dataSize_ = static_cast<int64_t>(size);
    try {
        offsets_ = offsetsIn(header, headerPath_);
    } catch (...) {
        ::close(data_);
        throw;
    }
}

PairStream::~PairStream() { ::close(data_); }

// A range that lies in the window is served from it; a short one outside it moves the
// window there; a long one is read on its own, into into.
const uint8_t* PairStream::view(int64_t offset, int64_t length, Bytes& into) {
    const auto windowSize = static_cast<int64_t>(WindowSize);
    if (length > windowSize) {
        into.resize(static_cast<size_t>(length));
        readAt(data_, dataPath_, static_cast<uint64_t>(offset), into.data(), into.size());
        return into.data();
    }
    const int64_t windowEnd = windowStart_ + static_cast<int64_t>(window_.size());
    if (offset < windowStart_ || offset + length > windowEnd) {
        window_.resize(static_cast<size_t>(std::min(windowSize, dataSize_ - offset)));
        readAt(data_, dataPath_, static_cast<uint64_t>(offset), window_.data(), window_.size());
        windowStart_ = offset;
    }
    return window_.data() + (offset - windowStart_);
}

void PairStream::chunk(size_t i, PairChunk& chunk) {
    Bytes bytes = std::move(chunk.bytes);  // its room is used again
    chunk = chunkPlace(offsets_, i, dataSize_);
    bytes.clear();
    if (chunk.readable && chunk.size > 0) {
        const uint8_t* from = view(chunk.offset, chunk.size, bytes);
        if (from != bytes.data()) bytes.assign(from, from + chunk.size);
    }
    chunk.bytes = std::move(bytes);
}

bool PairStream::endsWithMarker(size_t i) {
    const PairChunk place = chunkPlace(offsets_, i, dataSize_);
    if (!place.readable || place.size < static_cast<int64_t>(SectionMarkerSize)) return false;
    Bytes unused;
    const uint8_t* last =
        view(place.offset + place.size - static_cast<int64_t>(SectionMarkerSize), SectionMarkerSize, unused);
    return std::memcmp(last, "!ID!", SectionMarkerSize) == 0;
}

}  // namespace brennock

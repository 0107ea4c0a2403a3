// SPDX-License-Identifier: MIT
// The game's audio pair audiohed.EXT / audiot.EXT, read whole to be judged before an
// import, or chunk after chunk to be listed; brennock rewrites it only through the pair
// store (pair_rewriting.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_files.h"
#include "pair_chunks.h"

namespace brennock {

struct AudioPair {
    std::string headerPath;
    std::string dataPath;
    std::vector<PairChunk> chunks;
};

// The largest file of a pair that is read: the offsets are signed 32-bit numbers.
constexpr uint64_t PairFileLimit = (uint64_t{1} << 31) - 1;

// The pair named after ext in directory, found whatever the case of its names
// (pair_names.h); throws Failure when either file cannot be
// read, the header is shorter than one entry, or a file reaches 2 GiB.
AudioPair readAudioPair(const std::string& directory, const std::string& ext);

// A pair open to be read a chunk at a time, in any order but best from the first to the
// last: the header whole (its offsets), the data file through a window of WindowSize
// bytes, so that memory stays flat whatever the size of the pair. A chunk larger than
// the window is read on its own. Throws Failure as readAudioPair does.
class PairStream {
public:
    static constexpr size_t WindowSize = size_t{1} << 20;

    PairStream(const std::string& directory, const std::string& ext);
    ~PairStream();
    PairStream(const PairStream&) = delete;
    PairStream& operator=(const PairStream&) = delete;

    const std::string& headerPath() const { return headerPath_; }
    const std::string& dataPath() const { return dataPath_; }
    size_t count() const { return offsets_.size(); }
    // Chunk i with its bytes (none when it cannot be read), into chunk, whose room for
    // the bytes is used again.
    void chunk(size_t i, PairChunk& chunk);
    // Whether chunk i ends with the section marker; reads only its last bytes.
    bool endsWithMarker(size_t i);

private:
    const uint8_t* view(int64_t offset, int64_t length, Bytes& into);

    std::string headerPath_;
    std::string dataPath_;
    std::vector<int32_t> offsets_;
    int data_ = -1;
    int64_t dataSize_ = 0;
    Bytes window_;
    int64_t windowStart_ = 0;
};

}  // namespace brennock

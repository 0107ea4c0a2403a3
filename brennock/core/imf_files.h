// SPDX-License-Identifier: MIT
// IMF files as other tools write them (imf_files.cpp describes the format), read and
// re-timed into a music chunk at the rate the game plays its music.
#pragma once

#include <cstdint>
#include <string>

#include "bytes.h"

namespace brennock {

enum class ImfType { Type0, Type1 };

struct ImfTags {
    bool present = false;
    std::string title;
    std::string composer;
    std::string remarks;
    std::string program;
};

struct ImfFile {
    ImfType type = ImfType::Type1;
    size_t recordsAt = 0;  // the first record's offset in the file
    size_t records = 0;    // 4-byte records
    Bytes tail;            // type 1: what follows the records, kept as it is
    ImfTags tags;          // the tags of the tail, when it holds them
};

// The rates an IMF file is made at, as the field knows them.
constexpr uint32_t ImfWolfRate = 700;   // .wlf files and the chunks of the 700 Hz games
constexpr uint32_t ImfType0Rate = 560;  // type 0: the rate most of its players assume
constexpr uint32_t LowestImfRate = 10;
constexpr uint32_t HighestImfRate = 100000;

// The IMF file in bytes (named file in messages); throws Failure naming the file and
// the offset of what is wrong.
ImfFile readImfFile(const Bytes& bytes, const std::string& file);

// The rate a file of this kind is taken to be made at when --rate is not given:
// wolf: its name ends in ".wlf"; layoutRate: the rate of the pair's music.
uint32_t defaultImfRate(const ImfFile& imf, bool wolf, uint32_t layoutRate);

struct RetimedChunk {
    Bytes chunk;                // the length word, the records, type 1's tail
    uint64_t sourceTicks = 0;   // the file's length at its own rate
    uint64_t chunkTicks = 0;    // the chunk's length at the layout's rate
    uint64_t wholeTicks = 0;    // the whole file's length at the layout's rate, cut or not
    size_t fileRecords = 0;     // the file's records
    size_t keptRecords = 0;     // of them in the chunk
    size_t paddingRecords = 0;  // records added to hold a delay past 16 bits
    bool cut = false;           // cut at the size limit
    bool tailLeftOut = false;   // type 1's tail, which would take the chunk past what the game reads
};

// The bytes of a chunk the game reads at most.
constexpr size_t LongestChunk = 65535;

// The bytes of records a chunk holds at most: the whole records its 16-bit length word counts.
constexpr size_t ImfChunkLimit = 65532;

// The file's records re-timed from rate to layoutRate, each delay from the running
// totals so that the rounding error is carried to the next record and the chunk's
// length stays within half a tick of the file's. A delay longer than 16 bits goes on
// in records that write 0 to register 0 (a register the chip ignores). Cut at the
// last record that keeps the records within ImfChunkLimit. The tail of a type-1 file
// follows the records, unless the chunk would then pass LongestChunk: the game never
// reads it.
RetimedChunk retimedChunk(const Bytes& bytes, const ImfFile& imf, uint32_t rate, uint32_t layoutRate);

}  // namespace brennock

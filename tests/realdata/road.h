// SPDX-License-Identifier: MIT
// The road from a MIDI file to a music chunk: the built mid2mus and tolvane run
// one after the other in a fresh directory, with the bank there as genmidi.op2.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace realdata {

using testsupport::Bytes;

struct RoadRun {
    int mid2musStatus;
    std::string mid2musOutput;
    int tolvaneStatus;
    std::string tolvaneOutput;
    std::string chunkName;  // the file tolvane names after the score: base + ".imf"
    Bytes chunk;            // empty when tolvane wrote none
};

// Converts midi (written as base + ".mid") with the given bank.
RoadRun runRoad(const std::string& base, const Bytes& midi, const Bytes& bank);

// What mid2mus reports about one conversion.
struct Mid2musReport {
    uint64_t midiMicroseconds;                // the MIDI's own length
    std::string midiLength;                   // as printed, mm:ss.mmm
    uint32_t musTicks;                        // the score's length in ticks of 1/128 s
    std::map<std::string, uint32_t> dropped;  // by kind, such as "controller 6"
    uint32_t sysExSkipped;
    uint32_t metaSkipped;
};

// What tolvane reports.
struct TolvaneReport {
    std::string tuneLength;  // mm:ss, as in "Output tune length: mm:ss"
    bool truncated;
    uint32_t chunkLength;  // the stream's bytes, from "Music chunk length is %d"
};

// Both throw std::runtime_error when the expected lines are missing.
Mid2musReport parseMid2musReport(const std::string& output);
TolvaneReport parseTolvaneReport(const std::string& output);

// The chunk tolvane writes: a 16-bit length word, the 4-byte register records
// (register, value, 16-bit delay in 1/700 s), then the tag.
struct ImfRecord {
    uint8_t reg;
    uint8_t value;
    uint16_t delay;
};

struct ImfChunk {
    uint16_t lengthWord;
    std::vector<ImfRecord> records;  // all streamLength / 4 of them
    Bytes tag;
};

// Splits a chunk whose stream holds streamLength bytes; throws when it is shorter.
ImfChunk splitChunk(const Bytes& chunk, uint32_t streamLength);

}  // namespace realdata

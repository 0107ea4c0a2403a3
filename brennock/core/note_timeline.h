// SPDX-License-Identifier: MIT
// What a chunk sounds like, note by note, as the game plays it: the notes of each OPL
// voice from key-on to key-off with the pitch of their F-number and block, the
// instrument changes, and the PC speaker's tones. The pictures draw it; the checks
// read the notes still sounding at the end and the voices written.
#pragma once

#include <cstdint>
#include <vector>

#include "chunk_values.h"

namespace brennock {

struct Note {
    int voice;  // the OPL voice; -1 for the PC speaker
    uint64_t start;
    uint64_t end;  // the chunk's end for a note still sounding there
    double hertz;
    bool soundingAtEnd;
};

struct InstrumentChange {
    int voice;
    uint64_t time;
};

struct Timeline {
    uint32_t unitsPerSecond;  // 700 for music (its delay units), 140 for sounds
    uint64_t length;          // where the chunk ends, and music starts again
    std::vector<Note> notes;  // in the order they start
    std::vector<InstrumentChange> instrumentChanges;
    uint64_t voiceZeroWrites;               // music: writes to the registers of voice 0
    std::vector<uint8_t> missingRegisters;  // registers written that an OPL2 lacks, each once
};

// The timeline of a chunk (PcSpeaker, AdLib or Music), played once; the second of
// bytes read as kind (chunkAs).
// musicRate: the delay units a second of the game whose music it is (560 for the Keen
// engine's games).
Timeline noteTimeline(const ChunkValue& chunk, uint32_t musicRate = MusicRate);
Timeline noteTimeline(ChunkKind kind, const Bytes& chunk);

}  // namespace brennock

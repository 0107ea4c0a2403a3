// SPDX-License-Identifier: MIT
// How the game plays each kind of chunk, as events at the samples of an output: the
// register writes of the OPL for music and AdLib sounds, the tones of the PC speaker.
// The renderer performs them; the pictures and the checks read them at the chunk's
// own rate (700 Hz music units, 140 Hz sound ticks).
#pragma once

#include <cstdint>
#include <vector>

#include "chunk_values.h"

namespace brennock {

struct ChipWrite {
    uint64_t sample;  // the write takes effect after this many output samples
    uint8_t reg;
    uint8_t value;
};

struct ToneChange {
    uint64_t sample;
    uint8_t timerByte;  // the speaker's square wave of 1193182 / (60 x byte) Hz; 0 silence
};

struct Playing {
    uint32_t musicRate = MusicRate;  // music delay units a second
    uint32_t loops = 1;              // times a music chunk plays, without a chip reset between
    uint32_t sampleRate;             // output samples a second
    bool ringOut = true;             // a second after the end, for the notes to ring out
};

struct Performance {
    std::vector<ChipWrite> writes;  // music and AdLib sounds, in time order
    std::vector<ToneChange> tones;  // PC speaker sounds
    uint64_t endSample;             // where the chunk (its last loop) ends
    uint64_t samples;               // the whole output, the ring-out included
};

constexpr uint32_t SpeakerTimerClock = 1193182;  // Hz of the PC's timer chip
constexpr uint32_t SpeakerDivisorStep = 60;      // the timer divisor of a sample byte s is s x 60

// The chunk as its kind (PcSpeaker, AdLib or Music) plays. Sample positions are
// exact: event i at time t lands at floor(t x rate / chunk rate), so no rounding adds
// up over a long tune.
Performance performChunk(const ChunkValue& chunk, const Playing& playing);
// The same of bytes read as kind (chunkAs).
Performance performChunk(ChunkKind kind, const Bytes& chunk, const Playing& playing);

// The samples a render takes, before anything is performed.
uint64_t performanceSamples(const ChunkValue& chunk, const Playing& playing);
uint64_t performanceSamples(ChunkKind kind, const Bytes& chunk, const Playing& playing);

}  // namespace brennock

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

// Music delay units a second as a fraction, so that a rate such as the DOS game's
// 1193182 / 1702 Hz keeps every position exact.
struct UnitRate {
    uint64_t units;                             // in
    uint64_t seconds = 1;                       // this many seconds, both at least 1
    UnitRate(uint32_t hertz) : units(hertz) {}  // NOLINT: a whole rate reads as itself
    UnitRate(uint64_t units_, uint64_t seconds_) : units(units_), seconds(seconds_) {}
    bool operator==(const UnitRate&) const = default;
};

// The DOS game's timer: the chip's clock over the divisor 1192030 / 700 = 1702 that
// the game programs (it took its clock a little slow), so 701.05 Hz rather than 700.
inline const UnitRate DosMusicRate{1193182, 1702};

constexpr uint32_t DefaultRingOutMilliseconds = 5000;  // the most a ring-out lasts unless told
constexpr uint32_t MostRingOutMilliseconds = 60000;

struct Playing {
    UnitRate musicRate = MusicRate;  // music delay units a second
    uint32_t loops = 1;              // times a music chunk plays, without a chip reset between
    uint32_t sampleRate;             // output samples a second
    bool ringOut = true;             // music and AdLib sounds ring out after their end
    uint32_t ringOutMilliseconds = DefaultRingOutMilliseconds;  // the ring-out's bound
    uint16_t mutedVoices = 0;  // bit v: OPL voice v is never keyed on (its percussion neither)
};

struct Performance {
    std::vector<ChipWrite> writes;  // music and AdLib sounds, in time order
    std::vector<ToneChange> tones;  // PC speaker sounds
    uint64_t endSample;             // where the chunk (its last loop) ends
    uint64_t samples;               // the most the output takes: the ring-out's bound included
    uint32_t sampleRate;            // of the output
};

constexpr uint32_t SpeakerTimerClock = 1193182;  // Hz of the PC's timer chip
constexpr uint32_t SpeakerDivisorStep = 60;      // the timer divisor of a sample byte s is s x 60

// The chunk as its kind (PcSpeaker, AdLib or Music) plays. Sample positions are
// exact: event i at time t lands at floor(t x rate / chunk rate), so no rounding adds
// up over a long tune. A sound ends in the tick of its last byte, as the game ends it.
Performance performChunk(const ChunkValue& chunk, const Playing& playing);
// The same of bytes read as kind (chunkAs).
Performance performChunk(ChunkKind kind, const Bytes& chunk, const Playing& playing);

// The most samples a render takes, before anything is performed.
uint64_t performanceSamples(const ChunkValue& chunk, const Playing& playing);
uint64_t performanceSamples(ChunkKind kind, const Bytes& chunk, const Playing& playing);

}  // namespace brennock

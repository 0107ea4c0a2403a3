// SPDX-License-Identifier: MIT
// The project's own sample data of the game's audio pair, for the demo's sample maker,
// the benchmarks' input generator, the fuzz seeds and the test fixtures: sounds, a pair
// of the game's shape, and a file written whole. Scores and banks are written with
// music_formats.h, which this header brings along.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "music_formats.h"

namespace sampledata {

using musicformats::Bytes;

// A PC speaker sound: the length, the priority, the samples (timer bytes, 0 silence)
// and the bytes after them.
Bytes pcSpeakerSound(uint16_t priority, const Bytes& samples, const Bytes& tail);
// An AdLib sound: the length, the priority, the 16 instrument bytes, the octave, the
// samples (F-number bytes, 0 silence) and the bytes after them.
Bytes adLibSound(uint16_t priority, const uint8_t (&instrument)[16], uint8_t octave, const Bytes& samples,
                 const Bytes& tail);

struct AudioPairBytes {
    Bytes header;
    Bytes data;
};

// Where the music section's "!ID!" lies: after the final entry, to the end of the
// data file, as in the game's own files; at the end of the last tune, as other tools
// write it; or nowhere (the other sections' markers left out too).
enum class MusicTag { AfterFinalEntry, InLastTune, Absent };

// A pair of the game's shape: sounds PC speaker sounds, as many AdLib sounds and
// digitized-sound slots (empty), tunes music chunks, the PC speaker and AdLib
// sections' last chunks ended by "!ID!" and the last digitized slot all of it (but for
// MusicTag::Absent), the header one entry longer than the chunks (the end of the last
// tune). Each sound and tune differs from the others in its length, priority,
// instrument, octave and tail.
AudioPairBytes gameShapedPair(int sounds, int tunes, MusicTag tag = MusicTag::AfterFinalEntry);
// The game's two layouts: 87 sounds and 27 tunes, 81 sounds and 24 tunes.
constexpr int Wolf3dSounds = 87, Wolf3dTunes = 27;
constexpr int SpearSounds = 81, SpearTunes = 24;

bool writeFile(const std::string& path, const Bytes& bytes);

}  // namespace sampledata

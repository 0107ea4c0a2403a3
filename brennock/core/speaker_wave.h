// SPDX-License-Identifier: MIT
// The PC speaker's wave as samples. The speaker is a square wave whose edges fall
// between samples; sampled as it is (Square), its harmonics above half the sample rate
// fold back as inharmonic tones. BandLimited draws each edge as a band-limited step
// (a Kaiser-windowed sinc, integrated), so that the wave is the square heard through
// a low-pass at 0.45 of the sample rate, with its aliases below -90 dB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "chunk_playing.h"

namespace brennock {

enum class SpeakerWave { BandLimited, Square };

// The samples a band-limited step reaches either side of its edge; the wave after a
// sound's last step settles within them.
constexpr uint32_t SpeakerStepReach = 32;

// Every sample of the tones up to samples, to sink in blocks: the square at level
// either side of 0, silence as 0; each new tone starts its wave afresh (high first),
// as the timer does when the game loads its divisor, and a held tone keeps its phase.
void speakerWave(const std::vector<ToneChange>& tones, uint64_t samples, uint32_t sampleRate, SpeakerWave wave,
                 int16_t level, const std::function<void(const int16_t*, size_t)>& sink);

}  // namespace brennock

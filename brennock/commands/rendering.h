// SPDX-License-Identifier: MIT
// brennock render (and preview, its other name): a sound or music chunk played as
// the game plays it, through an OPL emulator or as the PC speaker sounds, into a WAV
// file.
#pragma once

#include "arguments.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chunk_playing.h"
#include "opl_emulators.h"
#include "speaker_wave.h"

namespace brennock {

extern const Subcommand RenderSubcommand;  // preview too, under its other name
extern const char* const RenderHelp;

using SampleSink = std::function<void(const int16_t* samples, size_t count)>;

// The performance's samples, in blocks, to sink: its writes land on chip after
// exactly their sample's worth of output. After the end the chip rings out until
// every voice has faded (50 ms within -72 dBFS), at most to the performance's
// samples, whose last 10 ms then fade out so that no output stops mid-wave. Returns
// the samples given to sink. The one way to hear a chip performance: render and
// play both take it.
uint64_t renderChipWrites(const Performance& performance, OplChip& chip, const SampleSink& sink);
// The speaker's wave (speaker_wave.h) at SpeakerLevel.
void renderSpeaker(const Performance& performance, SpeakerWave wave, const SampleSink& sink);

// The speaker's square at the RMS of one OPL voice at full volume through the
// emulators' gains (opl_emulators.cpp), so that no kind of chunk is louder than
// another.
constexpr int16_t SpeakerLevel = 2880;  // -21 dBFS

}  // namespace brennock

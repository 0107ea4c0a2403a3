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

namespace brennock {

extern const Subcommand RenderSubcommand;  // preview too, under its other name
extern const char* const RenderHelp;

using SampleSink = std::function<void(const int16_t* samples, size_t count)>;

// The performance's samples, in blocks, to sink: its writes land on chip after
// exactly their sample's worth of output.
void renderChipWrites(const Performance& performance, OplChip& chip, const SampleSink& sink);
// The speaker's square wave at full swing either side of 0, silence as 0; each new
// tone starts its wave afresh, as the timer does when the game loads its divisor.
void renderSpeaker(const Performance& performance, uint32_t sampleRate, const SampleSink& sink);

constexpr int16_t SpeakerLevel = 10000;

}  // namespace brennock

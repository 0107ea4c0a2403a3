// SPDX-License-Identifier: MIT
// brennock render (and preview, its other name): a sound or music chunk played as
// the game plays it, through an OPL emulator or as the PC speaker sounds, into a WAV
// file.
#pragma once

#include "arguments.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "chunk_playing.h"
#include "chunk_source.h"
#include "opl_emulators.h"

namespace brennock {

extern const Subcommand RenderSubcommand;  // preview too, under its other name
extern const char* const RenderHelp;

using SampleSink = std::function<void(const int16_t* samples, size_t count)>;

// How a chunk is performed, as render and play both take it: the emulator, the rates
// and the loops, the same options of the same names.
struct PerformanceRequest {
    std::string emulator;
    Playing playing;
    bool musicOptions;  // --rate or --loops given
};

std::set<std::string> performanceOptions();
// Throws UsageError for a value out of its range.
PerformanceRequest performanceRequestOf(const Invocation& invocation);
// Throws UsageError for music's options given for a sound.
void requireOptionsFit(const PerformanceRequest& request, const ChunkSource& source, const std::string& command);
// The source's performance to sink, through chip or as the PC speaker sounds.
void performSource(const ChunkSource& source, const Performance& performance, const PerformanceRequest& request,
                   OplChip& chip, const SampleSink& sink);
// The loops of music and its ring-out, for a result line ("1 loop at 700 Hz and a 1 s
// ring-out, "; empty for a sound), and what it sounds through ("Nuked OPL3").
std::string loopsText(ChunkKind kind, const Playing& playing);
std::string performerName(ChunkKind kind, const PerformanceRequest& request);

// The performance's samples, in blocks, to sink: its writes land on chip after
// exactly their sample's worth of output.
void renderChipWrites(const Performance& performance, OplChip& chip, const SampleSink& sink);
// The speaker's square wave at full swing either side of 0, silence as 0; each new
// tone starts its wave afresh, as the timer does when the game loads its divisor.
void renderSpeaker(const Performance& performance, uint32_t sampleRate, const SampleSink& sink);

constexpr int16_t SpeakerLevel = 10000;

}  // namespace brennock

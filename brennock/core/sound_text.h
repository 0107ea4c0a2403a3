// SPDX-License-Identifier: MIT
// The game's PC speaker and AdLib sounds as a line-based text that a modder edits:
// a sound read from and written to its chunk bytes, and to and from its text. The
// text's format is described at the head of sound_text.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"
#include "chunk_values.h"

namespace brennock {

enum class SoundKind { PcSpeaker, AdLib };

constexpr size_t InstrumentSize = 16;

struct GameSound {
    SoundKind kind;
    uint16_t priority;
    uint8_t instrument[InstrumentSize];  // AdLib only
    uint8_t octave;                      // AdLib only
    Bytes samples;                       // one every 1/140 s
    Bytes tail;                          // the bytes after the samples, kept as they are
};

// The sound in a chunk's bytes (the section marker taken off); false when they do
// not hold a sound of the kind.
bool soundOfChunk(const Bytes& content, SoundKind kind, GameSound& sound);
// The sound of a chunk whose value is a PC speaker or AdLib sound; false for another kind.
bool soundOfValue(const ChunkValue& chunk, GameSound& sound);
Bytes chunkOfSound(const GameSound& sound);

// The text of a sound, the comment lines of about first (what it is, where from).
std::string soundText(const GameSound& sound, const std::vector<std::string>& about);

// Whether bytes start with the format's first line.
bool isSoundText(const Bytes& bytes);
// The sound a text holds; throws Failure "NAME:LINE: what is wrong" for the first
// line that does not fit the format.
GameSound parseSoundText(const Bytes& text, const std::string& name);

// What in the sound the game would refuse or brennock would not read back as its
// kind; empty when nothing. Import writes such a sound only with --force.
std::vector<std::string> soundRefusals(const GameSound& sound);

std::string soundKindName(SoundKind kind);  // "PC speaker sound", "AdLib sound"

}  // namespace brennock

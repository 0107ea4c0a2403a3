// SPDX-License-Identifier: MIT
// What each chunk of an audio pair holds, guessed from its bytes and its place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game_layouts.h"
#include "pair_chunks.h"

namespace brennock {

enum class ChunkKind { PcSpeaker, AdLib, DigitizedSlot, Music, Empty, Unknown };
constexpr int ChunkKindCount = 6;

// Where a sound's parts lie in its chunk (chunk_kinds.cpp describes them).
constexpr size_t PcSoundHeaderSize = 6;
constexpr size_t AdLibInstrumentAt = 6;
constexpr size_t AdLibOctaveAt = 22;
constexpr size_t AdLibSoundHeaderSize = 23;
constexpr uint8_t HighestOctave = 7;

struct SoundHeader {
    uint32_t length;  // samples, one a 1/140 s
    uint16_t priority;
    uint8_t octave;  // AdLib sounds only
};

struct MusicChunk {
    uint16_t lengthWord;  // bytes of register writes the game plays
    uint32_t writes;
    uint64_t delayUnits;  // the playing time in 1/700 s
    Bytes tag;            // what follows the register writes
};

struct ChunkGuess {
    ChunkKind kind;
    int section;         // counted from 0; -1 when the pair holds no section marker
    bool closesSection;  // the chunk ends with the marker
    SoundHeader sound;   // for PC speaker and AdLib sounds
    MusicChunk music;    // for music
};

// The tail after an AdLib sound's samples, from offset at: nothing, a terminating
// byte, or that byte and a name of printable characters ending in a NUL.
bool isAdLibTail(const Bytes& bytes, size_t at);
// The kind the game plays from a section (counted from 0); Unknown past the music.
ChunkKind sectionKind(int section);

// Each reads bytes as one kind; false when they do not have its form.
bool readPcSpeakerSound(const Bytes& bytes, SoundHeader& sound);
bool readAdLibSound(const Bytes& bytes, SoundHeader& sound);
bool readMusicChunk(const Bytes& bytes, MusicChunk& music);

// The sections come from the layout where one is given, else from the markers.
// Guesses chunk after chunk in the order of the pair, as a listing prints them: the
// section a chunk falls in is carried from each to the next. marked: whether any chunk
// of the pair ends with the section marker.
struct KindGuesser {
    const GameLayout* layout;
    int section;  // -1 when the pair holds no marker and no layout
    int position;
};
KindGuesser startGuessing(bool marked, const GameLayout* layout);
ChunkGuess guessNext(KindGuesser& guesser, const PairChunk& chunk);

std::vector<ChunkGuess> guessChunkKinds(const std::vector<PairChunk>& chunks, const GameLayout* layout = nullptr);
// The guess of chunk number alone, as guessChunkKinds gives it, from the chunks of the
// pair that end with the marker (in order) instead of all the chunks' bytes.
ChunkGuess guessChunkAt(const PairChunk& chunk, size_t number, const std::vector<size_t>& marked,
                        const GameLayout* layout);

// Whether a music chunk's tag (what follows its register writes) is tolvane's and
// says that its size limit cut the tune.
bool tagSaysCut(const Bytes& tag);
constexpr uint8_t TolvaneCutMark = 0x5F;  // the tag's first byte when the tune was cut

// Names for people ("PC speaker sound") and for scripts ("pc_speaker").
std::string kindName(ChunkKind kind);
std::string kindKey(ChunkKind kind);
// The game's name for a section by its place ("AdLib sounds").
std::string sectionName(int section);

constexpr uint32_t SoundRate = 140;  // sound samples a second
constexpr uint32_t MusicRate = 700;  // music delay units a second

}  // namespace brennock

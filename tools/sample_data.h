// SPDX-License-Identifier: MIT
// Writers of MUS and OP2 files and their little-endian fields, for the programs
// around the two tools: mid2mus writes its scores with them, and the demo's sample
// maker, the benchmarks' input generator, the fuzz seeds and the test fixtures build
// the project's own inputs with them. The layouts are described in sample_data.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace sampledata {

using Bytes = std::vector<uint8_t>;

void appendU16(Bytes& out, uint16_t value);
void appendU32(Bytes& out, uint32_t value);

// ---------------------------------------------------------------------------------
// MUS scores.

// MUS event types, as the event byte's bits 6 to 4 carry them.
enum EventType : uint8_t {
    ReleaseNote = 0,
    PlayNote = 1,
    PitchWheel = 2,
    SystemEvent = 3,
    Controller = 4,
    MeasureEnd = 5,
    ScoreEnd = 6,
};

// A score body being written: event groups, each closed by its delay.
struct ScoreBody {
    Bytes body;
    size_t lastEvent = 0;
    uint32_t events = 0;  // every event, the score end included
    uint32_t groups = 0;  // groups closed by a delay
    uint32_t notes = 0;   // play-note events
};

void addEvent(ScoreBody& score, EventType type, uint8_t channel, std::initializer_list<uint8_t> data);
void addEvent(ScoreBody& score, EventType type, uint8_t channel, const uint8_t* data, size_t length);
void addNote(ScoreBody& score, uint8_t channel, uint8_t note);
void addNote(ScoreBody& score, uint8_t channel, uint8_t note, uint8_t volume);
void addRelease(ScoreBody& score, uint8_t channel, uint8_t note);
// Marks the last event as the group's last and appends the delay in ticks of 1/128 s.
void endGroup(ScoreBody& score, uint32_t ticks);
void appendScore(ScoreBody& score, const ScoreBody& more);

// Bytes that endGroup takes for a delay of ticks.
size_t delaySize(uint32_t ticks);

constexpr size_t MusHeaderSize = 16;

// The header's fields; scoreStart is right after the header unless given.
struct MusHeader {
    uint16_t scoreLength = 0;
    uint16_t scoreStart = MusHeaderSize;
    uint16_t primaryChannels = 0;
    uint16_t secondaryChannels = 0;
    uint16_t instrumentCount = 0;
};

// The 16-byte header: signature, fields, reserved word.
void appendMusHeader(Bytes& out, const MusHeader& header);

// A whole MUS file: the header, the instrument list, the body.
Bytes musFile(const Bytes& body, const std::vector<uint16_t>& instruments, uint16_t primaryChannels);

// ---------------------------------------------------------------------------------
// OP2 instrument banks.

constexpr int BankRecordCount = 175;

// Each operator is characteristic, attack/decay, sustain/release, waveform, key
// scale, level.
struct OperatorBytes {
    uint8_t bytes[6];
};

struct VoiceBytes {
    OperatorBytes modulator;
    uint8_t feedback;
    OperatorBytes carrier;
    int16_t noteOffset;
};

struct InstrumentBytes {
    uint16_t flags;
    uint8_t fineTune;
    uint8_t fixedNote;
    VoiceBytes voices[2];
};

// A plain two-operator voice at a multiple and an envelope, the modulator at key
// scale 0x40 and the given level, the carrier at full level; notes sound as written.
VoiceBytes plainVoice(uint8_t multiple, uint8_t attackDecay, uint8_t sustainRelease, uint8_t modulatorLevel,
                      uint8_t feedback);

void appendVoice(Bytes& out, const VoiceBytes& voice);
void appendInstrument(Bytes& out, const InstrumentBytes& instrument);

// A whole bank: the signature and the records (BankRecordCount of them for a bank
// that the converter loads).
Bytes bankFile(const std::vector<InstrumentBytes>& instruments);

// A bank whose records are all zero bytes.
Bytes blankBank();

// ---------------------------------------------------------------------------------
// The game's audio pair and its sounds.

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

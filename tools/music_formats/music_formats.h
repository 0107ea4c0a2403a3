// SPDX-License-Identifier: MIT
// Writers of the MUS score and the OP2 instrument bank (their layouts are described
// at the head of music_formats.cpp) and of their little-endian fields: mid2mus writes
// its scores with them, brennock reads by the same layouts, and the sample data, the
// benchmarks' inputs, the fuzz seeds and the test fixtures build scores and banks with
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace musicformats {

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

}  // namespace musicformats

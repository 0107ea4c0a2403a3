// SPDX-License-Identifier: MIT
// OP2 instrument bank reader: the 175 instrument records of genmidi.op2, kept in the
// file's byte layout so that voice programming and the voice layer read them in place.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace tolvane {

// The 16-bit fields are read in place, which needs a little-endian host.
static_assert(std::endian::native == std::endian::little, "records are read in place");

struct OperatorRecord {
    uint8_t characteristic;  // register 0x20
    uint8_t attackDecay;     // register 0x60
    uint8_t sustainRelease;  // register 0x80
    uint8_t waveform;        // register 0xE0
    uint8_t keyScale;        // register 0x40, key-scale bits
    uint8_t level;           // register 0x40, attenuation bits 0-5
};

struct InstrumentVoice {
    OperatorRecord modulator;
    uint8_t feedback;  // register 0xC0: bit 0 connection, bits 1-3 feedback
    OperatorRecord carrier;
    uint8_t reserved;
    int16_t noteOffset;  // only the low byte takes part
};

struct InstrumentRecord {
    uint16_t flags;
    uint8_t fineTune;
    uint8_t fixedNote;
    InstrumentVoice voices[2];
};

static_assert(sizeof(OperatorRecord) == 6);
static_assert(sizeof(InstrumentVoice) == 16);
static_assert(offsetof(InstrumentVoice, carrier) == 7);
static_assert(offsetof(InstrumentVoice, noteOffset) == 14);
static_assert(sizeof(InstrumentRecord) == 36);
static_assert(offsetof(InstrumentRecord, voices) == 4);

constexpr uint16_t FixedPitch = 0x0001;
constexpr uint16_t DoubleVoice = 0x0004;

constexpr int BankRecordCount = 175;  // 128 melodic programs, then percussion notes 35 to 81
constexpr int PercussionFirstNote = 35;
constexpr int PercussionLastNote = 81;
constexpr int PercussionIndexBias = 93;  // record index = percussion note + 93

// The run's single bank; records is null until loadInstrumentBank succeeds.
struct InstrumentBank {
    InstrumentRecord* records;  // BankRecordCount records, owned
};

extern InstrumentBank instrumentBank;

// Loads the bank file name. Returns 1 on success, 0 after printing the failure's line.
int loadInstrumentBank(const char* name);

// The record index of percussion note, or -1 for a note without a record.
int percussionIndex(int note);

// Frees the score body and the bank, whichever is held, and leaves both empty.
void releaseInputs();

}  // namespace tolvane

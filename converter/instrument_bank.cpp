// SPDX-License-Identifier: MIT
// OP2 instrument bank "genmidi.op2" (multi-byte fields little-endian):
//
//   offset 0     8 bytes     signature "#OPL_II#", case-sensitive
//   offset 8     6300 bytes  175 instrument records of 36 bytes
//   offset 6308  any         not read
//
// Instrument record, 36 bytes:
//   0   16 bits  flags: bit 0 FixedPitch (play fixedNote), bit 2 DoubleVoice
//   2   8 bits   fineTune of the second voice, bias 128 (not used)
//   3   8 bits   fixedNote
//   4   16 bytes voices[0], the voice the converter sounds
//   20  16 bytes voices[1], the second voice of a DoubleVoice instrument (not used)
//
// Voice, 16 bytes:
//   0   6 bytes  modulator operator
//   6   8 bits   feedback: register 0xC0 value, bit 0 connection, bits 1-3 feedback
//   7   6 bytes  carrier operator
//   13  8 bits   reserved
//   14  16 bits  noteOffset, signed semitones (only its low byte takes part)
//
// Operator, 6 bytes, each feeding one operator register: characteristic (0x20),
// attackDecay (0x60), sustainRelease (0x80), waveform (0xE0), keyScale and level
// (both 0x40; level bits 0-5 are the attenuation, 0 loudest, 63 silent).
//
// Records 0 to 127 are the melodic programs, 128 to 174 the percussion notes 35 to 81.
// The block keeps this layout so that the other modules read the fields in place.
#include "instrument_bank.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mus_score.h"

#include "input_file.h"

namespace tolvane {

InstrumentBank instrumentBank = {};

namespace {

constexpr char BankSignature[8] = {'#', 'O', 'P', 'L', '_', 'I', 'I', '#'};

void releaseBank() {
    std::free(instrumentBank.records);
    instrumentBank.records = nullptr;
}

// Every failure after the file opened: its line, an empty bank, the file closed.
// The close result is not examined here: the load has failed either way.
int failLoad(std::FILE* file, const char* message) {
    std::puts(message);
    releaseBank();
    std::fclose(file);
    return 0;
}

}  // namespace

int loadInstrumentBank(const char* name) {
    releaseBank();
    std::FILE* file = openInputFile(name);
    if (file == nullptr) {
        std::puts("Can't open instrument file\n");
        return 0;
    }
    char signature[sizeof BankSignature];
    if (std::fread(signature, 1, sizeof signature, file) != sizeof signature) {
        return failLoad(file, "Unexpected end of instrument file.\n");
    }
    if (std::memcmp(signature, BankSignature, sizeof BankSignature) != 0) {
        return failLoad(file, "Bad instrument file.\n");
    }
    instrumentBank.records = static_cast<InstrumentRecord*>(std::calloc(BankRecordCount, sizeof(InstrumentRecord)));
    if (instrumentBank.records == nullptr) return failLoad(file, "Not enough memory.\n");
    // A partial last record counts as missing.
    if (std::fread(instrumentBank.records, sizeof(InstrumentRecord), BankRecordCount, file) !=
        size_t{BankRecordCount}) {
        return failLoad(file, "Unexpected end of instrument file.\n");
    }
    if (std::fclose(file) != 0) {
        std::puts("Unexpected end of instrument file.\n");
        releaseBank();
        return 0;
    }
    return 1;
}

int percussionIndex(int note) {
    if (note < PercussionFirstNote || note > PercussionLastNote) return -1;
    return note + PercussionIndexBias;
}

void releaseInputs() {
    releaseScore();
    releaseBank();
}

}  // namespace tolvane

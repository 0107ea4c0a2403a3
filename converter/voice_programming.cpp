// SPDX-License-Identifier: MIT
// Voice programming: the instrument's operator settings and the score's loudness,
// pan, note and bend turned into OPL2 register values for one voice, handed to the
// register stream. Nothing is kept here; the stream's shadow knows what the chip holds.
#include "voice_programming.h"

#include <algorithm>
#include <cassert>

#include "register_stream.h"

namespace tolvane {

// Loudness factor in 128ths for each volume 0 to 127; it never falls.
// The three tables keep their rows as laid out here: sixteen volumes, or one block of notes, a row.
// clang-format off
const uint8_t volumeCurve[128] = {
    0,   1,   3,   5,   6,   8,   10,  11,  13,  14,  16,  17,  19,  20,  22,  23,
    25,  26,  27,  29,  30,  32,  33,  34,  36,  37,  39,  41,  43,  45,  47,  49,
    50,  52,  54,  55,  57,  59,  60,  61,  63,  64,  66,  67,  68,  69,  71,  72,
    73,  74,  75,  76,  77,  79,  80,  81,  82,  83,  84,  84,  85,  86,  87,  88,
    89,  90,  91,  92,  92,  93,  94,  95,  96,  96,  97,  98,  99,  99,  100, 101,
    101, 102, 103, 103, 104, 105, 105, 106, 107, 107, 108, 109, 109, 110, 110, 111,
    112, 112, 113, 113, 114, 114, 115, 115, 116, 117, 117, 118, 118, 119, 119, 120,
    120, 121, 121, 122, 122, 123, 123, 123, 124, 124, 125, 125, 126, 126, 127, 127,
};

// OPL F-number of each note index (equal temperament, index 69 = 440 Hz), in the
// block noteBlock gives; 115 to 127 lie above the chip's range and play its top.
const int32_t noteFNumber[128] = {
    172, 183, 194, 205, 217, 230, 244, 258, 274, 290, 307, 326, 345, 365, 387, 410, 435, 460, 488,
    517, 547, 580, 615, 651, 690, 731, 774, 820, 869, 921, 975,  // 19-30, block 0
    517, 547, 580, 615, 651, 690, 731, 774, 820, 869, 921, 975,  // 31-42, block 1
    517, 547, 580, 615, 651, 690, 731, 774, 820, 869, 921, 975,  // 43-54, block 2
    517, 547, 580, 615, 651, 690, 731, 774, 820, 869, 921, 975,  // 55-66, block 3
    517, 547, 580, 615, 651, 690, 731, 774, 820, 869, 921, 975,  // 67-78, block 4
    517, 547, 580, 615, 651, 690, 731, 774, 820, 869, 921, 975,  // 79-90, block 5
    517, 547, 580, 615, 651, 690, 731, 774, 820, 869, 921, 975,  // 91-102, block 6
    517, 547, 580, 615, 651, 690, 731, 774, 820, 869, 921, 975,  // 103-114, block 7
    1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023,  // 115-127
};

// OPL block (octave, 0 to 7) of each note index.
const uint8_t noteBlock[128] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
};
// clang-format on

namespace {

constexpr int32_t HighestNote = 127;
constexpr int32_t HighestFNumber = 1023;
constexpr int32_t HighestBlock = 7;
constexpr uint32_t HighestVolume = 127;
constexpr int32_t BendStep = 64;  // a bend of 64 reaches the neighbouring note
constexpr int32_t PanCentreWidth = 36;
constexpr uint8_t AttenuationBits = 0x3F;
constexpr uint8_t ConnectionBit = 0x01;
constexpr uint8_t LeftOutput = 0x10;
constexpr uint8_t RightOutput = 0x20;

int32_t tableNote(int32_t note) {
    assert(note >= 0 && note <= HighestNote && "note index outside 0 to 127");
    return std::clamp(note, 0, HighestNote);
}

struct Pitch {
    int32_t fNumber;
    int32_t block;
};

// Moves f a bend's fraction of the way to the neighbour's F-number, first expressing
// the note in the neighbour's block; the division truncates toward zero.
Pitch bendTowards(Pitch pitch, Pitch neighbour, int32_t bend) {
    if (neighbour.block > pitch.block) {
        pitch.block += 1;
        pitch.fNumber >>= 1;
    } else if (neighbour.block < pitch.block) {
        pitch.block -= 1;
        pitch.fNumber *= 2;
    }
    const int32_t distance = bend > 0 ? neighbour.fNumber - pitch.fNumber : pitch.fNumber - neighbour.fNumber;
    pitch.fNumber += bend * distance / BendStep;
    return pitch;
}

// A bend can carry the F-number past what the chip holds: an octave up where the
// block allows, then the nearest F-number the register takes.
Pitch fitToChip(Pitch pitch) {
    while (pitch.fNumber > HighestFNumber && pitch.block < HighestBlock) {
        pitch.fNumber >>= 1;
        pitch.block += 1;
    }
    pitch.fNumber = std::clamp(pitch.fNumber, 0, HighestFNumber);
    return pitch;
}

Pitch notePitch(int32_t note) { return {noteFNumber[note], noteBlock[note]}; }

}  // namespace

uint8_t scaleLevel(uint8_t level, uint32_t volume) {
    const uint32_t v = std::min(volume, HighestVolume);
    const int32_t loudness = 63 - (level & AttenuationBits);
    const int32_t scaled = (loudness * volumeCurve[v]) >> 7;
    // The curve tops out at 127, not 128, so full volume leaves attenuation 0 at 1: intended.
    return static_cast<uint8_t>((63 - scaled) | (level & 0xC0));
}

void setVoiceVolume(int32_t voice, const InstrumentVoice& instrumentVoice, uint32_t volume) {
    const OperatorRecord& modulator = instrumentVoice.modulator;
    const OperatorRecord& carrier = instrumentVoice.carrier;
    // Only a modulator that is heard (operators added) follows the note's volume.
    const bool modulatorHeard = (instrumentVoice.feedback & ConnectionBit) != 0;
    const uint8_t modulatorLevel = modulatorHeard ? scaleLevel(modulator.level, volume) : modulator.level;
    writeOperatorPair(0x40, voice, modulatorLevel | modulator.keyScale,
                      scaleLevel(carrier.level, volume) | carrier.keyScale);
}

void setVoicePan(int32_t voice, const InstrumentVoice& instrumentVoice, int32_t pan) {
    uint8_t sides = LeftOutput | RightOutput;
    if (pan < -PanCentreWidth) sides = LeftOutput;
    if (pan > PanCentreWidth) sides = RightOutput;
    writeVoiceRegister(0xC0, voice, instrumentVoice.feedback | sides);
}

void programVoice(int32_t voice, const InstrumentVoice& instrumentVoice) {
    const OperatorRecord& modulator = instrumentVoice.modulator;
    const OperatorRecord& carrier = instrumentVoice.carrier;
    // Silenced first, so that nothing is heard while the rest of the voice changes.
    writeOperatorPair(0x40, voice, 63, 63);
    writeOperatorPair(0x20, voice, modulator.characteristic, carrier.characteristic);
    writeOperatorPair(0x60, voice, modulator.attackDecay, carrier.attackDecay);
    writeOperatorPair(0x80, voice, modulator.sustainRelease, carrier.sustainRelease);
    writeOperatorPair(0xE0, voice, modulator.waveform, carrier.waveform);
    writeVoiceRegister(0xC0, voice, instrumentVoice.feedback | LeftOutput | RightOutput);
}

void setVoicePitch(int32_t voice, int32_t note, int32_t bend, int32_t keyOn) {
    const int32_t index = tableNote(note);
    Pitch pitch = notePitch(index);
    if (bend > 0) {
        // The top note has no neighbour above; it bends towards itself.
        pitch = bendTowards(pitch, notePitch(std::min(index + 1, HighestNote)), bend);
    } else if (bend < 0) {
        const Pitch belowLowest = {0, 0};
        pitch = bendTowards(pitch, index > 0 ? notePitch(index - 1) : belowLowest, bend);
    }
    pitch = fitToChip(pitch);
    writeFrequency(voice, pitch.fNumber, pitch.block, keyOn);
}

}  // namespace tolvane

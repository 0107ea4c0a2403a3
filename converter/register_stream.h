// SPDX-License-Identifier: MIT
// OPL register stream: the converter's output while it is made, one 4-byte IMF
// record per register write, filtered by a shadow of the chip's registers.
#pragma once

#include <cstdint>

namespace tolvane {

struct ImfRecord {
    uint8_t reg;
    uint8_t value;
    uint8_t delay[2];  // little-endian, in 1/700 s
};
static_assert(sizeof(ImfRecord) == 4);

constexpr int32_t StreamCapacity = 131072;  // bytes, reserved once for the run
constexpr int32_t ShadowSize = 246;         // registers 0x00 to 0xF5
constexpr int32_t ShadowUnset = 666;        // outside 0-255: the next write always records

struct RegisterStream {
    uint8_t buffer[StreamCapacity];
    int32_t writePosition;
    int32_t shadow[ShadowSize];
    bool firstWrite;
};

extern RegisterStream registerStream;

// Operator offset of each voice's modulator in the operator register blocks; the
// carrier is 3 above.
extern const uint8_t operatorOffset[9];

void writeRegister(uint16_t reg, int32_t value);
void writeOperatorPair(int32_t base, int32_t voice, int32_t modulatorValue, int32_t carrierValue);
void writeVoiceRegister(int32_t base, int32_t voice, int32_t value);
void writeFrequency(int32_t voice, int32_t fNumber, int32_t block, int32_t keyOn);

// The delay field of the most recent record. Needs at least one record.
void setLastDelay(uint16_t delay);
uint16_t lastDelay();

int32_t streamLength();

// Back to the state at program start: empty, shadow to be primed on the next write.
// One run makes one conversion; the tests and the fuzz harness make many.
void resetRegisterStream();

}  // namespace tolvane

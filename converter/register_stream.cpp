// SPDX-License-Identifier: MIT
// IMF register record, the unit of the stream and of the output chunk's body,
// 4 bytes, records following each other without gaps in the order of the writes:
//
//   byte 0    reg    OPL register number, 0x00 to 0xF5
//   byte 1    value  the value written to it
//   bytes 2-3 delay  16-bit little-endian, the wait after this write before the
//                    next, in 1/700 s; 0 when recorded, set later with setLastDelay
//
// Only changes are recorded: a shadow holds the last value recorded for each
// register, and a write that would leave a register at that value is dropped.
#include "register_stream.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iterator>

namespace tolvane {

RegisterStream registerStream = {.buffer = {}, .writePosition = 0, .shadow = {}, .firstWrite = true};

// Modulator operator of each of the nine voices in the standard OPL2 operator layout.
const uint8_t operatorOffset[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};

namespace {

constexpr int32_t RecordSize = sizeof(ImfRecord);
constexpr int32_t CarrierDistance = 3;  // carrier operator above the modulator

bool isVoice(int32_t voice) {
    const bool valid = voice >= 0 && voice < static_cast<int32_t>(std::size(operatorOffset));
    assert(valid && "voice outside 0 to 8");
    return valid;
}

void primeShadowOnce() {
    if (!registerStream.firstWrite) return;
    std::fill(std::begin(registerStream.shadow), std::end(registerStream.shadow), ShadowUnset);
    registerStream.firstWrite = false;
}

}  // namespace

void writeRegister(uint16_t reg, int32_t value) {
    primeShadowOnce();
    if (reg >= ShadowSize) return;
    const int32_t lowByte = value & 0xFF;
    if (registerStream.shadow[reg] == lowByte) return;
    // A full buffer drops the write and keeps the shadow, so that the register still
    // counts as holding its last recorded value.
    if (registerStream.writePosition > StreamCapacity - RecordSize) return;
    uint8_t* record = registerStream.buffer + registerStream.writePosition;
    record[0] = static_cast<uint8_t>(reg);
    record[1] = static_cast<uint8_t>(lowByte);
    record[2] = 0;
    record[3] = 0;
    registerStream.writePosition += RecordSize;
    registerStream.shadow[reg] = lowByte;
}

void writeOperatorPair(int32_t base, int32_t voice, int32_t modulatorValue, int32_t carrierValue) {
    if (!isVoice(voice)) return;
    const int32_t modulatorRegister = base + operatorOffset[voice];
    writeRegister(static_cast<uint16_t>(modulatorRegister), modulatorValue);
    writeRegister(static_cast<uint16_t>(modulatorRegister + CarrierDistance), carrierValue);
}

void writeVoiceRegister(int32_t base, int32_t voice, int32_t value) {
    if (!isVoice(voice)) return;
    writeRegister(static_cast<uint16_t>(base + voice), value);
}

void writeFrequency(int32_t voice, int32_t fNumber, int32_t block, int32_t keyOn) {
    // Values the registers cannot hold are clamped to the nearest they can; voice
    // programming never passes any.
    const int32_t f = std::clamp(fNumber, 0, 1023);
    const int32_t b = std::clamp(block, 0, 7);
    const int32_t key = keyOn != 0 ? 1 : 0;
    writeVoiceRegister(0xA0, voice, f & 0xFF);
    writeVoiceRegister(0xB0, voice, (b << 2) | (key << 5) | (f >> 8));
}

void setLastDelay(uint16_t delay) {
    assert(registerStream.writePosition >= RecordSize && "no record to take the delay");
    if (registerStream.writePosition < RecordSize) return;
    uint8_t* field = registerStream.buffer + registerStream.writePosition - 2;
    field[0] = static_cast<uint8_t>(delay & 0xFF);
    field[1] = static_cast<uint8_t>(delay >> 8);
}

uint16_t lastDelay() {
    assert(registerStream.writePosition >= RecordSize && "no record holds a delay");
    if (registerStream.writePosition < RecordSize) return 0;
    const uint8_t* field = registerStream.buffer + registerStream.writePosition - 2;
    return static_cast<uint16_t>(field[0] | (field[1] << 8));
}

int32_t streamLength() { return registerStream.writePosition; }

void resetRegisterStream() {
    std::memset(registerStream.buffer, 0, sizeof registerStream.buffer);
    std::fill(std::begin(registerStream.shadow), std::end(registerStream.shadow), 0);
    registerStream.writePosition = 0;
    registerStream.firstWrite = true;
}

}  // namespace tolvane

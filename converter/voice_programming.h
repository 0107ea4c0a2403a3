// SPDX-License-Identifier: MIT
// Voice programming: instrument data and musical quantities turned into OPL2
// register values for one voice. Keeps no state.
#pragma once

#include <cstdint>

#include "instrument_bank.h"

namespace tolvane {

extern const uint8_t volumeCurve[128];
extern const int32_t noteFNumber[128];
extern const uint8_t noteBlock[128];

uint8_t scaleLevel(uint8_t level, uint32_t volume);
void setVoiceVolume(int32_t voice, const InstrumentVoice& instrumentVoice, uint32_t volume);
void setVoicePan(int32_t voice, const InstrumentVoice& instrumentVoice, int32_t pan);
void programVoice(int32_t voice, const InstrumentVoice& instrumentVoice);
void setVoicePitch(int32_t voice, int32_t note, int32_t bend, int32_t keyOn);

}  // namespace tolvane

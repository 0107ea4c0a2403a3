// SPDX-License-Identifier: MIT
// Voice layer: maps the 16 MUS channels onto OPL voices 1 to 8 and keeps the state
// of every voice and channel.
#pragma once

#include <cstdint>

#include "instrument_bank.h"

namespace tolvane {

constexpr int32_t voiceCount = 9;
constexpr int32_t VoiceTableSize = 18;
constexpr int32_t ChannelCount = 16;
constexpr int32_t PercussionChannel = 15;
constexpr uint16_t FreeKey = 0xFFFF;
constexpr int32_t NoSteal = 2;

struct VoiceSlot {
    int32_t touchTime;
    uint16_t noteKey;  // channel << 8 | note as the event gave it; FreeKey when free
    uint8_t playedNote;
    const InstrumentVoice* instrumentVoice;
    uint8_t instrument;
    uint8_t noteVolume;
};

struct ChannelState {
    int32_t volume;
    int32_t instrument;
    int8_t pan;
    int8_t bend;
    int32_t lastNoteVolume;
};

extern VoiceSlot voiceTable[VoiceTableSize];
extern ChannelState channelTable[ChannelCount];

// The start of a conversion: every voice slot byte 0xFF, every channel's volume 127
// and last note volume 100. Instrument, pan and bend keep their values.
void resetVoices();

void noteOn(int32_t channel, int32_t note, int32_t volume);
void noteOff(int32_t channel, int32_t note);
void pitchWheel(int32_t channel, int32_t bend);
void controllerChange(int32_t channel, int32_t controller, int32_t value);

int32_t allocateVoice(int32_t flags, int32_t instrument);
void startNote(int32_t voice, int32_t channel, int32_t note, int32_t volume, const InstrumentRecord& record);
void releaseVoice(int32_t voice, bool hard);

}  // namespace tolvane

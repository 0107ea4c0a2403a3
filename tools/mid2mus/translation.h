// SPDX-License-Identifier: MIT
// Translation of MIDI channel messages into MUS events: channel numbers, notes,
// pitch bend, programs and controllers; what MUS cannot say is dropped and counted.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "midi_file.h"
#include "music_formats.h"

namespace mid2mus {

constexpr uint8_t PercussionChannel = 15;  // MUS; MIDI channel 9 plays there
constexpr uint8_t MusChannelCount = 16;

// One MUS event with its data bytes as they are written (a play-note's first byte
// carries bit 7 when a volume byte follows).
struct MusEvent {
    uint32_t tick;
    musicformats::EventType type;
    uint8_t channel;
    uint8_t dataLength;
    std::array<uint8_t, 2> data;
};

struct DroppedEvents {
    std::array<uint32_t, 128> controllers;  // by MIDI controller number
    uint32_t keyPressure;
    uint32_t channelPressure;
};

struct Translation {
    std::vector<MusEvent> events;
    DroppedEvents dropped;
};

Translation translateMessages(const std::vector<ChannelMessage>& messages);

uint32_t droppedTotal(const DroppedEvents& dropped);

}  // namespace mid2mus

// SPDX-License-Identifier: MIT
// MIDI to MUS, message by message:
//   note off, note on with velocity 0   release note
//   note on                             play note; the volume byte is written when it
//                                       differs from the channel's last one (always
//                                       for the channel's first note)
//   pitch bend                          pitch wheel, the 14-bit value >> 6 (128 centre)
//   program change                      controller 0 with the program
//   controllers 0, 1, 7, 10, 11, 91, 93, 64, 67
//                                       controllers 1 to 9 with the value
//   controllers 120, 123, 126, 127, 121 system events 10 to 14
//   other controllers, key pressure, channel pressure
//                                       dropped and counted
// MIDI channel 9 (percussion) becomes MUS channel 15; the other fifteen take MUS
// channels 0 to 14 in the order in which they first carry an event that is kept.
#include "translation.h"

#include <initializer_list>

namespace mid2mus {

namespace {

constexpr uint8_t MidiPercussionChannel = 9;
constexpr int Unassigned = -1;

// MIDI controller numbers of MUS controllers 1 to 9 (MUS controller 0 is the program).
constexpr std::array<uint8_t, 9> MusControllerSources = {0, 1, 7, 10, 11, 91, 93, 64, 67};
constexpr uint8_t FirstMappedController = 1;

// MIDI channel mode controllers of MUS system events 10 to 14.
constexpr std::array<uint8_t, 5> MusSystemEventSources = {120, 123, 126, 127, 121};
constexpr uint8_t FirstSystemEvent = 10;

struct ChannelMap {
    std::array<int, 16> musChannel;  // by MIDI channel
    int nextMelodic;
    std::array<int, 16> lastVolume;  // by MUS channel
};

template <size_t N>
int indexOf(const std::array<uint8_t, N>& table, uint8_t value) {
    for (size_t i = 0; i < N; ++i)
        if (table[i] == value) return static_cast<int>(i);
    return -1;
}

uint8_t musChannelFor(ChannelMap& map, uint8_t midiChannel) {
    int& assigned = map.musChannel[midiChannel];
    if (assigned == Unassigned) assigned = midiChannel == MidiPercussionChannel ? PercussionChannel : map.nextMelodic++;
    return static_cast<uint8_t>(assigned);
}

void emit(Translation& out, ChannelMap& map, const ChannelMessage& message, musicformats::EventType type,
          std::initializer_list<uint8_t> data) {
    MusEvent event{message.tick, type, musChannelFor(map, message.status & 0x0F), 0, {0, 0}};
    for (uint8_t byte : data) event.data[event.dataLength++] = byte;
    out.events.push_back(event);
}

void translateNoteOn(Translation& out, ChannelMap& map, const ChannelMessage& message) {
    if (message.data2 == 0) {
        emit(out, map, message, musicformats::ReleaseNote, {message.data1});
        return;
    }
    int& lastVolume = map.lastVolume[musChannelFor(map, message.status & 0x0F)];
    if (lastVolume == message.data2) {
        emit(out, map, message, musicformats::PlayNote, {message.data1});
        return;
    }
    lastVolume = message.data2;
    emit(out, map, message, musicformats::PlayNote, {static_cast<uint8_t>(message.data1 | 0x80), message.data2});
}

void translateController(Translation& out, ChannelMap& map, const ChannelMessage& message) {
    int controller = indexOf(MusControllerSources, message.data1);
    if (controller >= 0) {
        emit(out, map, message, musicformats::Controller,
             {static_cast<uint8_t>(FirstMappedController + controller), message.data2});
        return;
    }
    int systemEvent = indexOf(MusSystemEventSources, message.data1);
    if (systemEvent >= 0) {
        emit(out, map, message, musicformats::SystemEvent, {static_cast<uint8_t>(FirstSystemEvent + systemEvent)});
        return;
    }
    ++out.dropped.controllers[message.data1];
}

void translateMessage(Translation& out, ChannelMap& map, const ChannelMessage& message) {
    switch (message.status & 0xF0) {
        case 0x80: emit(out, map, message, musicformats::ReleaseNote, {message.data1}); break;
        case 0x90: translateNoteOn(out, map, message); break;
        case 0xA0: ++out.dropped.keyPressure; break;
        case 0xB0: translateController(out, map, message); break;
        case 0xC0: emit(out, map, message, musicformats::Controller, {0, message.data1}); break;
        case 0xD0: ++out.dropped.channelPressure; break;
        default: {
            unsigned bend = (static_cast<unsigned>(message.data2) << 7) | message.data1;
            emit(out, map, message, musicformats::PitchWheel, {static_cast<uint8_t>(bend >> 6)});
            break;
        }
    }
}

}  // namespace

Translation translateMessages(const std::vector<ChannelMessage>& messages) {
    Translation out{};
    ChannelMap map{};
    map.musChannel.fill(Unassigned);
    map.lastVolume.fill(Unassigned);
    for (const ChannelMessage& message : messages) translateMessage(out, map, message);
    return out;
}

uint32_t droppedTotal(const DroppedEvents& dropped) {
    uint32_t total = dropped.keyPressure + dropped.channelPressure;
    for (uint32_t count : dropped.controllers) total += count;
    return total;
}

}  // namespace mid2mus

// SPDX-License-Identifier: MIT
// MUS score writer: events in time order become the event groups of a body, written
// with the shared MUS writers of music_formats, whose head describes the file. What
// this writer decides:
//   primaryChannels  the melodic channels used (0 to 14 are taken in order)
//   instruments      the programs that notes play, then 100 + note for each
//                    percussion note 35 to 81 played, ascending
// The body starts at time 0, so a lead-in before the first event is carried by a
// centred pitch wheel (which changes nothing) on that event's channel. The score end
// closes the last group, or follows it after a delay when the tune ends later.
//
// A body that fits within its limit is written whole. Otherwise a group is written
// only while the ending that may follow it still fits: at the next group's time, a
// release for every note then sounding and the score end. The first group that
// does not fit is replaced by that ending.
#include "mus_writer.h"

#include <bitset>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include "music_formats.h"

namespace mid2mus {

namespace {

using musicformats::delaySize;

constexpr uint16_t PercussionInstrumentBase = 100;
constexpr uint8_t FirstPercussionNote = 35;
constexpr uint8_t LastPercussionNote = 81;
constexpr uint8_t CentredPitchWheel = 128;
constexpr uint8_t ProgramController = 0;
constexpr size_t ReleaseSize = 2;
constexpr size_t ScoreEndSize = 1;

using SoundingNotes = std::bitset<MusChannelCount * 128>;

struct BodyWriter {
    musicformats::ScoreBody score;
    bool groupOpen;
    uint32_t groupTick;
    SoundingNotes sounding;
    std::array<uint8_t, MusChannelCount> program;
    std::set<uint16_t> instruments;
    uint16_t melodicChannels;
};

size_t noteIndex(uint8_t channel, uint8_t note) { return channel * size_t{128} + (note & 0x7F); }

size_t eventSize(const MusEvent& event) { return 1 + size_t{event.dataLength}; }

void noteSounding(SoundingNotes& sounding, const MusEvent& event) {
    if (event.type == musicformats::PlayNote) sounding.set(noteIndex(event.channel, event.data[0]));
    if (event.type == musicformats::ReleaseNote) sounding.reset(noteIndex(event.channel, event.data[0]));
}

void noteInstrument(BodyWriter& writer, const MusEvent& event) {
    if (event.type == musicformats::Controller && event.data[0] == ProgramController)
        writer.program[event.channel] = event.data[1];
    if (event.type != musicformats::PlayNote) return;
    uint8_t note = event.data[0] & 0x7F;
    if (event.channel != PercussionChannel) writer.instruments.insert(writer.program[event.channel]);
    else if (note >= FirstPercussionNote && note <= LastPercussionNote)
        writer.instruments.insert(static_cast<uint16_t>(PercussionInstrumentBase + note));
}

void appendEvent(BodyWriter& writer, const MusEvent& event) {
    musicformats::addEvent(writer.score, event.type, event.channel, event.data.data(), event.dataLength);
    noteSounding(writer.sounding, event);
    noteInstrument(writer, event);
    if (event.channel != PercussionChannel && event.channel >= writer.melodicChannels)
        writer.melodicChannels = static_cast<uint16_t>(event.channel + 1);
}

// Ends the open group, if any, with the delay up to tick, and opens the next.
void startGroupAt(BodyWriter& writer, uint32_t tick) {
    if (writer.groupOpen) musicformats::endGroup(writer.score, tick - writer.groupTick);
    writer.groupOpen = true;
    writer.groupTick = tick;
}

size_t delayBytesTo(const BodyWriter& writer, uint32_t tick) {
    return writer.groupOpen ? delaySize(tick - writer.groupTick) : 0;
}

void appendScoreEnd(BodyWriter& writer) {
    appendEvent(writer, MusEvent{writer.groupTick, musicformats::ScoreEnd, 0, 0, {0, 0}});
}

uint32_t releaseSoundingNotes(BodyWriter& writer, uint32_t tick) {
    uint32_t released = 0;
    for (size_t index = 0; index < writer.sounding.size(); ++index) {
        if (!writer.sounding.test(index)) continue;
        uint8_t channel = static_cast<uint8_t>(index / 128);
        uint8_t note = static_cast<uint8_t>(index % 128);
        appendEvent(writer, MusEvent{tick, musicformats::ReleaseNote, channel, 1, {note, 0}});
        ++released;
    }
    return released;
}

// Bytes that ending the score after the group at tick would take: the cut at the
// next group's time (with a release for every note then sounding), or the score end.
size_t endingSize(const std::vector<MusEvent>& events, size_t next, uint32_t tick, uint32_t endTick,
                  size_t soundingAfter) {
    if (next < events.size()) return delaySize(events[next].tick - tick) + ReleaseSize * soundingAfter + ScoreEndSize;
    return (endTick > tick ? delaySize(endTick - tick) : 0) + ScoreEndSize;
}

std::vector<MusEvent> withLeadIn(const std::vector<MusEvent>& events) {
    if (events.empty() || events.front().tick == 0) return events;
    std::vector<MusEvent> led;
    led.reserve(events.size() + 1);
    led.push_back(MusEvent{0, musicformats::PitchWheel, events.front().channel, 1, {CentredPitchWheel, 0}});
    led.insert(led.end(), events.begin(), events.end());
    return led;
}

Bytes scoreFile(const BodyWriter& writer) {
    const std::vector<uint16_t> instruments(writer.instruments.begin(), writer.instruments.end());
    return musicformats::musFile(writer.score.body, instruments, writer.melodicChannels);
}

// The group before reserved room for exactly this ending.
void cutScore(BodyWriter& writer, uint32_t tick, MusFile& result) {
    startGroupAt(writer, tick);
    result.notesReleasedAtCut = releaseSoundingNotes(writer, tick);
    appendScoreEnd(writer);
    result.cut = true;
    result.lengthTicks = tick;
}

void endScore(BodyWriter& writer, uint32_t endTick, MusFile& result) {
    if (!writer.groupOpen) {
        appendScoreEnd(writer);  // no event: nothing to wait for, the score lasts no time
        return;
    }
    if (endTick > writer.groupTick) startGroupAt(writer, endTick);
    appendScoreEnd(writer);
    result.lengthTicks = endTick;
}

// Writes group after group while each leaves room for the ending that may follow it.
void writeGroups(BodyWriter& writer, const std::vector<MusEvent>& events, uint32_t endTick, size_t bodyLimit,
                 MusFile& result) {
    size_t first = 0;
    while (first < events.size()) {
        uint32_t tick = events[first].tick;
        size_t next = first;
        size_t groupSize = 0;
        SoundingNotes soundingAfter = writer.sounding;
        for (; next < events.size() && events[next].tick == tick; ++next) {
            groupSize += eventSize(events[next]);
            noteSounding(soundingAfter, events[next]);
        }
        size_t needed = writer.score.body.size() + delayBytesTo(writer, tick) + groupSize +
                        endingSize(events, next, tick, endTick, soundingAfter.count());
        if (needed > bodyLimit) {
            cutScore(writer, tick, result);
            return;
        }
        startGroupAt(writer, tick);
        for (size_t i = first; i < next; ++i) appendEvent(writer, events[i]);
        first = next;
    }
    endScore(writer, endTick, result);
}

}  // namespace

MusFile writeMusScore(const std::vector<MusEvent>& input, uint32_t endTick, size_t bodyLimit) {
    std::vector<MusEvent> events = withLeadIn(input);
    BodyWriter writer{};
    MusFile result{};
    writeGroups(writer, events, endTick, std::numeric_limits<size_t>::max(), result);
    if (writer.score.body.size() > bodyLimit) {
        writer = BodyWriter{};
        result = MusFile{};
        writeGroups(writer, events, endTick, bodyLimit, result);
    }
    result.bytes = scoreFile(writer);
    result.bodyLength = static_cast<uint16_t>(writer.score.body.size());
    result.instrumentCount = static_cast<uint16_t>(writer.instruments.size());
    result.eventsWritten = writer.score.events;
    return result;
}

}  // namespace mid2mus

// SPDX-License-Identifier: MIT
// Conversion loop: plays the MUS score body into the register stream.
//
// MUS score body: a sequence of event groups, each one or more events followed by a
// delay; a ScoreEnd event ends the score and has no delay after it.
//   event byte: bit 7 last event of its group, bits 6-4 the MusEventType, bits 3-0 the
//   channel (15 is percussion). Data bytes by type:
//     ReleaseNote   note
//     PlayNote      note (bit 7 set: a volume byte follows), [volume]
//     PitchWheel    wheel value, 128 is centre
//     SystemEvent   one byte, ignored
//     Controller    controller number, value
//     MeasureEnd, ScoreEnd, ReservedEvent: none
//   delay: bytes of 7 bits each, most significant first, bit 7 set while more follow;
//   the count is in ticks of 1/128 s (intended: not 1/140 s).
// The body is never read past its scoreLength bytes: an event or a delay cut off by
// the end, or a body without ScoreEnd, ends the score there.
#include "conversion.h"

#include <cstdio>

#include "mus_score.h"
#include "register_stream.h"
#include "voices.h"

namespace tolvane {

int32_t currentTime = 0;
int32_t soundingNotes = 0;
int32_t groupPeak = 0;
int32_t playingPeak = 0;
bool truncated = false;

namespace {

constexpr int32_t TicksPerSecond = 128;
constexpr int32_t TicksPerMinute = 60 * TicksPerSecond;
constexpr uint32_t ImfUnitsPerSecond = 700;
constexpr uint32_t MaxImfDelay = 65535;

bool bodyHolds(int32_t position, int32_t count) {
    return position >= 0 && position + count <= static_cast<int32_t>(musScore.scoreLength);
}

uint8_t bodyByte(int32_t position) { return musScore.body[position]; }

int32_t playNote(int32_t channel, int32_t position) {
    if (!bodyHolds(position, 1)) return NoPosition;
    const uint8_t noteByte = bodyByte(position);
    const bool hasVolume = (noteByte & 0x80) != 0;
    if (hasVolume && !bodyHolds(position, 2)) return NoPosition;
    // Counted before noteOn, so notes that are dropped or find no voice count too.
    ++soundingNotes;
    if (soundingNotes > groupPeak) groupPeak = soundingNotes;
    if (hasVolume) {
        noteOn(channel, noteByte & 0x7F, bodyByte(position + 1));
        return position + 2;
    }
    noteOn(channel, noteByte, -1);
    return position + 1;
}

int32_t releaseNote(int32_t channel, int32_t position) {
    if (!bodyHolds(position, 1)) return NoPosition;
    --soundingNotes;
    noteOff(channel, bodyByte(position));
    return position + 1;
}

int32_t bendPitch(int32_t channel, int32_t position) {
    if (!bodyHolds(position, 1)) return NoPosition;
    pitchWheel(channel, bodyByte(position) - 128);
    return position + 1;
}

int32_t changeController(int32_t channel, int32_t position) {
    if (!bodyHolds(position, 2)) return NoPosition;
    controllerChange(channel, bodyByte(position), bodyByte(position + 1));
    return position + 2;
}

int32_t skipBytes(int32_t position, int32_t count) {
    return bodyHolds(position, count) ? position + count : NoPosition;
}

// Plays one event whose data start at position; returns the position after its data,
// or NoPosition at the score end.
int32_t playEvent(uint8_t eventByte, int32_t position) {
    const int32_t channel = eventByte & 0x0F;
    switch (static_cast<MusEventType>((eventByte >> 4) & 0x07)) {
        case ReleaseNote: return releaseNote(channel, position);
        case PlayNote: return playNote(channel, position);
        case PitchWheel: return bendPitch(channel, position);
        case SystemEvent: return skipBytes(position, 1);
        case Controller: return changeController(channel, position);
        case ScoreEnd: return NoPosition;
        case MeasureEnd:
        case ReservedEvent: break;
    }
    return position;
}

// Adds the group's delay to the most recent record, so that a group that wrote
// nothing does not erase the delay before it. Returns true at the size limit.
bool storeDelay(uint16_t delay) {
    if (streamLength() <= 0) return false;  // nothing recorded yet: the delay is lost
    const uint32_t sum = static_cast<uint32_t>(lastDelay()) + delay;
    setLastDelay(static_cast<uint16_t>(sum < MaxImfDelay ? sum : MaxImfDelay));
    return streamLength() >= SizeLimit;
}

void cutAtSizeLimit() {
    truncated = true;
    for (int32_t voice = 1; voice < voiceCount; ++voice) releaseVoice(voice, true);
}

void startConversion() {
    resetVoices();
    currentTime = 0;
    soundingNotes = 0;
    groupPeak = 0;
    playingPeak = 0;
    truncated = false;
}

void completeGroup(uint32_t ticks) {
    currentTime = static_cast<int32_t>(static_cast<uint32_t>(currentTime) + ticks);  // wraps as 32-bit
    if (groupPeak > playingPeak) playingPeak = groupPeak;
}

void printSummary() {
    std::printf("\nConversion done!\nOutput tune length: %02d:%02d %s\n", currentTime / TicksPerMinute,
                (currentTime / TicksPerSecond) % 60, truncated ? "[truncated]" : "");
    std::printf("Playing peak is %d\n\n", playingPeak);
}

}  // namespace

int32_t playEventGroup(int32_t position) {
    for (;;) {
        if (!bodyHolds(position, 1)) return NoPosition;  // the body ended without ScoreEnd
        const uint8_t eventByte = bodyByte(position);
        const int32_t next = playEvent(eventByte, position + 1);
        if (next == NoPosition || (eventByte & 0x80) != 0) return next;
        position = next;
    }
}

DelayRead readDelay(int32_t position) {
    uint32_t ticks = 0;
    for (;;) {
        if (!bodyHolds(position, 1)) return {ticks, NoPosition};
        const uint8_t byte = bodyByte(position++);
        ticks = ticks * 128u + (byte & 0x7Fu);  // unsigned: bits pushed above bit 31 are lost
        if ((byte & 0x80) == 0) return {ticks, position};
    }
}

uint16_t imfDelayFor(uint32_t ticks) {
    const uint64_t units = static_cast<uint64_t>(ticks) * ImfUnitsPerSecond / TicksPerSecond;
    return static_cast<uint16_t>(units < MaxImfDelay ? units : MaxImfDelay);
}

void convertScore() {
    startConversion();
    int32_t position = 0;
    for (;;) {
        groupPeak = soundingNotes;
        const int32_t delayPosition = playEventGroup(position);
        if (delayPosition == NoPosition) break;
        const DelayRead delay = readDelay(delayPosition);
        if (delay.next == NoPosition) break;  // a delay cut off by the end is not stored
        if (storeDelay(imfDelayFor(delay.ticks))) {
            cutAtSizeLimit();
            break;
        }
        completeGroup(delay.ticks);
        position = delay.next;
    }
    printSummary();
}

void resetConverter() {
    resetRegisterStream();
    for (ChannelState& channel : channelTable) channel = {};
    startConversion();
}

}  // namespace tolvane

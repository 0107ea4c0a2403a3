// SPDX-License-Identifier: MIT
// Standard MIDI file, as read here (all integers big-endian):
//
//   "MThd"  u32 length (at least 6)  u16 format  u16 trackCount  u16 division
//           (bytes beyond the first 6 of the header are skipped)
//   then chunks of "id" u32 length; the "MTrk" chunks are the tracks in order,
//   chunks of any other id are skipped.
//
// Format 0 holds one track, format 1 several tracks played together; format 2
// (independent sequences) is refused. division: bit 15 clear, ticks per quarter
// note, timed by the tempo events (default 500000 microseconds per quarter);
// bit 15 set, the high byte is minus the frames per second (24, 25, 29 for 29.97,
// 30) and the low byte the ticks per frame, and tempo events do not change time.
//
// A track is a sequence of events, each after a delta time in ticks. Numbers of
// variable length carry 7 bits a byte, most significant first, bit 7 set on every
// byte but the last; at most 4 bytes. Events:
//   0x80-0xEF  channel message: note off, note on, key pressure, controller and
//              pitch bend take 2 data bytes, program and channel pressure 1. A data
//              byte (bit 7 clear) in place of the status repeats the track's last
//              channel status (running status).
//   0xF0, 0xF7 SysEx: variable-length count, then that many bytes; skipped.
//   0xFF       meta: type byte, variable-length count, data. Tempo (0x51, 3 bytes:
//              microseconds per quarter note) and end of track (0x2F, which ends the
//              track; anything after it in the chunk is ignored) are used, the rest
//              skipped.
// Running status is kept across SysEx and meta events, as lenient readers do; a
// track without an end-of-track event ends where its chunk ends.
#include "midi_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace mid2mus {

namespace {

constexpr uint32_t DefaultTempo = 500000;  // microseconds per quarter note
constexpr size_t ChunkHeaderSize = 8;
constexpr size_t MinimumHeaderLength = 6;

enum class TrackEventKind : uint8_t { Channel, Tempo, EndOfTrack };

struct TrackEvent {
    uint64_t midiTick;
    TrackEventKind kind;
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
    uint32_t tempo;
};

// Reading position inside one track chunk of the file, numbered from 1.
struct Cursor {
    const Bytes& bytes;
    size_t pos;
    size_t end;
    int track;
};

// How long a MIDI tick lasts: numerator / denominator microseconds.
struct Timing {
    uint64_t numerator;
    uint64_t denominator;
    bool followsTempo;
};

// Exact time of a MIDI tick: microseconds + remainder / denominator.
struct Clock {
    uint64_t midiTick;
    uint64_t microseconds;
    uint64_t remainder;
};

std::string hexByte(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value));
    return text;
}

// track: 1 and up for the tracks, 0 for the header, -1 for the file as a whole.
[[noreturn]] void fail(int track, size_t at, const std::string& what) {
    std::string place = track > 0 ? "track " + std::to_string(track) : track == 0 ? "header" : "file";
    throw MidiError(place + ", byte " + std::to_string(at) + ": " + what);
}

uint8_t readByte(Cursor& cursor, const char* what) {
    if (cursor.pos >= cursor.end)
        fail(cursor.track, cursor.pos, std::string("the chunk ends in the middle of ") + what);
    return cursor.bytes[cursor.pos++];
}

uint32_t readVariableLength(Cursor& cursor, const char* what) {
    size_t start = cursor.pos;
    uint32_t value = 0;
    for (int count = 0; count < 4; ++count) {
        uint8_t byte = readByte(cursor, what);
        value = (value << 7) | (byte & 0x7Fu);
        if ((byte & 0x80) == 0) return value;
    }
    fail(cursor.track, start, std::string(what) + " is longer than 4 bytes");
}

uint8_t readDataByte(Cursor& cursor) {
    size_t at = cursor.pos;
    uint8_t byte = readByte(cursor, "a channel message");
    if (byte & 0x80) fail(cursor.track, at, "data byte expected, found the status byte " + hexByte(byte));
    return byte;
}

void skipBytes(Cursor& cursor, uint32_t count, const char* what) {
    if (count > cursor.end - cursor.pos)
        fail(cursor.track, cursor.pos,
             std::string(what) + " of " + std::to_string(count) + " bytes runs past the end of the track");
    cursor.pos += count;
}

uint32_t bigEndian(const Bytes& bytes, size_t at, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) value = (value << 8) | bytes[at + i];
    return value;
}

bool messageHasTwoDataBytes(uint8_t status) {
    uint8_t kind = status & 0xF0;
    return kind != 0xC0 && kind != 0xD0;
}

// Returns false once the end-of-track event has been read.
bool readMetaEvent(Cursor& cursor, uint64_t tick, std::vector<TrackEvent>& events, MidiSong& song) {
    size_t at = cursor.pos - 1;
    uint8_t type = readByte(cursor, "a meta event");
    uint32_t length = readVariableLength(cursor, "a meta event's length");
    size_t data = cursor.pos;
    skipBytes(cursor, length, "a meta event");
    if (type == 0x2F) {
        events.push_back({tick, TrackEventKind::EndOfTrack, 0, 0, 0, 0});
        return false;
    }
    if (type != 0x51) {
        ++song.metaSkipped;
        return true;
    }
    if (length != 3) fail(cursor.track, at, "tempo event of " + std::to_string(length) + " bytes, not 3");
    uint32_t tempo = bigEndian(cursor.bytes, data, 3);
    if (tempo == 0) fail(cursor.track, at, "tempo of 0 microseconds per quarter note");
    events.push_back({tick, TrackEventKind::Tempo, 0, 0, 0, tempo});
    return true;
}

void readChannelMessage(Cursor& cursor, uint8_t first, uint8_t& runningStatus, uint64_t tick,
                        std::vector<TrackEvent>& events) {
    uint8_t status = first;
    uint8_t data1 = 0;
    if (first & 0x80) {
        runningStatus = first;
        data1 = readDataByte(cursor);
    } else {
        if (runningStatus == 0)
            fail(cursor.track, cursor.pos - 1, "data byte " + hexByte(first) + " with no status byte before it");
        status = runningStatus;
        data1 = first;
    }
    uint8_t data2 = messageHasTwoDataBytes(status) ? readDataByte(cursor) : 0;
    events.push_back({tick, TrackEventKind::Channel, status, data1, data2, 0});
}

void readTrack(Cursor cursor, std::vector<TrackEvent>& events, MidiSong& song) {
    uint64_t tick = 0;
    uint8_t runningStatus = 0;
    while (cursor.pos < cursor.end) {
        tick += readVariableLength(cursor, "a delta time");
        size_t at = cursor.pos;
        uint8_t first = readByte(cursor, "an event");
        if (first == 0xFF) {
            if (!readMetaEvent(cursor, tick, events, song)) return;
        } else if (first == 0xF0 || first == 0xF7) {
            skipBytes(cursor, readVariableLength(cursor, "a SysEx length"), "a SysEx event");
            ++song.sysExSkipped;
        } else if (first > 0xF0) {
            fail(cursor.track, at, "status byte " + hexByte(first) + " is not allowed in a MIDI file");
        } else {
            readChannelMessage(cursor, first, runningStatus, tick, events);
        }
    }
    events.push_back({tick, TrackEventKind::EndOfTrack, 0, 0, 0, 0});
}

Timing timingFor(uint16_t division) {
    if ((division & 0x8000) == 0) {
        if (division == 0) fail(0, 12, "time division of 0 ticks per quarter note");
        return {DefaultTempo, division, true};
    }
    int framesPerSecond = -static_cast<int8_t>(division >> 8);
    uint64_t ticksPerFrame = division & 0xFF;
    if (framesPerSecond != 24 && framesPerSecond != 25 && framesPerSecond != 29 && framesPerSecond != 30)
        fail(0, 12, "SMPTE time division with " + std::to_string(framesPerSecond) + " frames per second");
    if (ticksPerFrame == 0) fail(0, 13, "SMPTE time division with 0 ticks per frame");
    // 29 stands for 29.97 frames per second: 1001 / 30000 s a frame.
    if (framesPerSecond == 29) return {100100, 3 * ticksPerFrame, false};
    return {1000000, static_cast<uint64_t>(framesPerSecond) * ticksPerFrame, false};
}

void advanceClock(Clock& clock, uint64_t midiTick, const Timing& timing) {
    uint64_t delta = midiTick - clock.midiTick;
    if (delta > (std::numeric_limits<uint64_t>::max() - timing.denominator) / timing.numerator)
        throw MidiError("the music lasts longer than 24 hours");
    uint64_t parts = delta * timing.numerator + clock.remainder;
    clock.microseconds += parts / timing.denominator;
    clock.remainder = parts % timing.denominator;
    clock.midiTick = midiTick;
    if (clock.microseconds > MaxMicroseconds) throw MidiError("the music lasts longer than 24 hours");
}

// The clock's exact time in score ticks (2 / 15625 of a microsecond), rounded to
// the nearest, halves up.
uint32_t scoreTickAt(const Clock& clock, const Timing& timing) {
    constexpr uint64_t MicrosecondsPerTwoTicks = 1000000 / (TicksPerSecond / 2);
    uint64_t twice = 2 * clock.microseconds;
    uint64_t whole = twice / MicrosecondsPerTwoTicks;
    uint64_t rest = (twice % MicrosecondsPerTwoTicks) * timing.denominator + 2 * clock.remainder;
    if (2 * rest >= MicrosecondsPerTwoTicks * timing.denominator) ++whole;
    return static_cast<uint32_t>(whole);
}

void mergeTracks(std::vector<TrackEvent>& events, uint16_t division, MidiSong& song) {
    std::stable_sort(events.begin(), events.end(),
                     [](const TrackEvent& a, const TrackEvent& b) { return a.midiTick < b.midiTick; });
    Timing timing = timingFor(division);
    Clock clock{0, 0, 0};
    for (const TrackEvent& event : events) {
        advanceClock(clock, event.midiTick, timing);
        if (event.kind == TrackEventKind::Tempo) {
            ++song.tempoChanges;
            if (timing.followsTempo) timing.numerator = event.tempo;
        } else if (event.kind == TrackEventKind::Channel) {
            song.messages.push_back({scoreTickAt(clock, timing), event.status, event.data1, event.data2});
        } else {
            song.endTick = scoreTickAt(clock, timing);
            song.lengthMicroseconds = clock.microseconds;
        }
    }
}

size_t readHeader(const Bytes& file, MidiSong& song) {
    if (file.size() < ChunkHeaderSize || std::memcmp(file.data(), "MThd", 4) != 0)
        throw MidiError("not a MIDI file: it does not begin with an \"MThd\" header");
    uint32_t length = bigEndian(file, 4, 4);
    if (length < MinimumHeaderLength) fail(0, 4, "the header holds " + std::to_string(length) + " bytes, fewer than 6");
    if (length > file.size() - ChunkHeaderSize) fail(0, file.size(), "the file ends inside its header");
    song.format = static_cast<uint16_t>(bigEndian(file, 8, 2));
    song.trackCount = static_cast<uint16_t>(bigEndian(file, 10, 2));
    song.division = static_cast<uint16_t>(bigEndian(file, 12, 2));
    if (song.format == 2) fail(0, 8, "format 2 (independent sequences) is not supported");
    if (song.format > 2) fail(0, 8, "unknown MIDI format " + std::to_string(song.format));
    if (song.trackCount == 0) fail(0, 10, "the header announces no tracks");
    if (song.format == 0 && song.trackCount != 1)
        fail(0, 10, "a format 0 file must hold 1 track, its header announces " + std::to_string(song.trackCount));
    return ChunkHeaderSize + length;
}

}  // namespace

MidiSong readMidi(const Bytes& file) {
    MidiSong song{};
    size_t pos = readHeader(file, song);
    timingFor(song.division);  // a bad division is reported before the tracks
    std::vector<TrackEvent> events;
    int tracksRead = 0;
    while (tracksRead < song.trackCount) {
        if (file.size() - pos < ChunkHeaderSize)
            throw MidiError("the file holds " + std::to_string(tracksRead) + " of the " +
                            std::to_string(song.trackCount) + " tracks its header announces");
        uint32_t length = bigEndian(file, pos + 4, 4);
        size_t body = pos + ChunkHeaderSize;
        bool isTrack = std::memcmp(file.data() + pos, "MTrk", 4) == 0;
        if (length > file.size() - body)
            fail(isTrack ? tracksRead + 1 : -1, pos,
                 "a chunk of " + std::to_string(length) + " bytes runs past the end of the file");
        if (isTrack) readTrack(Cursor{file, body, body + length, ++tracksRead}, events, song);
        pos = body + length;
    }
    mergeTracks(events, song.division, song);
    return song;
}

}  // namespace mid2mus

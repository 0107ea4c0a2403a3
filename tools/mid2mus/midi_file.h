// SPDX-License-Identifier: MIT
// Standard MIDI file reader: the tracks of a format 0 or 1 file merged into one
// list of channel messages, each timed through the tempo map in score ticks.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace mid2mus {

using Bytes = std::vector<uint8_t>;

// A file that cannot be read as MIDI; the message says what is wrong and where.
struct MidiError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Score ticks per second: the converter's time base (1/128 s, intended; not the
// 1/140 s that MUS players elsewhere use).
constexpr uint32_t TicksPerSecond = 128;

// Longest playing time accepted, so that every time and delay stays far inside
// 64-bit and 32-bit arithmetic.
constexpr uint64_t MaxMicroseconds = 24ull * 3600 * 1000000;

// One channel message (status 0x80 to 0xEF) of any track.
struct ChannelMessage {
    uint32_t tick;   // its exact time rounded to the nearest score tick
    uint8_t status;  // kind in the high nibble, MIDI channel in the low one
    uint8_t data1;
    uint8_t data2;  // 0 for the one-byte messages (program, channel pressure)
};

struct MidiSong {
    uint16_t format;
    uint16_t trackCount;
    uint16_t division;                     // the header's time division, as stored
    std::vector<ChannelMessage> messages;  // all tracks, in time order; ties keep track order
    uint32_t endTick;                      // end of the longest track, in score ticks
    uint64_t lengthMicroseconds;           // the same, rounded down to whole microseconds
    uint32_t tempoChanges;
    uint32_t sysExSkipped;
    uint32_t metaSkipped;  // meta events other than tempo and end of track
};

// Reads a whole MIDI file held in memory. Throws MidiError for a broken or
// unsupported file.
MidiSong readMidi(const Bytes& file);

}  // namespace mid2mus

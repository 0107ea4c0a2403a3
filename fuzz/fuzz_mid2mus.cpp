// SPDX-License-Identifier: MIT
// Fuzz target: mid2mus's MIDI reader, the translation to MUS events and the score
// writer, on an arbitrary MIDI file.
//
// Input: a 16-bit little-endian body limit (0 for the program's own, 65535), then the
// MIDI file, which is the rest of the input. Small limits reach the cut of a score
// that would not fit without needing a large file.
//
// Beyond the sanitizers' checks, a file that reads as MIDI must give a score that
// reads back: a header whose lengths and instrument list match the body, a body
// within its limit made of whole events of the known types and ending at its score
// end, and the event count, the length in ticks and the release of every sounding
// note at a cut as the writer reported them.
#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "fuzz_support.h"
#include "midi_file.h"
#include "mus_writer.h"
#include "translation.h"

namespace {

using mid2mus::Bytes;

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "fuzz_mid2mus: %s\n", what);
    std::abort();
}

void check(bool holds, const char* what) {
    if (!holds) finding(what);
}

uint16_t u16At(const Bytes& bytes, size_t at) { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); }

// What reading the body back found.
struct BodyReading {
    uint32_t events = 0;
    uint64_t ticks = 0;
    int highestMelodicChannel = -1;
    std::bitset<16 * 128> sounding;
    std::set<uint16_t> played;  // instruments as the header lists them
};

constexpr uint8_t PercussionChannel = 15;

uint8_t nextByte(const Bytes& body, size_t& at) {
    check(at < body.size(), "the body ends inside an event or a delay");
    return body[at++];
}

void readDelay(const Bytes& body, size_t& at, BodyReading& reading) {
    uint64_t ticks = 0;
    for (int count = 0;; ++count) {
        check(count < 5, "a delay of more than 5 bytes");
        const uint8_t byte = nextByte(body, at);
        ticks = ticks << 7 | (byte & 0x7F);
        if ((byte & 0x80) == 0) break;
    }
    reading.ticks += ticks;
}

void notePlayed(BodyReading& reading, const std::array<uint8_t, 16>& program, uint8_t channel, uint8_t note) {
    reading.sounding.set(channel * size_t{128} + note);
    if (channel != PercussionChannel) {
        reading.played.insert(program[channel]);
        reading.highestMelodicChannel = std::max<int>(reading.highestMelodicChannel, channel);
    } else if (note >= 35 && note <= 81) {
        reading.played.insert(static_cast<uint16_t>(100 + note));
    }
}

BodyReading readBody(const Bytes& body) {
    BodyReading reading;
    std::array<uint8_t, 16> program{};
    size_t at = 0;
    for (;;) {
        const uint8_t eventByte = nextByte(body, at);
        const uint8_t channel = eventByte & 0x0F;
        ++reading.events;
        switch ((eventByte >> 4) & 7) {
            case 0: reading.sounding.reset(channel * size_t{128} + (nextByte(body, at) & 0x7F)); break;
            case 1: {
                const uint8_t note = nextByte(body, at);
                if (note & 0x80) check(nextByte(body, at) < 128, "a volume above 127");
                notePlayed(reading, program, channel, note & 0x7F);
                break;
            }
            case 2: static_cast<void>(nextByte(body, at)); break;
            case 3: check(nextByte(body, at) >= 10, "a system event below 10"); break;
            case 4: {
                const uint8_t controller = nextByte(body, at);
                const uint8_t value = nextByte(body, at);
                check(controller <= 9, "a controller above 9");
                if (controller == 0) program[channel] = value;
                if (channel != PercussionChannel)
                    reading.highestMelodicChannel = std::max<int>(reading.highestMelodicChannel, channel);
                break;
            }
            case 6:
                check(at == body.size(), "bytes after the score end");
                check((eventByte & 0x80) == 0, "a delay after the score end");
                return reading;
            default: finding("an event of a type the writer never writes");
        }
        if (eventByte & 0x80) readDelay(body, at, reading);
    }
}

void checkScore(const mid2mus::MusFile& score, size_t bodyLimit) {
    const Bytes& file = score.bytes;
    check(file.size() >= 16 && file[0] == 'M' && file[1] == 'U' && file[2] == 'S' && file[3] == 0x1A, "no MUS header");
    const uint16_t bodyLength = u16At(file, 4);
    const uint16_t bodyStart = u16At(file, 6);
    const uint16_t instrumentCount = u16At(file, 12);
    check(bodyStart == 16 + 2 * size_t{instrumentCount}, "the body does not follow the instrument list");
    check(file.size() == size_t{bodyStart} + bodyLength, "the file is not header, list and body");
    check(bodyLength == score.bodyLength && instrumentCount == score.instrumentCount,
          "the header differs from the writer's report");
    check(bodyLength <= bodyLimit, "the body exceeds its limit");

    const BodyReading reading = readBody(Bytes(file.begin() + bodyStart, file.end()));
    check(reading.events == score.eventsWritten, "the event count differs from the report");
    check(reading.ticks == score.lengthTicks, "the delays do not add up to the reported length");
    if (score.cut) check(reading.sounding.none(), "a note still sounds after the cut");
    check(reading.highestMelodicChannel < u16At(file, 8), "a melodic channel beyond the primary channel count");

    std::set<uint16_t> listed;
    for (size_t i = 0; i < instrumentCount; ++i) {
        const uint16_t instrument = u16At(file, 16 + 2 * i);
        check(listed.empty() || instrument > *listed.rbegin(), "the instrument list is not ascending");
        listed.insert(instrument);
    }
    check(listed == reading.played, "the instrument list is not the instruments played");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::InputReader input{data, size};
    const uint16_t limit = fuzzsupport::takeU16(input);
    const size_t bodyLimit = limit == 0 ? mid2mus::MaxBodyLength : limit;
    const Bytes file(input.next, input.next + input.left);

    mid2mus::MidiSong song;
    try {
        song = mid2mus::readMidi(file);
    } catch (const mid2mus::MidiError&) {
        return 0;  // refused with a message, as the program does
    }
    const mid2mus::Translation translation = mid2mus::translateMessages(song.messages);
    checkScore(mid2mus::writeMusScore(translation.events, song.endTick, bodyLimit), bodyLimit);
    return 0;
}

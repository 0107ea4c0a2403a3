// SPDX-License-Identifier: MIT
// The game's playing of its chunks (the layouts are at the head of chunk_kinds.cpp):
// - music: each record (register, value, delay) is written, then the delay passes in
//   units of 1/700 s; at the end of the length word the game starts the chunk again
//   from its first record without resetting the chip;
// - AdLib sound, on voice 0 only: the instrument's ten operator bytes (modulator at
//   operator offset 0, carrier at 3) and 0xC0 = 0 whatever the connection byte says,
//   then one sample byte every 1/140 s: b gives 0xA0 = b and 0xB0 = key on with the
//   block, 0 gives 0xB0 = 0 (key off); at the end 0xB0 = 0;
// - PC speaker sound: one timer byte every 1/140 s, 0 silence.
// A length that runs past the chunk plays what the chunk holds.
// Before any of them the chip has its waveform select enabled (register 1 = 0x20), as
// the game's start-up leaves it.
#include "chunk_playing.h"

#include <algorithm>

namespace brennock {

namespace {

constexpr size_t AdLibInstrumentAt = 6;
constexpr uint8_t OperatorRegisters[] = {0x20, 0x40, 0x60, 0x80, 0xE0};  // the instrument's order
constexpr uint8_t CarrierOffset = 3;
constexpr uint8_t KeyOn = 0x20;

uint64_t sampleAt(uint64_t time, uint32_t chunkRate, uint32_t sampleRate) { return time * sampleRate / chunkRate; }

// The end of the records the game plays, within what the chunk holds: a length word
// that runs past the chunk, or does not end on a record, plays what is there.
size_t recordsEnd(const Bytes& chunk) {
    if (chunk.size() < 2) return 0;
    const size_t length = std::min<size_t>(u16At(chunk, 0), chunk.size() - 2);
    return 2 + length / 4 * 4;
}

uint64_t musicUnits(const Bytes& chunk) {
    uint64_t units = 0;
    for (size_t at = 2; at < recordsEnd(chunk); at += 4) units += u16At(chunk, at + 2);
    return units;
}

// A sound's samples, within what the chunk holds.
uint32_t soundTicks(ChunkKind kind, const Bytes& chunk) {
    const size_t header = kind == ChunkKind::AdLib ? AdLibSoundHeaderSize : PcSoundHeaderSize;
    if (chunk.size() < header) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(u32At(chunk, 0), chunk.size() - header));
}

uint64_t endSampleOf(ChunkKind kind, const Bytes& chunk, const Playing& playing) {
    if (kind == ChunkKind::Music)
        return sampleAt(musicUnits(chunk) * playing.loops, playing.musicRate, playing.sampleRate);
    return sampleAt(soundTicks(kind, chunk), SoundRate, playing.sampleRate);
}

uint64_t ringOutOf(ChunkKind kind, const Playing& playing) {
    return playing.ringOut && kind != ChunkKind::PcSpeaker ? playing.sampleRate : 0;
}

void performMusic(const Bytes& chunk, const Playing& playing, Performance& performance) {
    const size_t end = recordsEnd(chunk);
    uint64_t time = 0;
    for (uint32_t loop = 0; loop < playing.loops; ++loop) {
        for (size_t at = 2; at < end; at += 4) {
            performance.writes.push_back(
                {sampleAt(time, playing.musicRate, playing.sampleRate), chunk[at], chunk[at + 1]});
            time += u16At(chunk, at + 2);
        }
    }
}

void performAdLib(const Bytes& chunk, const Playing& playing, Performance& performance) {
    if (chunk.size() < AdLibSoundHeaderSize) return;
    const uint8_t* instrument = chunk.data() + AdLibInstrumentAt;
    for (size_t i = 0; i < sizeof OperatorRegisters; ++i) {
        performance.writes.push_back({0, OperatorRegisters[i], instrument[2 * i]});
        performance.writes.push_back(
            {0, static_cast<uint8_t>(OperatorRegisters[i] + CarrierOffset), instrument[2 * i + 1]});
    }
    performance.writes.push_back({0, 0xC0, 0});
    const uint32_t length = soundTicks(ChunkKind::AdLib, chunk);
    const uint8_t block = static_cast<uint8_t>(((chunk[AdLibSoundHeaderSize - 1] & 7) << 2) | KeyOn);
    for (uint32_t tick = 0; tick < length; ++tick) {
        const uint64_t sample = sampleAt(tick, SoundRate, playing.sampleRate);
        const uint8_t byte = chunk[AdLibSoundHeaderSize + tick];
        if (byte != 0) performance.writes.push_back({sample, 0xA0, byte});
        performance.writes.push_back({sample, 0xB0, byte != 0 ? block : uint8_t{0}});
    }
    performance.writes.push_back({sampleAt(length, SoundRate, playing.sampleRate), 0xB0, 0});
}

void performSpeaker(const Bytes& chunk, const Playing& playing, Performance& performance) {
    const uint32_t length = soundTicks(ChunkKind::PcSpeaker, chunk);
    for (uint32_t tick = 0; tick < length; ++tick)
        performance.tones.push_back({sampleAt(tick, SoundRate, playing.sampleRate), chunk[PcSoundHeaderSize + tick]});
    performance.tones.push_back({sampleAt(length, SoundRate, playing.sampleRate), 0});
}

}  // namespace

uint64_t performanceSamples(ChunkKind kind, const Bytes& chunk, const Playing& playing) {
    return endSampleOf(kind, chunk, playing) + ringOutOf(kind, playing);
}

Performance performChunk(ChunkKind kind, const Bytes& chunk, const Playing& playing) {
    Performance performance{};
    performance.endSample = endSampleOf(kind, chunk, playing);
    performance.samples = performance.endSample + ringOutOf(kind, playing);
    if (kind != ChunkKind::PcSpeaker) performance.writes.push_back({0, 0x01, 0x20});
    switch (kind) {
        case ChunkKind::Music: performMusic(chunk, playing, performance); break;
        case ChunkKind::AdLib: performAdLib(chunk, playing, performance); break;
        case ChunkKind::PcSpeaker: performSpeaker(chunk, playing, performance); break;
        default: break;
    }
    return performance;
}

}  // namespace brennock

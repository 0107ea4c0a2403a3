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

constexpr uint8_t OperatorRegisters[] = {0x20, 0x40, 0x60, 0x80, 0xE0};  // the instrument's order
constexpr uint8_t CarrierOffset = 3;
constexpr uint8_t KeyOn = 0x20;

uint64_t sampleAt(uint64_t time, uint32_t chunkRate, uint32_t sampleRate) { return time * sampleRate / chunkRate; }

uint64_t endSampleOf(const ChunkValue& chunk, const Playing& playing) {
    if (chunk.kind == ChunkKind::Music)
        return sampleAt(chunk.music.delayUnits * playing.loops, playing.musicRate, playing.sampleRate);
    return sampleAt(chunk.sound.samples.size, SoundRate, playing.sampleRate);
}

uint64_t ringOutOf(ChunkKind kind, const Playing& playing) {
    return playing.ringOut && kind != ChunkKind::PcSpeaker ? playing.sampleRate : 0;
}

void performMusic(const ChunkValue& chunk, const Playing& playing, Performance& performance) {
    const std::span<const uint8_t> records = chunk.part(chunk.music.records);
    uint64_t time = 0;
    for (uint32_t loop = 0; loop < playing.loops; ++loop) {
        for (size_t at = 0; at < records.size(); at += 4) {
            performance.writes.push_back(
                {sampleAt(time, playing.musicRate, playing.sampleRate), records[at], records[at + 1]});
            time += static_cast<uint16_t>(records[at + 2] | records[at + 3] << 8);
        }
    }
}

void performAdLib(const ChunkValue& chunk, const Playing& playing, Performance& performance) {
    if (chunk.content.size() < AdLibSoundHeaderSize) return;
    const uint8_t* instrument = chunk.sound.instrument;
    for (size_t i = 0; i < sizeof OperatorRegisters; ++i) {
        performance.writes.push_back({0, OperatorRegisters[i], instrument[2 * i]});
        performance.writes.push_back(
            {0, static_cast<uint8_t>(OperatorRegisters[i] + CarrierOffset), instrument[2 * i + 1]});
    }
    performance.writes.push_back({0, 0xC0, 0});
    const std::span<const uint8_t> samples = chunk.part(chunk.sound.samples);
    const uint8_t block = static_cast<uint8_t>(((chunk.sound.block & 7) << 2) | KeyOn);
    for (size_t tick = 0; tick < samples.size(); ++tick) {
        const uint64_t sample = sampleAt(tick, SoundRate, playing.sampleRate);
        const uint8_t byte = samples[tick];
        if (byte != 0) performance.writes.push_back({sample, 0xA0, byte});
        performance.writes.push_back({sample, 0xB0, byte != 0 ? block : uint8_t{0}});
    }
    performance.writes.push_back({sampleAt(samples.size(), SoundRate, playing.sampleRate), 0xB0, 0});
}

void performSpeaker(const ChunkValue& chunk, const Playing& playing, Performance& performance) {
    const std::span<const uint8_t> samples = chunk.part(chunk.sound.samples);
    for (size_t tick = 0; tick < samples.size(); ++tick)
        performance.tones.push_back({sampleAt(tick, SoundRate, playing.sampleRate), samples[tick]});
    performance.tones.push_back({sampleAt(samples.size(), SoundRate, playing.sampleRate), 0});
}

}  // namespace

uint64_t performanceSamples(const ChunkValue& chunk, const Playing& playing) {
    return endSampleOf(chunk, playing) + ringOutOf(chunk.kind, playing);
}

Performance performChunk(const ChunkValue& chunk, const Playing& playing) {
    Performance performance{};
    performance.endSample = endSampleOf(chunk, playing);
    performance.samples = performance.endSample + ringOutOf(chunk.kind, playing);
    if (chunk.kind != ChunkKind::PcSpeaker) performance.writes.push_back({0, 0x01, 0x20});
    switch (chunk.kind) {
        case ChunkKind::Music: performMusic(chunk, playing, performance); break;
        case ChunkKind::AdLib: performAdLib(chunk, playing, performance); break;
        case ChunkKind::PcSpeaker: performSpeaker(chunk, playing, performance); break;
        default: break;
    }
    return performance;
}

uint64_t performanceSamples(ChunkKind kind, const Bytes& chunk, const Playing& playing) {
    return performanceSamples(chunkAs(kind, chunk), playing);
}

Performance performChunk(ChunkKind kind, const Bytes& chunk, const Playing& playing) {
    return performChunk(chunkAs(kind, chunk), playing);
}

}  // namespace brennock

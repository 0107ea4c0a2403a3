// SPDX-License-Identifier: MIT
// The game's playing of its chunks (the layouts are at the head of chunk_kinds.cpp):
// - music: each record (register, value, delay) is written, then the delay passes in
//   units of 1/700 s; at the end of the length word the game starts the chunk again
//   from its first record without resetting the chip;
// - AdLib sound, on voice 0 only: the instrument's ten operator bytes (modulator at
//   operator offset 0, carrier at 3) and 0xC0 = 0 whatever the connection byte says,
//   then one sample byte every 1/140 s: b gives 0xA0 = b and 0xB0 = key on with the
//   block, 0 gives 0xB0 = 0 (key off); the game ends the sound in the tick of its
//   last byte, writing 0xB0 = 0 right after that byte's key on, so only the last
//   note's release is heard;
// - PC speaker sound: one timer byte every 1/140 s, 0 silence; the game stops the
//   speaker in the tick of the last byte, which is therefore never heard.
// A length that runs past the chunk plays what the chunk holds.
// Before any of them the chip has its waveform select enabled (register 1 = 0x20), as
// the game's start-up leaves it.
#include "chunk_playing.h"

#include <algorithm>

#include "speaker_wave.h"

namespace brennock {

namespace {

constexpr uint8_t OperatorRegisters[] = {0x20, 0x40, 0x60, 0x80, 0xE0};  // the instrument's order
constexpr uint8_t CarrierOffset = 3;
constexpr uint8_t KeyOn = 0x20;

// In 128 bits: a long tune's units times the loops, the sample rate and a fraction's
// seconds pass 64 bits; the rate's least value keeps the result within them.
__extension__ typedef unsigned __int128 Wide;

uint64_t sampleAt(uint64_t time, const UnitRate& rate, uint32_t sampleRate) {
    return static_cast<uint64_t>(static_cast<Wide>(time) * sampleRate * rate.seconds / rate.units);
}

// The tick of a sound's last byte, where the game ends it.
uint64_t lastTickOf(size_t bytes) { return bytes == 0 ? 0 : bytes - 1; }

uint64_t endSampleOf(const ChunkValue& chunk, const Playing& playing) {
    if (chunk.kind == ChunkKind::Music)
        return sampleAt(chunk.music.delayUnits * playing.loops, playing.musicRate, playing.sampleRate);
    return sampleAt(lastTickOf(chunk.sound.samples.size), SoundRate, playing.sampleRate);
}

// The chip's voices ring on after the end; the speaker stops at once, and what follows
// it is the settling of the band-limited wave's last step.
uint64_t afterEndOf(ChunkKind kind, const Playing& playing) {
    if (kind == ChunkKind::PcSpeaker) return SpeakerStepReach;
    if (!playing.ringOut) return 0;
    return uint64_t{playing.ringOutMilliseconds} * playing.sampleRate / 1000;
}

constexpr uint8_t RhythmRegister = 0xBD;
// The percussion key bits of 0xBD and the voice each sounds on: bass drum 6, snare
// and hi-hat 7, tom-tom and cymbal 8.
constexpr struct {
    uint8_t bits;
    int voice;
} PercussionVoices[] = {{0x10, 6}, {0x09, 7}, {0x06, 8}};

// A muted voice keeps its pitch and instrument writes; only its key bits are cleared,
// so it is never keyed on and the other voices sound as they would with it.
void muteVoices(std::vector<ChipWrite>& writes, uint16_t muted) {
    if (muted == 0) return;
    for (ChipWrite& write : writes) {
        if (write.reg >= 0xB0 && write.reg <= 0xB8 && (muted >> (write.reg - 0xB0) & 1) != 0)
            write.value = static_cast<uint8_t>(write.value & ~KeyOn);
        if (write.reg == RhythmRegister)
            for (const auto& percussion : PercussionVoices)
                if ((muted >> percussion.voice & 1) != 0)
                    write.value = static_cast<uint8_t>(write.value & ~percussion.bits);
    }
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
    if (!samples.empty())
        performance.writes.push_back({sampleAt(lastTickOf(samples.size()), SoundRate, playing.sampleRate), 0xB0, 0});
}

void performSpeaker(const ChunkValue& chunk, const Playing& playing, Performance& performance) {
    const std::span<const uint8_t> samples = chunk.part(chunk.sound.samples);
    for (size_t tick = 0; tick < lastTickOf(samples.size()); ++tick)
        performance.tones.push_back({sampleAt(tick, SoundRate, playing.sampleRate), samples[tick]});
    performance.tones.push_back({sampleAt(lastTickOf(samples.size()), SoundRate, playing.sampleRate), 0});
}

}  // namespace

uint64_t performanceSamples(const ChunkValue& chunk, const Playing& playing) {
    return endSampleOf(chunk, playing) + afterEndOf(chunk.kind, playing);
}

Performance performChunk(const ChunkValue& chunk, const Playing& playing) {
    Performance performance{};
    performance.sampleRate = playing.sampleRate;
    performance.endSample = endSampleOf(chunk, playing);
    performance.samples = performance.endSample + afterEndOf(chunk.kind, playing);
    if (chunk.kind != ChunkKind::PcSpeaker) performance.writes.push_back({0, 0x01, 0x20});
    switch (chunk.kind) {
        case ChunkKind::Music: performMusic(chunk, playing, performance); break;
        case ChunkKind::AdLib: performAdLib(chunk, playing, performance); break;
        case ChunkKind::PcSpeaker: performSpeaker(chunk, playing, performance); break;
        default: break;
    }
    muteVoices(performance.writes, playing.mutedVoices);
    return performance;
}

uint64_t performanceSamples(ChunkKind kind, const Bytes& chunk, const Playing& playing) {
    return performanceSamples(chunkAs(kind, chunk), playing);
}

Performance performChunk(ChunkKind kind, const Bytes& chunk, const Playing& playing) {
    return performChunk(chunkAs(kind, chunk), playing);
}

}  // namespace brennock

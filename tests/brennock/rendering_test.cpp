// SPDX-License-Identifier: MIT
// The render in process: a recording stand-in for the OPL emulator checks that every
// register write lands at its own sample (music at 700 Hz over loops, an AdLib sound
// as the game plays it on voice 0), the PC speaker's tone has the period of its timer
// divisor, and each of AdPlug's emulators sounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "byte_fixtures.h"
#include "chunk_playing.h"
#include "opl_emulators.h"
#include "recording_chip.h"
#include "rendering.h"
#include "sample_data.h"

namespace {

using brennock::Bytes;
using brennock::ChunkKind;
using brennocktest::musicChunk;
using brennocktest::Record;
using brennocktest::RecordedWrite;
using brennocktest::RecordingChip;

struct Rendered {
    std::vector<RecordedWrite> writes;
    uint64_t samples;  // what reached the sink
};

Rendered renderThroughStandIn(ChunkKind kind, const Bytes& chunk, const brennock::Playing& playing) {
    RecordingChip chip;
    Rendered rendered{{}, 0};
    brennock::renderChipWrites(brennock::performChunk(kind, chunk, playing), chip,
                               [&](const int16_t*, size_t count) { rendered.samples += count; });
    EXPECT_EQ(chip.generated, rendered.samples);
    rendered.writes = chip.writes;
    return rendered;
}

const std::vector<Record> Tune = {{0x20, 0x01, 0}, {0xA1, 0x98, 0}, {0xB1, 0x31, 350},  {0xB1, 0x11, 1},
                                  {0xA2, 0x44, 0}, {0xB2, 0x2A, 7}, {0xB2, 0x0A, 3001}, {0xBD, 0x00, 65535}};

// The write of each record lands after floor(t x rate / 700) samples, t being the
// sum of the delays before it, over every loop without a reset between; the output
// ends a second after the last loop.
TEST(RenderChipWrites, EveryMusicWriteLandsAtItsSampleOverTheLoops) {
    for (const uint32_t sampleRate : {49716u, 44100u, 8000u}) {
        for (const uint32_t loops : {1u, 3u}) {
            const brennock::Playing playing{700, loops, sampleRate, true};
            const Rendered rendered = renderThroughStandIn(ChunkKind::Music, musicChunk(Tune, "TAG"), playing);
            std::vector<RecordedWrite> expected = {{0, 0x01, 0x20}};  // the waveform select, once
            uint64_t time = 0;
            for (uint32_t loop = 0; loop < loops; ++loop)
                for (const Record& record : Tune) {
                    expected.push_back({time * sampleRate / 700, record.reg, record.value});
                    time += record.delay;
                }
            EXPECT_EQ(rendered.writes, expected) << sampleRate << " Hz, " << loops << " loops";
            EXPECT_EQ(rendered.samples, time * sampleRate / 700 + sampleRate);
        }
    }
}

TEST(RenderChipWrites, OtherMusicRatesAndNoRingOut) {
    const brennock::Playing playing{560, 1, 49716, false};
    const Rendered rendered = renderThroughStandIn(ChunkKind::Music, musicChunk(Tune), playing);
    ASSERT_EQ(rendered.writes.size(), Tune.size() + 1);
    EXPECT_EQ(rendered.writes[5].sample, 351 * 49716 / 560);  // after the waveform select and 3 records
    EXPECT_EQ(rendered.samples, uint64_t{350 + 1 + 7 + 3001 + 65535} * 49716 / 560);
}

// The game's playing of an AdLib sound, write for write: the ten operator bytes of
// voice 0 in the instrument's order, 0xC0 = 0 whatever the connection byte says, then
// each sample byte at its 1/140 s (key on with the block, or key off for 0), and a
// key off at the end.
TEST(RenderChipWrites, AnAdLibSoundAsTheGamePlaysIt) {
    const uint8_t instrument[16] = {0x21, 0x31, 0x4F, 0x00, 0xF2, 0xF1, 0x54, 0x56, 0x01, 0x02, 0x0E};
    const Bytes sound = sampledata::adLibSound(7, instrument, 4, {0x50, 0, 0x60}, {0});
    const Rendered rendered = renderThroughStandIn(ChunkKind::AdLib, sound, {700, 1, 49716, true});
    const std::vector<RecordedWrite> expected = {
        {0, 0x01, 0x20}, {0, 0x20, 0x21}, {0, 0x23, 0x31},   {0, 0x40, 0x4F},   {0, 0x43, 0x00},   {0, 0x60, 0xF2},
        {0, 0x63, 0xF1}, {0, 0x80, 0x54}, {0, 0x83, 0x56},   {0, 0xE0, 0x01},   {0, 0xE3, 0x02},   {0, 0xC0, 0x00},
        {0, 0xA0, 0x50}, {0, 0xB0, 0x30}, {355, 0xB0, 0x00}, {710, 0xA0, 0x60}, {710, 0xB0, 0x30}, {1065, 0xB0, 0x00},
    };
    EXPECT_EQ(rendered.writes, expected);
    EXPECT_EQ(rendered.samples, 1065u + 49716u);
}

// Rising edges of the speaker's wave, and the mean period between them.
double meanPeriod(const std::vector<int16_t>& samples, size_t from, size_t to, size_t& edges) {
    std::vector<size_t> rising;
    for (size_t i = from + 1; i < to; ++i)
        if (samples[i - 1] < 0 && samples[i] > 0) rising.push_back(i);
    edges = rising.size();
    if (rising.size() < 2) return 0;
    return static_cast<double>(rising.back() - rising.front()) / static_cast<double>(rising.size() - 1);
}

// A byte s sounds at 1193182 / (60 s) Hz for its 1/140 s; 0 is silence; the sound
// ends after its samples, without a ring-out.
TEST(RenderSpeaker, TheToneHasThePeriodOfItsTimerDivisor) {
    const uint32_t sampleRate = 49716;
    // Filled in place, not grown by insert, which GCC 12's -O3 takes for a read out of
    // bounds (-Warray-bounds).
    Bytes samples(50, 0);                       // silence from tick 20 to 29
    std::fill_n(samples.begin(), 20, 7);        // 2841 Hz for 20 ticks
    std::fill_n(samples.begin() + 30, 20, 40);  // 497 Hz
    const Bytes sound = sampledata::pcSpeakerSound(1, samples, {});
    const brennock::Performance performance =
        brennock::performChunk(ChunkKind::PcSpeaker, sound, {700, 1, sampleRate, true});
    std::vector<int16_t> wave;
    brennock::renderSpeaker(performance, sampleRate,
                            [&](const int16_t* block, size_t count) { wave.insert(wave.end(), block, block + count); });
    ASSERT_EQ(wave.size(), uint64_t{50} * sampleRate / 140);
    const size_t tick = sampleRate / 140;
    size_t edges = 0;
    EXPECT_NEAR(meanPeriod(wave, 0, 20 * tick, edges), sampleRate / (1193182.0 / 420), 0.05);
    EXPECT_GT(edges, 100u);
    EXPECT_NEAR(meanPeriod(wave, 30 * tick + 2, wave.size(), edges), sampleRate / (1193182.0 / 2400), 0.1);
    EXPECT_GT(edges, 10u);
    for (size_t i = 20 * tick + 2; i < 30 * tick - 2; ++i) ASSERT_EQ(wave[i], 0) << "sample " << i;
    for (int16_t level : wave) ASSERT_TRUE(level == 0 || std::abs(level) == brennock::SpeakerLevel);
}

// Each emulator that --emulator names plays a held note; an unknown name is refused.
TEST(Emulators, EachSoundsANoteAndAnUnknownNameIsRefused) {
    const std::vector<Record> note = {{0x20, 0x01, 0}, {0x23, 0x01, 0},   {0x40, 0x10, 0}, {0x43, 0x00, 0},
                                      {0x60, 0xF0, 0}, {0x63, 0xF0, 0},   {0x80, 0x77, 0}, {0x83, 0x77, 0},
                                      {0xA0, 0x98, 0}, {0xB0, 0x31, 350}, {0xB0, 0x11, 0}};
    for (const char* name : {"nuked", "dosbox", "mame", "ken"}) {
        auto chip = brennock::makeEmulator(name, 49716);
        int peak = 0;
        uint64_t count = 0;
        brennock::renderChipWrites(brennock::performChunk(ChunkKind::Music, musicChunk(note), {700, 1, 49716, true}),
                                   *chip, [&](const int16_t* block, size_t size) {
                                       for (size_t i = 0; i < size; ++i) peak = std::max(peak, std::abs(int{block[i]}));
                                       count += size;
                                   });
        EXPECT_EQ(count, 350u * 49716 / 700 + 49716) << name;
        EXPECT_GT(peak, 1000) << name << " is silent";
    }
    EXPECT_THROW(brennock::makeEmulator("opl4", 49716), std::runtime_error);
}

}  // namespace

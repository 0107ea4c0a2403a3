// SPDX-License-Identifier: MIT
// The render in process: a recording stand-in for the OPL emulator checks that every
// register write lands at its own sample (music at its rate over loops, an AdLib sound
// as the game plays and ends it on voice 0, muted voices never keyed on), a sounding
// stand-in that the ring-out lasts until it fades, bounded and faded out; the PC
// speaker's tone has the period of its timer divisor and, band-limited, no aliases;
// each of AdPlug's emulators sounds, and the speaker at the level of one full voice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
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

// The write of each record lands after floor(t x rate / music rate) samples, t being
// the sum of the delays before it, over every loop without a reset between, whole
// rates and fractions alike; the silent stand-in has faded at the end at once.
TEST(RenderChipWrites, EveryMusicWriteLandsAtItsSampleOverTheLoops) {
    struct Case {
        brennock::UnitRate rate;
        uint32_t sampleRate;
        uint32_t loops;
    };
    const Case cases[] = {
        {700, 49716, 1},          {700, 44100, 3}, {700, 8000, 1}, {560, 49716, 1}, {{1193182, 1702}, 49716, 3},
        {{70105, 100}, 192000, 2}};
    for (const Case& c : cases) {
        brennock::Playing playing{c.rate, c.loops, c.sampleRate};
        const Rendered rendered = renderThroughStandIn(ChunkKind::Music, musicChunk(Tune, "TAG"), playing);
        std::vector<RecordedWrite> expected = {{0, 0x01, 0x20}};  // the waveform select, once
        uint64_t time = 0;
        for (uint32_t loop = 0; loop < c.loops; ++loop)
            for (const Record& record : Tune) {
                expected.push_back({time * c.sampleRate * c.rate.seconds / c.rate.units, record.reg, record.value});
                time += record.delay;
            }
        EXPECT_EQ(rendered.writes, expected) << c.rate.units << "/" << c.rate.seconds << " Hz, " << c.sampleRate;
        EXPECT_EQ(rendered.samples, time * c.sampleRate * c.rate.seconds / c.rate.units);
    }
    EXPECT_EQ(brennock::DosMusicRate, (brennock::UnitRate{1193182, 1702}));
}

// The game's playing of an AdLib sound, write for write: the ten operator bytes of
// voice 0 in the instrument's order, 0xC0 = 0 whatever the connection byte says, then
// each sample byte at its 1/140 s (key on with the block, or key off for 0); the last
// byte is keyed on and at once off in its own tick, where the sound ends.
TEST(RenderChipWrites, AnAdLibSoundAsTheGamePlaysAndEndsIt) {
    const uint8_t instrument[16] = {0x21, 0x31, 0x4F, 0x00, 0xF2, 0xF1, 0x54, 0x56, 0x01, 0x02, 0x0E};
    const std::vector<RecordedWrite> setUp = {{0, 0x01, 0x20}, {0, 0x20, 0x21}, {0, 0x23, 0x31}, {0, 0x40, 0x4F},
                                              {0, 0x43, 0x00}, {0, 0x60, 0xF2}, {0, 0x63, 0xF1}, {0, 0x80, 0x54},
                                              {0, 0x83, 0x56}, {0, 0xE0, 0x01}, {0, 0xE3, 0x02}, {0, 0xC0, 0x00}};
    struct Case {
        Bytes bytes;
        std::vector<RecordedWrite> played;
        uint64_t end;  // the sample of the last byte's tick
    };
    const Case cases[] = {
        {{0x50, 0, 0x60},
         {{0, 0xA0, 0x50}, {0, 0xB0, 0x30}, {355, 0xB0, 0x00}, {710, 0xA0, 0x60}, {710, 0xB0, 0x30}, {710, 0xB0, 0x00}},
         710},
        {{0x50, 0x50, 0},
         {{0, 0xA0, 0x50}, {0, 0xB0, 0x30}, {355, 0xA0, 0x50}, {355, 0xB0, 0x30}, {710, 0xB0, 0x00}, {710, 0xB0, 0x00}},
         710},
        {{0x77}, {{0, 0xA0, 0x77}, {0, 0xB0, 0x30}, {0, 0xB0, 0x00}}, 0},
        {{}, {}, 0},
    };
    for (const Case& c : cases) {
        const Bytes sound = sampledata::adLibSound(7, instrument, 4, c.bytes, {0});
        const Rendered rendered = renderThroughStandIn(ChunkKind::AdLib, sound, {700, 1, 49716});
        std::vector<RecordedWrite> expected = setUp;
        expected.insert(expected.end(), c.played.begin(), c.played.end());
        EXPECT_EQ(rendered.writes, expected) << c.bytes.size() << " bytes";
        // The silent stand-in has faded from the start: the output lasts the quiet span.
        EXPECT_EQ(rendered.samples, std::max<uint64_t>(c.end, 49716 / 20));
    }
}

// A muted voice is never keyed on (its key bit cleared, its pitch kept), its
// percussion neither; the others play as they would.
TEST(RenderChipWrites, AMutedVoiceIsNeverKeyedOn) {
    const std::vector<Record> tune = {{0xA1, 0x98, 0}, {0xB1, 0x31, 10}, {0xB2, 0x2A, 10}, {0xBD, 0x3F, 10}};
    struct Case {
        uint16_t muted;
        uint8_t b1, b2, bd;
    };
    const Case cases[] = {
        {0, 0x31, 0x2A, 0x3F},
        {1u << 1, 0x11, 0x2A, 0x3F},
        {1u << 6, 0x31, 0x2A, 0x2F},                                    // the bass drum
        {1u << 7, 0x31, 0x2A, 0x36},                                    // the snare and hi-hat
        {1u << 8, 0x31, 0x2A, 0x39},                                    // the tom-tom and cymbal
        {static_cast<uint16_t>(0x1FF & ~(1u << 2)), 0x11, 0x2A, 0x20},  // voice 2 alone
    };
    for (const Case& c : cases) {
        brennock::Playing playing{700, 1, 49716};
        playing.mutedVoices = c.muted;
        const Rendered rendered = renderThroughStandIn(ChunkKind::Music, musicChunk(tune), playing);
        const std::vector<RecordedWrite> expected = {
            {0, 0x01, 0x20}, {0, 0xA1, 0x98}, {0, 0xB1, c.b1}, {710, 0xB2, c.b2}, {1420, 0xBD, c.bd}};
        EXPECT_EQ(rendered.writes, expected) << "muted " << c.muted;
    }
}

// A stand-in that sounds a square of 1000 while a voice is keyed on and for release
// samples after the last key off.
class SoundingChip : public brennock::OplChip {
public:
    explicit SoundingChip(uint64_t release) : release_(release) {}
    void write(uint8_t reg, uint8_t value) override {
        if (reg >= 0xB0 && reg <= 0xB8) keys_[reg - 0xB0] = (value & 0x20) != 0;
    }
    void generate(int16_t* samples, size_t count) override {
        for (size_t i = 0; i < count; ++i, ++at_) {
            bool on = false;
            for (bool key : keys_) on = on || key;
            if (on) lastOn_ = at_ + 1;
            samples[i] = on || at_ < lastOn_ + release_ ? static_cast<int16_t>(at_ % 100 < 50 ? 1000 : -1000) : 0;
        }
    }

private:
    uint64_t release_;
    bool keys_[9] = {};
    uint64_t at_ = 0;
    uint64_t lastOn_ = 0;
};

// The ring-out lasts until every voice has faded (50 ms within -72 dBFS), at most its
// bound; a note still sounding at the bound is faded out to 0 over the last 10 ms.
TEST(RenderChipWrites, TheRingOutLastsUntilTheVoicesFadeAndEndsWithoutAClick) {
    const uint32_t rate = 49716;
    const uint64_t quiet = rate / 20, fade = rate / 100;
    const uint64_t end = 700 * uint64_t{rate} / 700;  // the tune's 700 units
    struct Case {
        bool keyOff;  // at the end of the tune
        uint64_t release;
        uint32_t ringOutMilliseconds;
        uint64_t samples;
        bool fades;
    };
    const Case cases[] = {
        {true, 0, 5000, end + quiet, false},              // nothing rings: the quiet span alone
        {true, 20000, 5000, end + 20000 + quiet, false},  // the release, then the quiet span
        {true, 20000, 300, end + rate * 3 / 10, true},    // a release longer than the bound
        {false, 0, 2000, end + 2 * rate, true},           // a note held on
        {false, 0, 0, end, true},                         // no ring-out: the tune's own end fades
    };
    for (const Case& c : cases) {
        std::vector<Record> tune = {{0xA3, 0x98, 0}, {0xB3, 0x31, 700}};
        if (c.keyOff) tune.push_back({0xB3, 0x11, 0});
        brennock::Playing playing{700, 1, rate};
        playing.ringOut = c.ringOutMilliseconds > 0;
        playing.ringOutMilliseconds = c.ringOutMilliseconds;
        SoundingChip chip(c.release);
        std::vector<int16_t> wave;
        const uint64_t given =
            brennock::renderChipWrites(brennock::performChunk(ChunkKind::Music, musicChunk(tune), playing), chip,
                                       [&](const int16_t* block, size_t count) {
                                           wave.insert(wave.end(), block, block + count);
                                       });
        EXPECT_EQ(given, wave.size());
        ASSERT_EQ(wave.size(), c.samples) << c.release << " samples of release, " << c.ringOutMilliseconds << " ms";
        if (c.fades) {
            EXPECT_EQ(wave.back(), 0);
            for (size_t i = wave.size() - fade; i < wave.size(); ++i)
                ASSERT_LE(std::abs(wave[i]), std::abs(wave[i - 100]) + 1) << "sample " << i << " rises in the fade";
            EXPECT_GT(std::abs(wave[wave.size() - fade - 1]), 990);
        }
    }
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

std::vector<int16_t> speakerWave(const Bytes& bytes, brennock::SpeakerWave kind, uint32_t sampleRate) {
    const brennock::Performance performance =
        brennock::performChunk(ChunkKind::PcSpeaker, sampledata::pcSpeakerSound(1, bytes, {}), {700, 1, sampleRate});
    std::vector<int16_t> wave;
    brennock::renderSpeaker(performance, kind,
                            [&](const int16_t* block, size_t count) { wave.insert(wave.end(), block, block + count); });
    return wave;
}

// A byte s sounds at 1193182 / (60 s) Hz for its 1/140 s; 0 is silence; the last
// byte is never heard, the game stopping the speaker in its tick; what follows is the
// band-limited step's settling, without a ring-out.
TEST(RenderSpeaker, TheToneHasThePeriodOfItsTimerDivisor) {
    const uint32_t sampleRate = 49716;
    // Filled in place, not grown by insert, which GCC 12's -O3 takes for a read out of
    // bounds (-Warray-bounds).
    Bytes samples(51, 0);                       // silence from tick 20 to 29
    std::fill_n(samples.begin(), 20, 7);        // 2841 Hz for 20 ticks
    std::fill_n(samples.begin() + 30, 21, 40);  // 497 Hz, and the last byte, never heard
    const size_t tick = sampleRate / 140;
    for (const auto kind : {brennock::SpeakerWave::Square, brennock::SpeakerWave::BandLimited}) {
        const std::vector<int16_t> wave = speakerWave(samples, kind, sampleRate);
        ASSERT_EQ(wave.size(), uint64_t{50} * sampleRate / 140 + brennock::SpeakerStepReach);
        size_t edges = 0;
        EXPECT_NEAR(meanPeriod(wave, 40, 20 * tick - 40, edges), sampleRate / (1193182.0 / 420), 0.05);
        EXPECT_GT(edges, 100u);
        EXPECT_NEAR(meanPeriod(wave, 30 * tick + 40, 50 * tick - 40, edges), sampleRate / (1193182.0 / 2400), 0.1);
        EXPECT_GT(edges, 10u);
        for (size_t i = 20 * tick + 40; i < 30 * tick - 40; ++i) ASSERT_EQ(wave[i], 0) << "sample " << i;
        for (size_t i = 50 * tick + brennock::SpeakerStepReach; i < wave.size(); ++i) ASSERT_EQ(wave[i], 0);
        if (kind == brennock::SpeakerWave::Square) {
            for (int16_t level : wave) ASSERT_TRUE(level == 0 || std::abs(level) == brennock::SpeakerLevel);
        }
    }
}

// An in-place radix-2 FFT, for the tests' own look at a wave's spectrum.
void fft(std::vector<std::complex<double>>& x) {
    const size_t n = x.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (size_t length = 2; length <= n; length <<= 1) {
        const std::complex<double> turn = std::polar(1.0, -2 * std::numbers::pi / static_cast<double>(length));
        for (size_t i = 0; i < n; i += length) {
            std::complex<double> w = 1;
            for (size_t k = 0; k < length / 2; ++k, w *= turn) {
                const std::complex<double> u = x[i + k], v = x[i + k + length / 2] * w;
                x[i + k] = u + v;
                x[i + k + length / 2] = u - v;
            }
        }
    }
}

// The energy of a steady tone of frequency f that lies off its odd harmonics below
// half the sample rate, in dB of the whole: the aliases. A 4-term Blackman-Harris
// window (side lobes at -92 dB) over 2^15 samples; each harmonic owns the bins within
// 6 of it.
double aliasDecibels(const std::vector<int16_t>& wave, size_t from, double f, uint32_t sampleRate) {
    const size_t n = 1 << 15;
    if (wave.size() < from + n) {
        ADD_FAILURE() << "a wave of " << wave.size() << " samples is too short to look at";
        return 0;
    }
    std::vector<std::complex<double>> x(n);
    for (size_t i = 0; i < n; ++i) {
        const double p = 2 * std::numbers::pi * static_cast<double>(i) / n;
        const double w = 0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2 * p) - 0.01168 * std::cos(3 * p);
        x[i] = w * wave[from + i];
    }
    fft(x);
    const double binHz = static_cast<double>(sampleRate) / n;
    std::vector<bool> harmonic(n / 2 + 1, false);
    for (double h = f; h < sampleRate / 2.0; h += 2 * f)
        for (long bin = std::lround(h / binHz) - 6; bin <= std::lround(h / binHz) + 6; ++bin)
            if (bin >= 0 && bin <= static_cast<long>(n / 2)) harmonic[static_cast<size_t>(bin)] = true;
    double off = 0, total = 0;
    for (size_t bin = 1; bin <= n / 2; ++bin) {
        const double energy = std::norm(x[bin]);
        total += energy;
        if (!harmonic[bin]) off += energy;
    }
    return 10 * std::log10(std::max(off, 1e-30) / total);
}

// The square sampled as it is folds its harmonics back as inharmonic tones; the
// band-limited wave keeps them below -60 dB for every byte at the chip's rate.
TEST(RenderSpeaker, TheBandLimitedWaveHasNoAliases) {
    const uint32_t sampleRate = 49716;
    double worstSquare = -1000, worstBandLimited = -1000, squareByte1 = 0;
    for (int byte = 1; byte <= 255; ++byte) {
        const Bytes samples(100, static_cast<uint8_t>(byte));  // 35 500 samples of one held tone
        const double f = 1193182.0 / (60.0 * byte);
        const double square =
            aliasDecibels(speakerWave(samples, brennock::SpeakerWave::Square, sampleRate), 1000, f, sampleRate);
        const double bandLimited =
            aliasDecibels(speakerWave(samples, brennock::SpeakerWave::BandLimited, sampleRate), 1000, f, sampleRate);
        if (byte == 1) squareByte1 = square;
        worstSquare = std::max(worstSquare, square);
        worstBandLimited = std::max(worstBandLimited, bandLimited);
        EXPECT_LT(bandLimited, -60) << "byte " << byte;
    }
    EXPECT_GT(squareByte1, -10);  // what the square wave did: byte 1 nearly all alias
    // Other rates, every seventh byte whose tone the low-pass keeps (below 0.4 of the
    // rate).
    for (const uint32_t rate : {8000u, 22050u, 192000u})
        for (int byte = 1; byte <= 255; byte += 7) {
            const double f = 1193182.0 / (60.0 * byte);
            if (f > 0.4 * rate) continue;
            const size_t ticks = 36000 * size_t{140} / rate + 2;  // for 1000 + 2^15 samples and more
            const std::vector<int16_t> wave =
                speakerWave(Bytes(ticks, static_cast<uint8_t>(byte)), brennock::SpeakerWave::BandLimited, rate);
            ASSERT_GT(wave.size(), 1000u + (1u << 15));
            EXPECT_LT(aliasDecibels(wave, 1000, f, rate), -60) << "byte " << byte << " at " << rate << " Hz";
        }
    RecordProperty("aliases_square_worst_dB", std::to_string(worstSquare));
    RecordProperty("aliases_band_limited_worst_dB", std::to_string(worstBandLimited));
    std::printf("aliases: square worst %.1f dB (byte 1 %.1f dB), band-limited worst %.1f dB\n", worstSquare,
                squareByte1, worstBandLimited);
}

double rmsOf(const std::vector<int16_t>& wave, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(wave[i]) * wave[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// One OPL voice at full volume (the carrier's level 0, the modulator silent), held.
const std::vector<Record> FullVoice = {{0x20, 0x01, 0}, {0x23, 0x01, 0}, {0x40, 0x3F, 0},   {0x43, 0x00, 0},
                                       {0x60, 0xF0, 0}, {0x63, 0xF0, 0}, {0x80, 0x00, 0},   {0x83, 0x00, 0},
                                       {0xC0, 0x00, 0}, {0xA0, 0x98, 0}, {0xB0, 0x31, 1400}};

// The PC speaker sounds at the level of one OPL voice at full volume, on every
// emulator at its gain: within 0.5 dB.
TEST(Emulators, ThePcSpeakerSoundsAtTheLevelOfOneFullVoice) {
    const std::vector<int16_t> speaker = speakerWave(Bytes(100, 40), brennock::SpeakerWave::BandLimited, 49716);
    const double speakerRms = rmsOf(speaker, 1000, 30000);
    for (const char* name : {"nuked", "dosbox", "mame", "ken"}) {
        auto chip = brennock::makeEmulator(name, 49716);
        brennock::Playing playing{700, 1, 49716};
        playing.ringOut = false;
        std::vector<int16_t> wave;
        brennock::renderChipWrites(brennock::performChunk(ChunkKind::Music, musicChunk(FullVoice), playing), *chip,
                                   [&](const int16_t* block, size_t count) {
                                       wave.insert(wave.end(), block, block + count);
                                   });
        const double decibels = 20 * std::log10(speakerRms / rmsOf(wave, 20000, 80000));
        EXPECT_LT(std::abs(decibels), 0.5) << name;
        std::printf("the speaker against one full voice of %s: %+.2f dB\n", name, decibels);
    }
}

// Each emulator that --emulator names plays a note, which fades within the ring-out's
// bound; an unknown name is refused.
TEST(Emulators, EachSoundsANoteAndAnUnknownNameIsRefused) {
    const std::vector<Record> note = {
        {0x20, 0x21, 0}, {0x23, 0x21, 0},  // sustained until the key off   {0x40, 0x10, 0}, {0x43, 0x00, 0},
        {0x60, 0xF0, 0}, {0x63, 0xF0, 0},   {0x80, 0x77, 0}, {0x83, 0x77, 0},
        {0xA0, 0x98, 0}, {0xB0, 0x31, 350}, {0xB0, 0x11, 0}};
    for (const char* name : {"nuked", "dosbox", "mame", "ken"}) {
        auto chip = brennock::makeEmulator(name, 49716);
        int peak = 0;
        uint64_t count = 0;
        brennock::renderChipWrites(brennock::performChunk(ChunkKind::Music, musicChunk(note), {700, 1, 49716}), *chip,
                                   [&](const int16_t* block, size_t size) {
                                       for (size_t i = 0; i < size; ++i) peak = std::max(peak, std::abs(int{block[i]}));
                                       count += size;
                                   });
        // The note rings out after its key off and fades within the bound.
        EXPECT_GT(count, 350u * 49716 / 700 + 49716 / 20) << name;
        EXPECT_LT(count, 350u * 49716 / 700 + 5 * 49716) << name;
        EXPECT_GT(peak, 1000) << name << " is silent";
    }
    EXPECT_THROW(brennock::makeEmulator("opl4", 49716), std::runtime_error);
}

}  // namespace

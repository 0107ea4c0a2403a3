// SPDX-License-Identifier: MIT
// brennock on freedoom's WADs (Debian package freedoom; skipped where it is not
// installed): wad takes every tune and the bank out of both, and a tune imported
// from them gives the pair that the three tools give by hand; every tune converted
// renders write for write at its samples and passes the checks, and one is heard
// and drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "brennock_runs.h"
#include "chunk_checks.h"
#include "chunk_playing.h"
#include "freedoom_music.h"
#include "picture_checks.h"
#include "program_runner.h"
#include "recording_chip.h"
#include "rendering.h"
#include "road.h"
#include "sample_data.h"

namespace {

using namespace brennocktest;
using testsupport::TempDir;

const char* const Wads[] = {"/usr/share/games/doom/freedoom1.wad", "/usr/share/games/doom/freedoom2.wad"};

std::string lowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Freedoom : public testing::Test {
protected:
    static void SetUpTestSuite() { music = new realdata::FreedoomMusic(realdata::loadFreedoomMusic()); }
    static void TearDownTestSuite() {
        delete music;
        music = nullptr;
    }
    void SetUp() override {
        if (!music->missing.empty()) GTEST_SKIP() << music->missing;
    }
    static realdata::FreedoomMusic* music;
};

realdata::FreedoomMusic* Freedoom::music = nullptr;

TEST_F(Freedoom, WadTakesEveryTuneAndTheBankOutOfBothWads) {
    TempDir dir;
    size_t tunes = 0;
    for (size_t wad = 0; wad < 2; ++wad) {
        const std::string out = "wad" + std::to_string(wad + 1);
        BrennockRun run = runBrennock({"wad", Wads[wad], "--bank", out + ".op2", "--music", out}, dir.path);
        ASSERT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(testsupport::readFile(dir.file(out + ".op2")), music->banks[wad]);
        size_t inWad = 0;
        for (const realdata::Tune& tune : music->tunes) {
            if (tune.bank != wad) continue;
            ++inWad;
            EXPECT_EQ(testsupport::readFile(dir.file(out + "/" + lowerCase(tune.lump) + ".mid")), tune.midi)
                << tune.name;
        }
        EXPECT_EQ(testsupport::listDirectory(dir.file(out)).size(), inWad);
        EXPECT_TRUE(
            contains(run.output, std::to_string(inWad) + " tunes of " + Wads[wad] + " written to " + out + "\n"))
            << run.output;
        tunes += inWad;
    }
    EXPECT_EQ(tunes, 67u);
}

// d_runnin is cut at the size limit: the summary says by how much.
TEST_F(Freedoom, ImportOfATuneGivesThePairOfTheToolsByHand) {
    const realdata::Tune* runnin = nullptr;
    for (const realdata::Tune& tune : music->tunes)
        if (tune.name == "freedoom2/D_RUNNIN") runnin = &tune;
    ASSERT_NE(runnin, nullptr);

    TempDir dir;
    makeSamples(dir.path);
    testsupport::writeFile(dir.file("d_runnin.mid"), runnin->midi);
    BrennockRun import = runBrennock({"import", "d_runnin.mid", "SMP", "--chunk", "1", "--bank", Wads[1]}, dir.path);
    ASSERT_EQ(import.status, 0) << import.errors;

    TempDir hand;
    makeSamples(hand.path);
    testsupport::writeFile(hand.file("genmidi.op2"), music->banks[1]);
    testsupport::writeFile(hand.file("d_runnin.mid"), runnin->midi);
    ASSERT_EQ(testsupport::runProgram(MID2MUS_PATH, {"d_runnin.mid", "d_runnin.mus"}, hand.path).status, 0);
    testsupport::ProgramRun tolvane = testsupport::runProgram(TOLVANE_PATH, {"d_runnin.mus"}, hand.path);
    ASSERT_EQ(tolvane.status, 1);
    ASSERT_EQ(testsupport::runProgram(KESTRUM_PATH, {"SMP", "-r", "d_runnin.imf", "1"}, hand.path).status, 1);
    EXPECT_EQ(testsupport::readFile(dir.file("audiohed.SMP")), testsupport::readFile(hand.file("audiohed.SMP")));
    EXPECT_EQ(testsupport::readFile(dir.file("audiot.SMP")), testsupport::readFile(hand.file("audiot.SMP")));

    const size_t at = tolvane.output.find("Output tune length: ");
    ASSERT_NE(at, std::string::npos);
    const std::string kept = tolvane.output.substr(at + 20, 5);
    EXPECT_TRUE(
        contains(import.output, "Cut at the size limit: the chunk holds " + kept + " of the tune's 01:23; the last "))
        << import.output;

    BrennockRun list = runBrennock({"list", "SMP"}, dir.path);
    EXPECT_EQ(list.status, 0);
    const uint64_t chunkSize = testsupport::readFile(hand.file("d_runnin.imf")).size();
    EXPECT_TRUE(contains(list.output, "    1         12 " + std::string(8 - std::to_string(chunkSize).size(), ' ') +
                                          std::to_string(chunkSize) + "  music: length word "))
        << list.output;
    EXPECT_TRUE(contains(list.output, " at 700 Hz, tag \"_D_RUNNIN.IMF1Converted to IMF")) << list.output;
    EXPECT_TRUE(contains(list.output, "music:                      1 chunk")) << list.output;
}

// The place of the first tune in the game's pair of Wolfenstein 3-D.
std::vector<brennock::PairChunk> wolf3dChunks() {
    const sampledata::AudioPairBytes pair =
        sampledata::gameShapedPair(sampledata::Wolf3dSounds, sampledata::Wolf3dTunes);
    std::vector<int32_t> offsets;
    for (size_t at = 0; at + 4 <= pair.header.size(); at += 4)
        offsets.push_back(static_cast<int32_t>(brennock::u32At(pair.header, at)));
    return brennock::chunksOf(offsets, pair.data);
}

// Each write of the chunk's records lands after floor(t x 49716 / 700) samples, t the
// delays before it; the render ends a second after the last delay. No error finding;
// a cut tune, and only one, carries the note of its cut.
TEST_F(Freedoom, EveryTuneRendersWriteForWriteAndPassesTheChecks) {
    const std::vector<brennock::PairChunk> pair = wolf3dChunks();
    std::map<std::string, int> warnings;
    uint64_t writes = 0;
    for (const realdata::Tune& tune : music->tunes) {
        SCOPED_TRACE(tune.name);
        realdata::RoadRun road = realdata::runRoad(tune.lump, tune.midi, music->banks[tune.bank]);
        ASSERT_EQ(road.tolvaneStatus, 1) << road.tolvaneOutput;
        const realdata::TolvaneReport report = realdata::parseTolvaneReport(road.tolvaneOutput);
        const realdata::ImfChunk chunk = realdata::splitChunk(road.chunk, report.chunkLength);
        RecordingChip chip;
        uint64_t samples = 0;
        brennock::renderChipWrites(brennock::performChunk(brennock::ChunkKind::Music, road.chunk,
                                                          {700, 1, 49716, true}),
                                   chip, [&](const int16_t*, size_t count) { samples += count; });
        std::vector<RecordedWrite> expected = {{0, 0x01, 0x20}};
        uint64_t time = 0;
        for (size_t i = 0; i < chunk.lengthWord / 4u; ++i) {
            expected.push_back({time * 49716 / 700, chunk.records[i].reg, chunk.records[i].value});
            time += chunk.records[i].delay;
        }
        ASSERT_EQ(chip.writes, expected);
        // The silent stand-in has faded by the end: no ring-out.
        EXPECT_EQ(samples, std::max<uint64_t>(time * 49716 / 700, 49716 / 20));
        writes += expected.size() - 1;

        bool cutNoted = false;
        for (const brennock::Finding& finding : brennock::checkChunkAt(brennock::tellShape(pair), 261, road.chunk)) {
            EXPECT_NE(finding.severity, brennock::Severity::Error) << finding.message;
            cutNoted = cutNoted || finding.key == "cut_at_size_limit";
            if (finding.severity == brennock::Severity::Warning) ++warnings[finding.key];
        }
        EXPECT_EQ(cutNoted, report.truncated);
    }
    std::cout << music->tunes.size() << " tunes rendered through the stand-in, " << writes << " register writes;";
    for (const auto& [key, count] : warnings) std::cout << " " << key << ": " << count;
    std::cout << "\n";
}

// d_tense renders at one loudness on every emulator: the RMS of its playing time
// within 1 dB of Nuked OPL3's.
TEST_F(Freedoom, ATuneHasOneLoudnessOnEveryEmulator) {
    const realdata::Tune* tense = nullptr;
    for (const realdata::Tune& tune : music->tunes)
        if (tune.name == "freedoom2/D_TENSE") tense = &tune;
    ASSERT_NE(tense, nullptr);
    realdata::RoadRun road = realdata::runRoad("d_tense", tense->midi, music->banks[1]);
    ASSERT_EQ(road.tolvaneStatus, 1);
    TempDir dir;
    testsupport::writeFile(dir.file("d_tense.imf"), road.chunk);
    double nuked = 0;
    for (const std::string name : {"nuked", "dosbox", "mame", "ken"}) {
        BrennockRun render =
            runBrennock({"render", "d_tense.imf", name + ".wav", "--emulator", name, "--ring-out", "0"}, dir.path);
        ASSERT_EQ(render.status, 0) << render.errors;
        const Bytes wav = testsupport::readFile(dir.file(name + ".wav"));
        ASSERT_GT(wav.size(), 44u);
        double sum = 0;
        for (size_t at = 44; at + 1 < wav.size(); at += 2) {
            const auto sample = static_cast<int16_t>(wav[at] | (wav[at + 1] << 8));
            sum += static_cast<double>(sample) * sample;
        }
        const double rms = std::sqrt(sum / static_cast<double>((wav.size() - 44) / 2));
        if (nuked == 0) nuked = rms;
        const double decibels = 20 * std::log10(rms / nuked);
        std::cout << "d_tense on " << name << ": RMS " << rms << ", " << decibels << " dB\n";
        EXPECT_LT(std::abs(decibels), 1.0) << name;
    }
}

// d_runnin through the default emulator: a WAV of its exact length with sound in it,
// and its piano roll renders.
TEST_F(Freedoom, ATuneIsHeardAndDrawn) {
    const realdata::Tune* runnin = nullptr;
    for (const realdata::Tune& tune : music->tunes)
        if (tune.name == "freedoom2/D_RUNNIN") runnin = &tune;
    ASSERT_NE(runnin, nullptr);
    realdata::RoadRun road = realdata::runRoad("d_runnin", runnin->midi, music->banks[1]);
    ASSERT_EQ(road.tolvaneStatus, 1);
    TempDir dir;
    testsupport::writeFile(dir.file("d_runnin.imf"), road.chunk);
    BrennockRun render = runBrennock({"render", "d_runnin.imf"}, dir.path);
    ASSERT_EQ(render.status, 0) << render.errors;
    uint64_t units = 0;
    const size_t length = road.chunk[0] | (road.chunk[1] << 8);
    for (size_t at = 2; at < 2 + length; at += 4) units += road.chunk[at + 2] | (road.chunk[at + 3] << 8);
    const Bytes wav = testsupport::readFile(dir.file("d_runnin.wav"));
    // The tune and its ring-out, which lasts until the voices fade, at most 5 s.
    ASSERT_GE(wav.size(), 44 + 2 * (units * 49716 / 700));
    ASSERT_LE(wav.size(), 44 + 2 * (units * 49716 / 700 + 5 * 49716));
    uint64_t loud = 0;
    for (size_t at = 44; at + 1 < wav.size(); at += 2) {
        const int16_t sample = static_cast<int16_t>(wav[at] | (wav[at + 1] << 8));
        loud += sample > 1000 || sample < -1000 ? 1 : 0;
    }
    EXPECT_GT(loud, (wav.size() - 44) / 2 / 10) << "the tune is nearly silent";

    BrennockRun show = runBrennock({"show", "d_runnin.imf", "--svg", "d_runnin.svg"}, dir.path);
    ASSERT_EQ(show.status, 0) << show.errors;
    const RenderedPicture picture = renderPicture(dir.file("d_runnin.svg"), dir.file("d_runnin.png"));
    if (!picture.problem.empty()) GTEST_SKIP() << picture.problem;
    EXPECT_GT(picture.drawnShare, 0.05);
    EXPECT_GE(picture.colours, 9u);

    // tolvane programs a voice only with the bank's instruments: each change is one of them, by name.
    testsupport::writeFile(dir.file("genmidi.op2"), music->banks[1]);
    BrennockRun named = runBrennock({"show", "d_runnin.imf", "--svg", "named.svg", "--bank", "genmidi.op2"}, dir.path);
    ASSERT_EQ(named.status, 0) << named.errors;
    const Bytes bytes = testsupport::readFile(dir.file("named.svg"));
    const std::string svg(bytes.begin(), bytes.end());
    size_t changes = 0, unnamed = 0;
    for (size_t at = svg.find(": instrument change"); at != std::string::npos;
         at = svg.find(": instrument change", at + 1)) {
        ++changes;
        const std::string named = ": instrument change to ";
        unnamed += svg.compare(at, named.size(), named) == 0 ? 0 : 1;
    }
    EXPECT_GT(changes, 0u);
    EXPECT_EQ(unnamed, 0u) << "of " << changes;
}

}  // namespace

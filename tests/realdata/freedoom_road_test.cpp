// SPDX-License-Identifier: MIT
// Every freedoom tune on the whole road: MIDI -> mid2mus -> MUS -> tolvane with
// freedoom's own bank -> music chunk, and the chunks through kestrum's audio pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "freedoom_music.h"
#include "midi_fixtures.h"
#include "music_formats.h"
#include "program_runner.h"
#include "road.h"

namespace {

using namespace realdata;
using testsupport::TempDir;

constexpr uint32_t LengthWordCap = 0xFFFC;
constexpr uint32_t MicrosecondsPerTick = 1000000 / 128;  // 7812.5, rounded down
const std::string CreditStart = "Converted to IMF with Tamsk's TOLVANE [";

std::string upperCase(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string minutesAndSeconds(uint32_t ticks) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u", ticks / 7680, ticks / 128 % 60);
    return text;
}

// The tag after the stream: truncation mark, upper-cased file name, "1", credit.
void expectTag(const Bytes& tag, bool truncated, const std::string& chunkName) {
    std::string text(tag.begin(), tag.end());
    std::string name = upperCase(chunkName);
    ASSERT_GT(text.size(), 2 + name.size() + CreditStart.size());
    EXPECT_EQ(text[0], truncated ? '_' : '\0');
    EXPECT_EQ(text.substr(1, name.size()), name);
    EXPECT_EQ(text[1 + name.size()], '1');
    EXPECT_EQ(text.substr(2 + name.size(), CreditStart.size()), CreditStart);
    EXPECT_EQ(text.back(), ']');
}

ImfChunk expectWellFormedChunk(const RoadRun& run, const TolvaneReport& report) {
    EXPECT_EQ(report.chunkLength % 4, 0u);
    ImfChunk chunk = splitChunk(run.chunk, report.chunkLength);
    EXPECT_EQ(chunk.lengthWord, std::min(report.chunkLength, LengthWordCap));
    expectTag(chunk.tag, report.truncated, run.chunkName);
    return chunk;
}

// The score plays at the MIDI's own tempo: its length is the MIDI's, rounded to the
// nearest tick (the printed MIDI length is itself rounded down to milliseconds).
void expectLengthsAgree(const Mid2musReport& mus, const TolvaneReport& tolvane) {
    int64_t scoreMicroseconds = int64_t{mus.musTicks} * 1000000 / 128;
    EXPECT_LE(std::llabs(scoreMicroseconds - static_cast<int64_t>(mus.midiMicroseconds)),
              MicrosecondsPerTick / 2 + 1000)
        << "score " << mus.musTicks << " ticks, MIDI " << mus.midiLength;
    if (!tolvane.truncated) EXPECT_EQ(tolvane.tuneLength, minutesAndSeconds(mus.musTicks));
    else EXPECT_LE(tolvane.tuneLength, minutesAndSeconds(mus.musTicks));
}

struct Totals {
    size_t tunes = 0;
    uint64_t records = 0;
    size_t truncated = 0;
    uint64_t wholeMidiMicroseconds = 0;  // of the tunes that tolvane did not cut
    uint64_t wholeChunkDelayUnits = 0;   // their chunks' delays, in 1/700 s
    std::string longestName, longestMidi, longestTolvane;
    uint64_t longestMicroseconds = 0;
    std::map<std::string, uint64_t> dropped;
    uint64_t sysEx = 0, meta = 0;
};

void addToTotals(Totals& totals, const Tune& tune, const Mid2musReport& mus, const TolvaneReport& tolvane,
                 const ImfChunk& chunk) {
    ++totals.tunes;
    totals.records += chunk.records.size();
    totals.truncated += tolvane.truncated ? 1 : 0;
    if (!tolvane.truncated) {
        totals.wholeMidiMicroseconds += mus.midiMicroseconds;
        for (const ImfRecord& record : chunk.records) totals.wholeChunkDelayUnits += record.delay;
    }
    for (const auto& [kind, count] : mus.dropped) totals.dropped[kind] += count;
    totals.sysEx += mus.sysExSkipped;
    totals.meta += mus.metaSkipped;
    if (mus.midiMicroseconds <= totals.longestMicroseconds) return;
    totals.longestMicroseconds = mus.midiMicroseconds;
    totals.longestName = tune.name;
    totals.longestMidi = mus.midiLength;
    totals.longestTolvane = tolvane.tuneLength + (tolvane.truncated ? " [truncated]" : "");
}

void printTotals(const Totals& totals) {
    std::cout << "freedoom: " << totals.tunes << " tunes, " << totals.records << " register writes, "
              << totals.truncated << " cut by tolvane's size limit\n"
              << "longest: " << totals.longestName << ", MIDI " << totals.longestMidi << ", tolvane "
              << totals.longestTolvane << "\n"
              << "tunes not cut: MIDI " << totals.wholeMidiMicroseconds / 1000 << " ms in all, their chunks' delays "
              << totals.wholeChunkDelayUnits * 1000 / 700 << " ms\n"
              << "mid2mus dropped:";
    for (const auto& [kind, count] : totals.dropped) std::cout << " " << kind << ": " << count << ";";
    std::cout << " skipped " << totals.sysEx << " SysEx and " << totals.meta << " meta events\n";
}

TEST(FreedoomBank, IsAnOp2BankWithInstrumentNames) {
    FreedoomMusic music = loadFreedoomMusic();
    if (!music.missing.empty()) GTEST_SKIP() << music.missing;
    for (const Bytes& bank : music.banks) {
        EXPECT_EQ(bank.size(), 8u + 175 * 36 + 175 * 32);
        EXPECT_EQ(std::string(bank.begin(), bank.begin() + 8), "#OPL_II#");
    }
}

TEST(FreedoomTunes, EveryTuneGoesThroughMid2musAndTolvaneToAWellFormedChunk) {
    FreedoomMusic music = loadFreedoomMusic();
    if (!music.missing.empty()) GTEST_SKIP() << music.missing;
    ASSERT_FALSE(music.tunes.empty());
    Totals totals;
    for (const Tune& tune : music.tunes) {
        SCOPED_TRACE(tune.name);
        RoadRun run = runRoad(tune.lump, tune.midi, music.banks[tune.bank]);
        ASSERT_EQ(run.mid2musStatus, 0) << run.mid2musOutput;
        ASSERT_EQ(run.tolvaneStatus, 1) << run.tolvaneOutput;  // tolvane's success, intended
        Mid2musReport mus = parseMid2musReport(run.mid2musOutput);
        TolvaneReport tolvane = parseTolvaneReport(run.tolvaneOutput);
        ImfChunk chunk = expectWellFormedChunk(run, tolvane);
        EXPECT_FALSE(chunk.records.empty());
        expectLengthsAgree(mus, tolvane);
        addToTotals(totals, tune, mus, tolvane, chunk);
    }
    printTotals(totals);
}

// The header holds each chunk's offset, the data file the chunks end to end.
void expectPair(const TempDir& dir, const std::vector<Bytes>& chunks) {
    Bytes header, data;
    for (const Bytes& chunk : chunks) {
        testsupport::appendU32(header, static_cast<uint32_t>(data.size()));
        data.insert(data.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(testsupport::readFile(dir.file("audiohed.WL6")), header);
    EXPECT_TRUE(testsupport::readFile(dir.file("audiot.WL6")) == data) << "audiot.WL6 differs";
}

void runKestrum(const TempDir& dir, const std::vector<std::string>& args) {
    testsupport::ProgramRun run = testsupport::runProgram(KESTRUM_PATH, args, dir.path);
    ASSERT_EQ(run.status, 1) << run.output;  // kestrum's "the action ran", intended
}

std::string chunkFile(size_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "tune_%03zu.imf", index);
    return name;
}

TEST(FreedoomTunes, ChunksGoIntoAnAudioPairAndComeBackUnchanged) {
    FreedoomMusic music = loadFreedoomMusic();
    if (!music.missing.empty()) GTEST_SKIP() << music.missing;
    ASSERT_GT(music.tunes.size(), 10u);
    TempDir dir;
    std::vector<Bytes> chunks;
    for (const Tune& tune : music.tunes) {
        RoadRun run = runRoad(tune.lump, tune.midi, music.banks[tune.bank]);
        ASSERT_EQ(run.tolvaneStatus, 1) << tune.name;
        testsupport::writeFile(dir.file(chunkFile(chunks.size())), run.chunk);
        chunks.push_back(run.chunk);
    }
    // A pair of one chunk, the first tune's, to start from.
    testsupport::writeFile(dir.file("audiohed.WL6"), Bytes{0, 0, 0, 0});
    testsupport::writeFile(dir.file("audiot.WL6"), chunks[0]);
    std::vector<Bytes> expected = {chunks[0]};
    for (size_t i = 1; i < chunks.size(); ++i) {
        // Without a number the chunk goes before the last one; with 0, first.
        if (i % 2 == 1) {
            runKestrum(dir, {"WL6", "-i", chunkFile(i)});
            expected.insert(expected.end() - 1, chunks[i]);
        } else {
            runKestrum(dir, {"WL6", "-i", chunkFile(i), "0"});
            expected.insert(expected.begin(), chunks[i]);
        }
    }
    expectPair(dir, expected);
    runKestrum(dir, {"WL6", "-r", chunkFile(3), "5"});
    expected[5] = chunks[3];
    runKestrum(dir, {"WL6", "-d", "10"});
    expected.erase(expected.begin() + 10);
    expectPair(dir, expected);
    runKestrum(dir, {"WL6", "-e"});
    size_t extracted = 0;
    for (const std::string& name : testsupport::listDirectory(dir.path)) extracted += name.rfind("aud_", 0) == 0;
    EXPECT_EQ(extracted, expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "aud_%03zu.WL6", i);
        EXPECT_TRUE(testsupport::readFile(dir.file(name)) == expected[i]) << name << " differs";
    }
}

// Without a note the stream is empty: the length word is 0 and the tag follows it.
TEST(EmptyTune, ChunkHoldsTheLengthWordAndTheTagAlone) {
    using namespace midifixtures;
    const Bytes bank = musicformats::blankBank();
    Bytes midi = midiFile(0, 96, {concat({tempo(0, 400000), event(0, {0xFF, 0x03, 0x01, 'x'}), endOfTrack(96)})});
    RoadRun run = runRoad("empty", midi, bank);
    ASSERT_EQ(run.mid2musStatus, 0) << run.mid2musOutput;
    ASSERT_EQ(run.tolvaneStatus, 1) << run.tolvaneOutput;
    TolvaneReport report = parseTolvaneReport(run.tolvaneOutput);
    EXPECT_EQ(report.chunkLength, 0u);
    EXPECT_EQ(report.tuneLength, "00:00");
    ImfChunk chunk = splitChunk(run.chunk, 0);
    EXPECT_EQ(chunk.lengthWord, 0);
    EXPECT_TRUE(chunk.records.empty());
    expectTag(chunk.tag, false, "empty.imf");
}

}  // namespace

// SPDX-License-Identifier: MIT
// AdPlug's own IMF player replays our chunks: loaded through CAdPlug::factory with
// a recording OPL chip, it must perform exactly the register writes of the chunk,
// in order, at the times that the chunk's delays give.
//
// What AdPlug 2.3.3 does that the expectations allow for: it takes its timer rate
// from the file name, 700 Hz (Wolf3D's rate) for ".wlf" where ".imf" would give
// 560 Hz, so the chunk is loaded as a ".wlf" copy; on load it writes register 0x01
// <- 0x20 itself; it never waits the last record's delay; and a length word of 0
// makes it read the whole file as records, so a chunk with an empty stream cannot
// be replayed (the road test checks that one without AdPlug).
#include <adplug/adplug.h>
#include <adplug/opl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "freedoom_music.h"
#include "road.h"

namespace {

using namespace realdata;
using testsupport::TempDir;

struct TimedWrite {
    int reg;
    int value;
    uint64_t time;  // in 1/700 s from the start
};

bool operator==(const TimedWrite& a, const TimedWrite& b) {
    return a.reg == b.reg && a.value == b.value && a.time == b.time;
}

std::ostream& operator<<(std::ostream& out, const TimedWrite& write) {
    return out << "reg 0x" << std::hex << write.reg << " <- 0x" << write.value << std::dec << " at " << write.time;
}

// An OPL chip that only notes what it is told, and when.
class RecordingOpl : public Copl {
public:
    void write(int reg, int val) override { writes.push_back({reg, val, now}); }
    void init() override {}

    std::vector<TimedWrite> writes;
    uint64_t now = 0;
};

struct Replay {
    std::string type;
    float rate;
    std::vector<TimedWrite> writes;
};

// Plays the chunk through AdPlug until the song ends, advancing the clock by each
// refresh period that the player asks for.
Replay replayChunk(const Bytes& chunk, size_t recordCount) {
    TempDir dir;
    std::string path = dir.file("tune.wlf");
    testsupport::writeFile(path, chunk);
    RecordingOpl opl;
    std::unique_ptr<CPlayer> player(CAdPlug::factory(path, &opl));
    if (!player) throw std::runtime_error("AdPlug does not load " + path);
    Replay replay{player->gettype(), player->getrefresh(), {}};
    for (size_t updates = 0; player->update() && updates <= recordCount; ++updates)
        opl.now += static_cast<uint64_t>(std::lround(replay.rate / player->getrefresh()));
    replay.writes = std::move(opl.writes);
    return replay;
}

// AdPlug's own first write, then every record of the chunk at the sum of the
// delays before it.
std::vector<TimedWrite> expectedWrites(const std::vector<ImfRecord>& records) {
    std::vector<TimedWrite> writes = {{0x01, 0x20, 0}};
    uint64_t time = 0;
    for (const ImfRecord& record : records) {
        writes.push_back({record.reg, record.value, time});
        time += record.delay;
    }
    return writes;
}

// Reports the first difference only: one slip makes every later write differ too.
void expectSameWrites(const std::vector<TimedWrite>& actual, const std::vector<TimedWrite>& expected) {
    size_t common = std::min(actual.size(), expected.size());
    for (size_t i = 0; i < common; ++i) {
        if (actual[i] == expected[i]) continue;
        ADD_FAILURE() << "write " << i << ": AdPlug " << actual[i] << ", chunk " << expected[i];
        return;
    }
    EXPECT_EQ(actual.size(), expected.size()) << "writes performed by AdPlug";
}

ImfRecord record(uint8_t reg, uint8_t value, uint16_t delay) { return {reg, value, delay}; }

Bytes chunkOf(const std::vector<ImfRecord>& records) {
    Bytes chunk;
    testsupport::appendU16(chunk, static_cast<uint16_t>(4 * records.size()));
    for (const ImfRecord& r : records) {
        chunk.push_back(r.reg);
        chunk.push_back(r.value);
        testsupport::appendU16(chunk, r.delay);
    }
    for (char c : std::string("\0TUNE.IMF1Converted", 19)) chunk.push_back(static_cast<uint8_t>(c));
    return chunk;
}

// A hand-made chunk first, so that a fault of the harness shows apart from one of
// the converters: writes in runs of zero delays, and a last delay never waited.
TEST(AdPlugReplay, PerformsAHandMadeChunkAtItsDelays) {
    std::vector<ImfRecord> records = {record(0x20, 0x01, 0), record(0x40, 0x3F, 5),   record(0x60, 0xF0, 0),
                                      record(0xA0, 0x44, 0), record(0xB0, 0x32, 700), record(0xB0, 0x12, 9)};
    Replay replay = replayChunk(chunkOf(records), records.size());
    EXPECT_EQ(replay.type, "IMF File Format");
    EXPECT_EQ(replay.rate, 700.0f);
    std::vector<TimedWrite> expected = {{0x01, 0x20, 0}, {0x20, 0x01, 0}, {0x40, 0x3F, 0},  {0x60, 0xF0, 5},
                                        {0xA0, 0x44, 5}, {0xB0, 0x32, 5}, {0xB0, 0x12, 705}};
    EXPECT_EQ(replay.writes, expected);
}

TEST(AdPlugReplay, PerformsEveryFreedoomTuneExactlyAsConverted) {
    FreedoomMusic music = loadFreedoomMusic();
    if (!music.missing.empty()) GTEST_SKIP() << music.missing;
    ASSERT_FALSE(music.tunes.empty());
    uint64_t writes = 0;
    for (const Tune& tune : music.tunes) {
        SCOPED_TRACE(tune.name);
        RoadRun run = runRoad(tune.lump, tune.midi, music.banks[tune.bank]);
        ASSERT_EQ(run.tolvaneStatus, 1) << run.mid2musOutput << run.tolvaneOutput;
        ImfChunk chunk = splitChunk(run.chunk, parseTolvaneReport(run.tolvaneOutput).chunkLength);
        // AdPlug reads the records that the length word covers.
        std::vector<ImfRecord> playable(chunk.records.begin(), chunk.records.begin() + chunk.lengthWord / 4);
        ASSERT_FALSE(playable.empty());
        Replay replay = replayChunk(run.chunk, playable.size());
        EXPECT_EQ(replay.rate, 700.0f);
        expectSameWrites(replay.writes, expectedWrites(playable));
        writes += replay.writes.size() - 1;
    }
    std::cout << "AdPlug replayed " << music.tunes.size() << " tunes, " << writes << " register writes of ours\n";
}

}  // namespace

// SPDX-License-Identifier: MIT
// What import takes from a tune file by itself: its kind, the base name its files
// take, and the whole score's length (for what the size limit cut).
#include <gtest/gtest.h>

#include <string>

#include "sample_data.h"
#include "tune_files.h"

namespace {

using brennock::Bytes;
using namespace sampledata;
using namespace musicformats;

TEST(TuneFiles, BaseNameIsTheFileNameCutAtItsFirstDot) {
    const std::pair<const char*, const char*> cases[] = {
        {"song.mid", "song"},   {"music/song.mus", "song"}, {"song.v2.mid", "song"},
        {".song.mus", ".song"}, {"song", "song"},           {"a.b/c.d.e", "c"},
    };
    for (const auto& [path, base] : cases) EXPECT_EQ(brennock::tuneBaseName(path), base) << path;
}

TEST(TuneFiles, KindIsTheSignature) {
    EXPECT_EQ(brennock::tuneKind(Bytes{'M', 'T', 'h', 'd', 0}), brennock::TuneKind::Midi);
    EXPECT_EQ(brennock::tuneKind(musFile({}, {}, 1)), brennock::TuneKind::Mus);
    EXPECT_EQ(brennock::tuneKind(Bytes{'M', 'U', 'S', 0x1B}), brennock::TuneKind::Neither);
    EXPECT_EQ(brennock::tuneKind(Bytes{'M', 'T'}), brennock::TuneKind::Neither);
}

ScoreBody twoGroups() {
    ScoreBody score;
    addNote(score, 0, 60, 100);  // a note with its volume byte
    endGroup(score, 32);
    addEvent(score, Controller, 0, {3, 90});
    addRelease(score, 0, 60);
    endGroup(score, 200);  // two delay bytes
    return score;
}

TEST(TuneFiles, ScoreLengthIsItsWholeGroupsDelays) {
    ScoreBody ended = twoGroups();
    addEvent(ended, ScoreEnd, 0, {});
    addNote(ended, 0, 64);  // past the score end
    endGroup(ended, 1000);
    EXPECT_EQ(brennock::musScoreTicks(musFile(ended.body, {0}, 1)), 232u);

    ScoreBody endless = twoGroups();
    EXPECT_EQ(brennock::musScoreTicks(musFile(endless.body, {0}, 1)), 232u);

    // The last delay cut off by the body's end: that group does not count.
    ScoreBody cut = twoGroups();
    Bytes file = musFile(cut.body, {0}, 1);
    file[4] = static_cast<uint8_t>(cut.body.size() - 1);
    EXPECT_EQ(brennock::musScoreTicks(file), 32u);

    EXPECT_EQ(brennock::musScoreTicks(Bytes{'M', 'U', 'S', 0x1A}), 0u);
}

TEST(TuneFiles, Op2BankNeedsItsSignatureAndAll175Instruments) {
    Bytes bank = {'#', 'O', 'P', 'L', '_', 'I', 'I', '#'};
    bank.resize(8 + 175 * 36);
    EXPECT_EQ(brennock::op2BankProblem(bank), "");
    Bytes shortBank(bank.begin(), bank.end() - 1);
    EXPECT_NE(brennock::op2BankProblem(shortBank).find("6307 bytes"), std::string::npos);
    bank[1] = 'o';
    EXPECT_NE(brennock::op2BankProblem(bank).find("signature"), std::string::npos);
}

}  // namespace

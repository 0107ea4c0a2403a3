// SPDX-License-Identifier: MIT
// What import takes from a tune file by itself: its kind, the base name its files
// take, and the whole score's length (for what the size limit cut).
#include <gtest/gtest.h>

#include <algorithm>

#include <string>

#include "music_formats.h"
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

// An instrument's voice as tolvane programs it: 0x40 is the level or'd with the key
// scale, of which the picture keeps what the note's loudness leaves alone (all of an
// FM modulator's, the key scale of a carrier and of a modulator that is heard).
TEST(TuneFiles, Op2InstrumentsAreTheRegistersOfTheirVoicesByName) {
    std::vector<musicformats::InstrumentBytes> records(musicformats::BankRecordCount);
    records[0].voices[0] = {{{0x21, 0xF2, 0x54, 0x01, 0x40, 0x10}}, 0x0E, {{0x22, 0xF3, 0x55, 0x02, 0x80, 0x05}}, 0};
    records[1].voices[0] = {{{0x31, 0xF4, 0x56, 0x00, 0x40, 0x10}}, 0x31, {{0x32, 0xF5, 0x57, 0x00, 0x00, 0x05}}, 0};
    Bytes bank = musicformats::bankFile(records);
    bank.resize(bank.size() + 175 * 32);
    EXPECT_TRUE(brennock::op2Instruments(bank).empty()) << "a bank without names names nothing";
    const std::string names[2] = {"Acoustic Grand Piano", "Drawbar Organ"};
    for (size_t i = 0; i < 2; ++i)
        std::copy(names[i].begin(), names[i].end(), bank.begin() + static_cast<std::ptrdiff_t>(8 + 175 * 36 + i * 32));
    const std::vector<brennock::NamedInstrument> instruments = brennock::op2Instruments(bank);
    ASSERT_EQ(instruments.size(), 2u);  // the first voice of each, neither a double voice
    const brennock::InstrumentRegisters piano = {0x21, 0x50, 0xF2, 0x54, 0x01, 0x22, 0x80, 0xF3, 0x55, 0x02, 0x0E};
    const brennock::InstrumentRegisters organ = {0x31, 0x40, 0xF4, 0x56, 0x00, 0x32, 0x00, 0xF5, 0x57, 0x00, 0x01};
    EXPECT_EQ(instruments[0].name, names[0]);
    EXPECT_EQ(instruments[0].registers, piano);
    EXPECT_EQ(instruments[1].name, names[1]);
    EXPECT_EQ(instruments[1].registers, organ);  // additive, without the OPL3 output bits 0x30
}

}  // namespace

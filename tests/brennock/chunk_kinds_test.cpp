// SPDX-License-Identifier: MIT
// The kind that list gives each chunk, on fixtures built from the game's formats:
// each kind's form, the near misses that must not pass for it, and the ambiguities
// that the chunk's place in the marked sections settles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_fixtures.h"
#include "chunk_values.h"
#include "test_support.h"

namespace {

using brennock::Bytes;
using brennock::ChunkKind;
using brennock::PairChunk;

using brennocktest::operator+;
using testsupport::appendU16;
using testsupport::appendU32;

const std::string Marker = "!ID!";

// Length, priority, samples (length of them, unless given otherwise), tail.
Bytes pcSound(uint32_t length, uint32_t samples, const Bytes& tail = {}) {
    Bytes sound;
    appendU32(sound, length);
    appendU16(sound, 50);
    for (uint32_t i = 0; i < samples; ++i) sound.push_back(static_cast<uint8_t>(0x30 + i));
    return sound + tail;
}

// Length, priority, instrument (waveforms at 14 and 15), octave, samples, tail.
Bytes adLibSound(uint32_t length, uint8_t octave, uint8_t waveform, const Bytes& tail = {}) {
    Bytes sound;
    appendU32(sound, length);
    appendU16(sound, 40);
    const uint8_t instrument[16] = {0x21,     0x21, 0x00, 0x00, 0xF2, 0xF2, 0x54, 0x54,
                                    waveform, 0x00, 0x0E, 0,    0,    0,    0,    0};
    sound.insert(sound.end(), instrument, instrument + 16);
    sound.push_back(octave);
    for (uint32_t i = 0; i < length; ++i) sound.push_back(static_cast<uint8_t>(0x80 + i));
    return sound + tail;
}

struct Record {
    uint8_t reg, value;
    uint16_t delay;
};

Bytes music(const std::vector<Record>& records, const std::string& tag = "", int lengthWordChange = 0) {
    Bytes chunk;
    appendU16(chunk, static_cast<uint32_t>(static_cast<int>(records.size() * 4) + lengthWordChange));
    for (const Record& record : records) {
        chunk.push_back(record.reg);
        chunk.push_back(record.value);
        appendU16(chunk, record.delay);
    }
    return chunk + tag;
}

const std::vector<Record> Tune = {
    {0x20, 0x01, 0}, {0x40, 0x10, 0}, {0xA1, 0x98, 0}, {0xB1, 0x31, 350}, {0xB1, 0x11, 350}};
const std::string TolvaneTag = std::string("\0SONG.IMF1Converted", 19);

// Fits both a PC speaker sound (length 4, priority 0, 4 samples) and music (length
// word 4, one record writing register 0, a 4-byte tag).
const Bytes PcOrMusic = {4, 0, 0, 0, 0, 0, 0x20, 0x21, 0x22, 0x23};

PairChunk chunkOf(const Bytes& bytes) { return {0, static_cast<int64_t>(bytes.size()), true, bytes}; }

// A pair laid out as the game's: a PC speaker sound, an AdLib sound, a digitized-sound
// slot and a tune, each section closed by the marker, the end entry, and the chunk
// under test first in its section (or alone, in a pair without markers, for -1).
std::vector<PairChunk> pairWith(const Bytes& chunk, int section) {
    if (section < 0) return {chunkOf(chunk)};
    std::vector<Bytes> sections[5] = {{pcSound(3, 3) + Marker},
                                      {adLibSound(3, 4, 0) + Marker},
                                      {Bytes{} + Marker},
                                      {music(Tune, TolvaneTag) + Marker},
                                      {Bytes{}}};
    sections[section].insert(sections[section].begin(), chunk);
    std::vector<PairChunk> chunks;
    for (const std::vector<Bytes>& members : sections)
        for (const Bytes& member : members) chunks.push_back(chunkOf(member));
    return chunks;
}

// Each earlier section holds one chunk.
size_t indexIn(int section) { return section < 0 ? 0 : static_cast<size_t>(section); }

struct KindCase {
    const char* name;
    Bytes chunk;
    int section;  // -1: a pair without markers
    ChunkKind kind;
};

void PrintTo(const KindCase& kindCase, std::ostream* out) { *out << kindCase.name; }

class ChunkKindGuess : public testing::TestWithParam<KindCase> {};

std::vector<brennock::ChunkValue> valuesOf(const std::vector<PairChunk>& chunks) {
    return brennock::chunkValues(chunks, brennock::tellShape(chunks));
}

TEST_P(ChunkKindGuess, IsTheKindItsBytesAndPlaceGive) {
    const KindCase& kindCase = GetParam();
    std::vector<brennock::ChunkValue> values = valuesOf(pairWith(kindCase.chunk, kindCase.section));
    const brennock::ChunkValue& value = values[indexIn(kindCase.section)];
    EXPECT_EQ(brennock::kindName(value.kind), brennock::kindName(kindCase.kind));
    // After the music's marker a chunk lies in no section.
    EXPECT_EQ(value.section, kindCase.section > 3 ? -1 : kindCase.section);
}

const KindCase KindCases[] = {
    {"PcSpeakerSoundFillingItsChunk", pcSound(10, 10), -1, ChunkKind::PcSpeaker},
    {"PcSpeakerSoundWithItsTerminatingByte", pcSound(10, 10, {0}), -1, ChunkKind::PcSpeaker},
    {"PcSpeakerSoundOneSampleShort", pcSound(10, 9), -1, ChunkKind::Unknown},
    {"PcSpeakerSoundTwoBytesOver", pcSound(10, 10, {0, 0}), -1, ChunkKind::Unknown},
    // AdLib sounds of 9 samples, so that no near miss reads as music instead.
    {"AdLibSound", adLibSound(9, 4, 0), -1, ChunkKind::AdLib},
    {"AdLibSoundWithItsTerminatingByte", adLibSound(9, 4, 0, {0}), -1, ChunkKind::AdLib},
    {"AdLibSoundWithItsName", adLibSound(9, 4, 0, Bytes{0} + std::string("Blip\0", 5)), -1, ChunkKind::AdLib},
    // The game keeps the low three bits of the block: still a sound.
    {"AdLibSoundWithAnOctaveAbove7", adLibSound(9, 8, 0), -1, ChunkKind::AdLib},
    {"AdLibSoundWithAnOctaveAbove7InItsSection", adLibSound(9, 12, 0), 1, ChunkKind::AdLib},
    {"AdLibSoundWithAWaveformAbove7", adLibSound(9, 4, 8), -1, ChunkKind::Unknown},
    {"AdLibSoundWithANameNotEndingInANul", adLibSound(9, 4, 0, Bytes{0} + "Blip"), -1, ChunkKind::Unknown},
    {"MusicWithTolvanesTag", music(Tune, TolvaneTag), -1, ChunkKind::Music},
    {"MusicWithoutATag", music(Tune), -1, ChunkKind::Music},
    {"MusicStartingWithRegister0", music({{0, 0, 0}, {0x20, 1, 10}}), -1, ChunkKind::Music},
    {"MusicWhoseLengthWordPassesTheChunk", music(Tune, "", 4), -1, ChunkKind::Unknown},
    {"MusicWhoseLengthIsNotWholeRecords", music(Tune, "xy", 2), -1, ChunkKind::Unknown},
    {"MusicWithNoRegisterWrite", music({}, TolvaneTag), -1, ChunkKind::Unknown},
    {"MusicWritingARegisterAnOpl2Lacks", music({{0x20, 1, 0}, {0x36, 1, 0}}), -1, ChunkKind::Unknown},
    {"MusicWritingAnOperatorGap", music({{0x20, 1, 0}, {0x46, 1, 0}}), -1, ChunkKind::Unknown},
    {"Text", Bytes{} + "first chunk\n", -1, ChunkKind::Unknown},
    {"EmptyChunk", {}, -1, ChunkKind::Empty},
    // The sections decide between kinds that the bytes leave open.
    {"PcOrMusicWithoutMarkersIsPcSpeaker", PcOrMusic, -1, ChunkKind::PcSpeaker},
    {"PcOrMusicInThePcSpeakerSection", PcOrMusic, 0, ChunkKind::PcSpeaker},
    {"PcOrMusicInTheMusicSection", PcOrMusic, 3, ChunkKind::Music},
    {"MusicInThePcSpeakerSectionIsStillMusic", music(Tune, TolvaneTag), 0, ChunkKind::Music},
    {"PcSpeakerSoundInTheAdLibSection", pcSound(10, 10), 1, ChunkKind::PcSpeaker},
    {"EmptyChunkInTheDigitizedSection", {}, 2, ChunkKind::DigitizedSlot},
    {"AnythingInTheDigitizedSection", music(Tune), 2, ChunkKind::DigitizedSlot},
    {"EmptyChunkInTheMusicSection", {}, 3, ChunkKind::Empty},
    {"TextInTheMusicSection", Bytes{} + "first chunk\n", 3, ChunkKind::Unknown},
    {"MusicAfterTheLastMarker", music(Tune), 4, ChunkKind::Music},
};

INSTANTIATE_TEST_SUITE_P(Kinds, ChunkKindGuess, testing::ValuesIn(KindCases),
                         [](const testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST(ChunkSections, TheMarkerClosesEachSectionAndIsNoPartOfTheChunk) {
    std::vector<brennock::ChunkValue> guesses = valuesOf(pairWith(pcSound(5, 5), 0));
    ASSERT_EQ(guesses.size(), 6u);
    const ChunkKind kinds[] = {ChunkKind::PcSpeaker,     ChunkKind::PcSpeaker, ChunkKind::AdLib,
                               ChunkKind::DigitizedSlot, ChunkKind::Music,     ChunkKind::Empty};
    const int sections[] = {0, 0, 1, 2, 3, -1};
    const bool closes[] = {false, true, true, true, true, false};
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE("chunk " + std::to_string(i));
        EXPECT_EQ(brennock::kindName(guesses[i].kind), brennock::kindName(kinds[i]));
        EXPECT_EQ(guesses[i].section, sections[i]);
        EXPECT_EQ(guesses[i].closesSection, closes[i]);
    }
    EXPECT_EQ(guesses[1].sound.length, 3u);
    EXPECT_EQ(guesses[2].sound.block, 4u);
    EXPECT_EQ(guesses[2].sound.priority, 40u);
    EXPECT_EQ(guesses[2].bytesOf(guesses[2].sound.samples), (Bytes{0x80, 0x81, 0x82}));
    EXPECT_EQ(guesses[2].sound.instrument[0], 0x21u);
    const brennock::MusicFields& tune = guesses[4].music;
    EXPECT_EQ(tune.lengthWord, 20u);
    EXPECT_EQ(tune.writes, 5u);
    EXPECT_EQ(tune.delayUnits, 700u);
    const Bytes tag = guesses[4].bytesOf(tune.tag);
    EXPECT_EQ(std::string(tag.begin(), tag.end()), TolvaneTag);
}

TEST(ChunkSections, AChunkOutsideTheDataFileIsUnknown) {
    std::vector<PairChunk> chunks = brennock::chunksOf({0, 4, 2, 6, 100}, Bytes(10, 0));
    ASSERT_EQ(chunks.size(), 5u);
    const bool readable[] = {true, false, true, false, false};
    const int64_t sizes[] = {4, -2, 4, 94, -90};  // the last chunk runs to the end of the data
    std::vector<brennock::ChunkValue> guesses = valuesOf(chunks);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE("chunk " + std::to_string(i));
        EXPECT_EQ(chunks[i].readable, readable[i]);
        EXPECT_EQ(chunks[i].size, sizes[i]);
        EXPECT_EQ(chunks[i].bytes.size(), readable[i] ? 4u : 0u);
        if (!readable[i]) {
            EXPECT_EQ(guesses[i].kind, ChunkKind::Unknown);
        }
    }
}

}  // namespace

// SPDX-License-Identifier: MIT
// The checks of brennock check on a pair of the game's shape, each finding shown by a
// hand-made chunk put in the place the game reads it from, with its clean
// neighbours beside it; and the checks of the pair itself.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "byte_fixtures.h"
#include "chunk_checks.h"
#include "sample_data.h"

namespace {

using brennock::Bytes;
using brennock::Finding;
using brennock::PairChunk;
using brennock::Severity;
using brennocktest::musicChunk;
using brennocktest::operator+;
using brennocktest::Record;

std::vector<PairChunk> chunksOfPair(const sampledata::AudioPairBytes& pair) {
    std::vector<int32_t> offsets;
    for (size_t at = 0; at + 4 <= pair.header.size(); at += 4)
        offsets.push_back(static_cast<int32_t>(brennock::u32At(pair.header, at)));
    return brennock::chunksOf(offsets, pair.data);
}

std::vector<PairChunk> wolf3dPair() {
    return chunksOfPair(sampledata::gameShapedPair(sampledata::Wolf3dSounds, sampledata::Wolf3dTunes));
}

// A note on voice 1, keyed on and off.
const std::vector<Record> CleanTune = {
    {0x21, 0x01, 0}, {0xC1, 0x00, 0}, {0xA1, 0x98, 0}, {0xB1, 0x31, 70}, {0xB1, 0x11, 0}};

Bytes adLib(uint8_t modulatorSustain, uint8_t carrierSustain, uint8_t octave, const Bytes& samples, const Bytes& tail) {
    const uint8_t instrument[16] = {0x21, 0x21, 0, 0, 0xF2, 0xF2, modulatorSustain, carrierSustain};
    return sampledata::adLibSound(5, instrument, octave, samples, tail);
}

Bytes withLength(Bytes sound, uint32_t length) {
    sound[0] = static_cast<uint8_t>(length);
    sound[1] = static_cast<uint8_t>(length >> 8);
    sound[2] = static_cast<uint8_t>(length >> 16);
    sound[3] = static_cast<uint8_t>(length >> 24);
    return sound;
}

// The records of a tune file, as they start at its first byte.
Bytes withoutLengthWord(const Bytes& chunk) { return Bytes(chunk.begin() + 2, chunk.end()); }

struct Expected {
    Severity severity;
    std::string key;
    bool operator==(const Expected&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Expected& e) {
    return out << brennock::severityName(e.severity) << " " << e.key;
}

struct ChunkCase {
    const char* name;
    size_t chunk;  // 0-86 PC speaker, 87-173 AdLib, 174-260 digitized, 261-287 music
    Bytes bytes;
    std::vector<Expected> findings;
    std::string message;  // the first finding's, where it matters
};

void PrintTo(const ChunkCase& c, std::ostream* out) { *out << c.name; }

class ChunkChecks : public testing::TestWithParam<ChunkCase> {};

TEST_P(ChunkChecks, FindWhatTheGameWillGetWrong) {
    const ChunkCase& c = GetParam();
    const std::vector<Finding> findings = brennock::checkChunkAt(brennock::tellShape(wolf3dPair()), c.chunk, c.bytes);
    std::vector<Expected> found;
    for (const Finding& finding : findings) {
        EXPECT_EQ(finding.chunk, static_cast<int64_t>(c.chunk));
        found.push_back({finding.severity, finding.key});
    }
    EXPECT_EQ(found, c.findings);
    if (!c.message.empty() && !findings.empty()) {
        EXPECT_EQ(findings[0].message, c.message);
    }
}

const ChunkCase ChunkCases[] = {
    {"CleanTune", 262, musicChunk(CleanTune), {}, ""},
    {"CleanTuneWithItsMarker", 287, musicChunk(CleanTune, "!ID!"), {}, ""},
    {"TuneOnVoiceZero",
     262,
     musicChunk({{0xA0, 0x98, 0}, {0xB0, 0x31, 70}, {0xB0, 0x11, 0}}),
     {{Severity::Warning, "voice_zero"}},
     "it writes OPL voice 0's registers (3 writes): the game plays its AdLib sounds there, so they clash with the "
     "tune"},
    {"NotesKeyedOnAtTheEnd",
     262,
     musicChunk({{0xA1, 0x98, 0}, {0xB1, 0x31, 70}, {0xA3, 0x40, 0}, {0xB3, 0x2D, 5}}),
     {{Severity::Warning, "keyed_at_end"}},
     "2 notes are still keyed on at its end (voices 1, 3): the game starts the chunk again without a key-off, so "
     "they carry into the restart"},
    {"RegistersAnOpl2Lacks",
     262,
     musicChunk({{0x05, 0x01, 0}, {0xF6, 0x00, 0}, {0xA1, 0x98, 0}, {0xB1, 0x31, 70}, {0xB1, 0x11, 0}}),
     {{Severity::Warning, "missing_registers"}},
     "it writes registers an OPL2 lacks (0x05, 0xF6)"},
    {"LengthWordPastTheEnd",
     262,
     musicChunk(24, CleanTune),
     {{Severity::Error, "length_word"}},
     "its length word (24) runs past the chunk, which holds 20 bytes after it"},
    {"LengthWordNotOfWholeRecords",
     262,
     musicChunk(18, CleanTune),
     {{Severity::Error, "length_word"}, {Severity::Warning, "keyed_at_end"}},  // the key-off is not played
     "its length word (18) is not a whole number of 4-byte records"},
    {"LengthWordZero",
     262,
     musicChunk(0, CleanTune),
     {{Severity::Error, "length_word"}},
     "its length word is 0: the game has no register write to play"},
    {"LengthWordShortOfTheRecords",
     262,
     musicChunk(12, CleanTune),
     {{Severity::Warning, "length_word"}},
     "its length word (12) covers 3 records, and the 8 bytes after them read as register writes that the game never "
     "plays"},
    {"TolvaneTagNotCut", 262, musicChunk(CleanTune, std::string(1, '\0') + "X.IMF1Converted to IMF with T"), {}, ""},
    {"CutAtTheSizeLimit",
     262,
     musicChunk(CleanTune, "_X.IMF1Converted to IMF with T"),
     {{Severity::Note, "cut_at_size_limit"}},
     "its tag says that tolvane cut the tune at its size limit: the chunk holds the tune's start"},
    {"LostNotes",
     262,
     musicChunk({{0xA1, 0x98, 0},
                 {0xB1, 0x31, 0},
                 {0xB1, 0x11, 0},
                 {0xA2, 0x98, 0},
                 {0xB2, 0x31, 0},
                 {0xB2, 0x11, 10},
                 {0xB1, 0x31, 70},
                 {0xB1, 0x11, 0}}),
     {{Severity::Warning, "lost_notes"}},
     "2 notes are keyed on and off in one tick (voices 1, 2): the game writes both at once, so they are never "
     "heard"},
    {"RhythmModeDrumsOffAtTheEnd",
     262,
     musicChunk({{0xBD, 0x30, 10}, {0xBD, 0x20, 10}}),
     {{Severity::Note, "rhythm_mode"}},
     "it turns on the OPL's rhythm mode (0xBD): voices 6 to 8 play its drums, "
     "not notes"},
    {"RhythmModeDrumsLeftOn",
     262,
     musicChunk({{0xBD, 0x30, 10}, {0xBD, 0x39, 10}}),  // bass drum, then snare and hi-hat too
     {{Severity::Note, "rhythm_mode"}, {Severity::Warning, "drums_keyed_at_end"}},
     ""},
    // A tune file whose records start at its first byte, read as the game reads a
    // chunk: one line, not the misread records' findings.
    {"ATuneWithoutALengthWord",
     262,
     withoutLengthWord(musicChunk({{0, 0, 0}, {0xA1, 0x98, 0}, {0xB1, 0x31, 70}, {0xB1, 0x11, 0}})),
     {{Severity::Error, "no_length_word"}},
     "it looks like a tune without a length word (4 records from its first byte): the game reads its first two bytes "
     "(0) as the length word"},
    {"ATuneWithoutALengthWordStartingWithARegister",
     262,
     withoutLengthWord(musicChunk({{0xBD, 0, 0}, {0xA1, 0x98, 0}, {0xB1, 0x31, 70}, {0xB1, 0x11, 0}})),
     {{Severity::Error, "no_length_word"}},
     ""},
    {"AWholeTuneOfWholeRecordsWithItsLengthWord", 262, musicChunk(CleanTune, "ab"), {}, ""},
    {"CleanAdLibSound", 90, adLib(0x54, 0x56, 4, {0x50, 0, 0x60}, {0}), {}, ""},
    {"BadInstrument",
     90,
     adLib(0, 0, 4, {0x50}, {}),
     {{Severity::Error, "bad_instrument"}},
     "its instrument's two sustain bytes are both 0: the game quits with \"Bad instrument\""},
    {"OctaveAbove7",
     90,
     adLib(0x54, 0x56, 9, {0x50}, {}),
     {{Severity::Warning, "octave_above_7"}},
     "its octave (9) is above 7: the game keeps its low 3 bits (octave 1)"},
    {"AdLibLengthPastTheEnd",
     90,
     withLength(adLib(0x54, 0x56, 4, {0x50, 0x51}, {}), 3),
     {{Severity::Error, "length_past_end"}},
     "its length (3 samples) runs past the chunk, which holds 2 bytes after the header: the game plays what follows "
     "as samples"},
    {"AdLibLengthShort",
     90,
     withLength(adLib(0x54, 0x56, 4, {0x50, 0x51, 0x52, 0x53}, {}), 1),
     {{Severity::Warning, "length_short"}},
     "its length (1 sample) leaves 3 bytes of the chunk unplayed"},
    {"AdLibTooShort",
     90,
     Bytes(20, 1),
     {{Severity::Error, "too_short"}},
     "it is too short for an AdLib sound (20 bytes, the header and the instrument take 23)"},
    {"CleanPcSpeakerSound", 3, sampledata::pcSpeakerSound(1, {20, 0, 30}, {0}), {}, ""},
    {"PcSpeakerLengthPastTheEnd",
     3,
     withLength(sampledata::pcSpeakerSound(1, {20, 0, 30}, {}), 9),
     {{Severity::Error, "length_past_end"}},
     "its length (9 samples) runs past the chunk, which holds 3 bytes after the header: the game plays what follows "
     "as samples"},
    {"PcSpeakerLengthShort",
     3,
     withLength(sampledata::pcSpeakerSound(1, {20, 0, 30, 40}, {}), 1),
     {{Severity::Warning, "length_short"}},
     "its length (1 sample) leaves 3 bytes of the chunk unplayed"},
    {"PcSpeakerTooShort",
     3,
     Bytes{1, 0, 0},
     {{Severity::Error, "too_short"}},
     "it is too short for a PC speaker sound (3 bytes, the header alone takes 6)"},
    {"AdLibSoundInThePcSpeakerSection",
     3,
     adLib(0x54, 0x56, 4, {0x50, 0, 0x60}, {0}),
     {{Severity::Error, "wrong_section"}},
     "it reads as an AdLib sound in the section of PC speaker sounds: the game plays it as a PC speaker sound"},
    {"BytesInADigitizedSlot",
     180,
     Bytes{1, 2, 3},
     {{Severity::Note, "digitized_slot"}},
     "it holds 3 bytes in a digitized-sound slot, which the game never reads from this pair"},
    {"EmptyChunk", 262, Bytes{}, {}, ""},
    // The game reads a chunk whole in one read of at most 65535 bytes, its marker's
    // four among them.
    {"TheLargestSoundTheGameReads", 3, sampledata::pcSpeakerSound(1, Bytes(65528, 0x20), {0}), {}, ""},
    {"ASoundOneByteLarger",
     3,
     sampledata::pcSpeakerSound(1, Bytes(65529, 0x20), {0}),
     {{Severity::Error, "too_large_for_the_game"}},
     "it takes 65536 bytes, more than the 65535 the game reads of a chunk: it quits with \"CA_FarRead doesn't "
     "support 64K reads yet!\""},
    {"ASoundThatPassesItWithItsMarker",
     86,
     sampledata::pcSpeakerSound(1, Bytes(65525, 0x20), {0}) + Bytes{'!', 'I', 'D', '!'},
     {{Severity::Error, "too_large_for_the_game"}},
     ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, ChunkChecks, testing::ValuesIn(ChunkCases),
                         [](const testing::TestParamInfo<ChunkCase>& info) { return info.param.name; });

std::vector<Expected> pairFindings(const std::vector<PairChunk>& chunks, std::vector<int64_t>& where) {
    std::vector<Expected> found;
    for (const Finding& finding : brennock::checkPair(chunks, brennock::tellShape(chunks))) {
        if (finding.key == "keyed_at_end") continue;  // the sample tunes leave their notes on
        found.push_back({finding.severity, finding.key});
        where.push_back(finding.chunk);
    }
    return found;
}

// The game's pair: its tunes' notes left on, nothing else; a section without its
// marker; a header of neither layout; a chunk outside the data file.
TEST(PairChecks, TheSectionsMarkersTheLayoutAndUnreadableChunks) {
    std::vector<PairChunk> chunks = wolf3dPair();
    std::vector<int64_t> where;
    EXPECT_EQ(pairFindings(chunks, where), std::vector<Expected>{});
    EXPECT_EQ(brennock::checkPair(chunks, brennock::tellShape(chunks)).size(), 27u);  // every sample tune

    chunks[86].bytes.resize(chunks[86].bytes.size() - 4);
    EXPECT_EQ(pairFindings(chunks, where), (std::vector<Expected>{{Severity::Warning, "missing_marker"}}));
    EXPECT_EQ(where, std::vector<int64_t>{86});

    const std::vector<PairChunk> whole = wolf3dPair();
    std::vector<PairChunk> small(whole.begin(), whole.begin() + 3);
    small.push_back({0, -4, false, {}});
    where.clear();
    EXPECT_EQ(pairFindings(small, where),
              (std::vector<Expected>{{Severity::Note, "unknown_layout"}, {Severity::Error, "unreadable"}}));
    EXPECT_EQ(where, (std::vector<int64_t>{-1, 3}));
}

}  // namespace

// A finding names its chunk by number and, in a layout, by the game's name as a command
// line gives it; past the layout's chunks and without a layout by number alone.
TEST(FindingLines, NameTheChunkWhereTheLayoutKnowsIt) {
    const brennock::GameLayout* wolf3d = brennock::layoutNamed("wolf3d", "test");
    struct Case {
        int64_t chunk;
        const brennock::GameLayout* layout;
        std::string line;
    };
    const Case cases[] = {
        {83, wolf3d, "chunk 83 (pc:MEINSND): error: it is bad"},
        {87, wolf3d, "chunk 87 (adlib:HITWALLSND): error: it is bad"},
        {264, wolf3d, "chunk 264 (GETTHEM_MUS): error: it is bad"},
        {288, wolf3d, "chunk 288: error: it is bad"},
        {83, nullptr, "chunk 83: error: it is bad"},
        {-1, wolf3d, "audiohed.WL6: error: it is bad"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(brennock::findingLine({c.chunk, Severity::Error, "key", "it is bad"}, "audiohed.WL6", c.layout),
                  c.line);
}

// A layout given for a pair whose header fits none decides the sections, as the
// game's own count would: a tune among the PC speaker sounds is found in the wrong
// section only with the layout.
TEST(PairChecks, FollowTheLayoutGivenForAPairOfNoKnownShape) {
    std::vector<PairChunk> chunks = wolf3dPair();
    chunks.resize(100);  // no marker fits, the count neither
    for (PairChunk& chunk : chunks) chunk.bytes = brennock::withoutSectionMarker(chunk.bytes);
    chunks[3].bytes = musicChunk(CleanTune);
    auto keysAt3 = [&](const std::string& layout) {
        std::vector<std::string> keys;
        for (const Finding& finding : brennock::checkPair(chunks, brennock::shapeOf(chunks, layout, "test")))
            if (finding.chunk == 3) keys.push_back(finding.key);
        return keys;
    };
    EXPECT_EQ(keysAt3(""), std::vector<std::string>{});
    EXPECT_EQ(keysAt3("wolf3d"), std::vector<std::string>{"wrong_section"});
}

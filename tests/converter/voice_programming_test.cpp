// SPDX-License-Identifier: MIT
#include "voice_programming.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "converter_fixtures.h"
#include "register_stream.h"

namespace {

using convertertest::recordedWrites;
using convertertest::Write;
using tolvane::InstrumentVoice;

// The two operators get different key-scale bits and levels so that a register 0x40 value shows
// which one it came from: 0x40 with 5 makes 0x45, 0x80 with 10 makes 0x8A. Callers pick the
// feedback byte, whose bit 0 decides whether the modulator follows the volume.
InstrumentVoice levelVoice(uint8_t feedback) {
    InstrumentVoice v{};
    v.modulator.keyScale = 0x40;
    v.modulator.level = 5;
    v.carrier.keyScale = 0x80;
    v.carrier.level = 10;
    v.feedback = feedback;
    return v;
}

class VoiceProgrammingTest : public testing::Test {
protected:
    // The register stream is global and leaves out a write that repeats the register's present
    // value, so leftovers from an earlier test would hide records expected here.
    void SetUp() override { tolvane::resetRegisterStream(); }
};

// Nearest F-number for note index n at 440 Hz for index 69, in the lowest block
// where it fits the chip's 10 bits.
std::pair<int32_t, int> tunedPitch(int n) {
    for (int block = 0;; ++block) {
        const double hertz = 440.0 * std::pow(2.0, (n - 69) / 12.0);
        // Going up a block halves the F-number. Note 60 gives 1380 in block 2, too big, then 690
        // in block 3, which is returned.
        const auto fNumber = static_cast<int32_t>(std::lround(hertz * std::pow(2.0, 20 - block) / 49716.0));
        if (fNumber <= 1023) return {fNumber, block};
    }
}

TEST(NoteTables, FollowTheTuningFormulaUpToTheChipsTop) {
    for (int n = 0; n <= 114; ++n) {
        // Note 114 is the last that fits: 975 in block 7.
        EXPECT_EQ(std::make_pair(tolvane::noteFNumber[n], int{tolvane::noteBlock[n]}), tunedPitch(n)) << "note " << n;
    }
    // Note 115 would need 1033 in block 7, more than 10 bits hold, so the tables stay at the
    // highest F-number and block from there on.
    for (int n = 115; n <= 127; ++n) {
        EXPECT_EQ(tolvane::noteFNumber[n], 1023) << "note " << n;
        EXPECT_EQ(tolvane::noteBlock[n], 7) << "note " << n;
    }
}

TEST(VolumeCurve, RisesFromZeroTo127AndNeverFalls) {
    EXPECT_EQ(tolvane::volumeCurve[0], 0);
    EXPECT_EQ(tolvane::volumeCurve[127], 127);
    // Starts at 1 because each entry is compared with the one before it. Equal neighbours pass,
    // and with both ends fixed no entry can leave 0 to 127.
    for (int v = 1; v < 128; ++v) EXPECT_GE(tolvane::volumeCurve[v], tolvane::volumeCurve[v - 1]) << "volume " << v;
}

// The low six bits are the level, where a larger number is quieter, and the top two bits pass
// through: 0x8A at volume 64 turns level 10 into 27 and keeps 0x80, giving 0x9B. Volumes above 127
// count as 127, level 63 stays 63, and full volume still adds 1 to levels 0, 5 and 10.
TEST(ScaleLevel, Examples) {
    const struct {
        uint8_t level;
        uint32_t volume;
        uint8_t result;
    } cases[] = {
        {0x00, 127, 1},        {0x00, 0, 63},   {0x8A, 64, 0x9B}, {0x05, 127, 6},  {0x05, 200, 6},
        {0x05, 0xFFFFFFFF, 6}, {0x3F, 127, 63}, {0x3F, 64, 63},   {0xC0, 0, 0xFF}, {0x4A, 127, 0x4B},
    };
    for (const auto& c : cases) {
        // The braces turn the byte into an int, since a stream would print a uint8_t as a
        // character.
        EXPECT_EQ(tolvane::scaleLevel(c.level, c.volume), c.result)
            << "level " << int{c.level} << " volume " << c.volume;
    }
}

// The steps of a case run in order on one register stream, so a step lists just the registers
// whose value differs from what the step before left.
struct VolumeCase {
    const char* name;
    uint8_t feedback;
    std::vector<std::pair<uint32_t, std::vector<Write>>> steps;  // volume, records it adds
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const VolumeCase& c, std::ostream* out) { *out << c.name; }

class VoiceVolume : public VoiceProgrammingTest, public testing::WithParamInterface<VolumeCase> {};

TEST_P(VoiceVolume, LevelsOfVoice4) {
    const InstrumentVoice voice = levelVoice(GetParam().feedback);
    for (const auto& [volume, writes] : GetParam().steps) {
        // Taken before the call, so that the comparison sees this step's records and not those of
        // earlier steps.
        const int32_t from = convertertest::recordCount();
        tolvane::setVoiceVolume(4, voice, volume);
        EXPECT_EQ(recordedWrites(from), writes) << "volume " << volume;
    }
}

// Feedback 0x0E has bit 0 clear, so the modulator is written once with its own level, 0x45, and
// later volumes touch the carrier alone. With 0x0F both operators are scaled. Volume 300 after 127
// yields the same bytes and so adds no record. The names become part of the test names, so they
// must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, VoiceVolume,
    testing::Values(VolumeCase{"ModulatorUnheardKeepsItsLevel",
                               0x0E,
                               {{127, {{0x49, 0x45}, {0x4C, 0x8B}}}, {64, {{0x4C, 0x9B}}}, {0, {{0x4C, 0xBF}}}}},
                    VolumeCase{"ModulatorHeardFollowsTheVolume",
                               0x0F,
                               {{127, {{0x49, 0x46}, {0x4C, 0x8B}}},
                                {64, {{0x49, 0x57}, {0x4C, 0x9B}}},
                                {0, {{0x49, 0x7F}, {0x4C, 0xBF}}}}},
                    VolumeCase{"LoudVolumesCountAs127", 0x0F, {{127, {{0x49, 0x46}, {0x4C, 0x8B}}}, {300, {}}}}),
    [](const testing::TestParamInfo<VolumeCase>& info) { return std::string(info.param.name); });

// The low bits 0x0E are the voice's feedback byte; 0x10 and 0x20 are the two sides. Both are set
// from -36 to 36, and one is dropped from 37 steps off centre.
TEST_F(VoiceProgrammingTest, PanPicksTheSideBits) {
    const struct {
        int32_t pan;
        int value;
    } cases[] = {{-64, 0x1E}, {-37, 0x1E}, {-36, 0x3E}, {0, 0x3E}, {36, 0x3E}, {37, 0x2E}, {63, 0x2E}};
    const InstrumentVoice voice = levelVoice(0x0E);
    for (const auto& c : cases) {
        // Neighbouring cases expect the same byte, which would not be recorded a second time
        // without a reset.
        tolvane::resetRegisterStream();
        tolvane::setVoicePan(4, voice, c.pan);
        EXPECT_EQ(recordedWrites(), (std::vector<Write>{{0xC4, c.value}})) << "pan " << c.pan;
    }
}

// Both levels go to 0x3F before the other operator registers change, so the old note cannot sound
// with half-loaded settings. The voice's own levels and key scales are absent from the list
// because setVoiceVolume writes them. The last value is feedback 0x0E with both side bits.
TEST_F(VoiceProgrammingTest, ProgramVoice4SilencesFirstThenLoadsTheOperators) {
    InstrumentVoice voice{};
    voice.modulator = {.characteristic = 0x21,
                       .attackDecay = 0x62,
                       .sustainRelease = 0x83,
                       .waveform = 0x01,
                       .keyScale = 0x40,
                       .level = 0x05};
    voice.carrier = {.characteristic = 0x31,
                     .attackDecay = 0x72,
                     .sustainRelease = 0x93,
                     .waveform = 0x02,
                     .keyScale = 0x80,
                     .level = 0x0A};
    voice.feedback = 0x0E;
    tolvane::programVoice(4, voice);
    EXPECT_EQ(recordedWrites(), (std::vector<Write>{{0x49, 0x3F},
                                                    {0x4C, 0x3F},
                                                    {0x29, 0x21},
                                                    {0x2C, 0x31},
                                                    {0x69, 0x62},
                                                    {0x6C, 0x72},
                                                    {0x89, 0x83},
                                                    {0x8C, 0x93},
                                                    {0xE9, 0x01},
                                                    {0xEC, 0x02},
                                                    {0xC4, 0x3E}}));
}

// Note 60 is F-number 690 (0x2B2) in block 3: low byte 0xB2, then 3 << 2 | 0x20 | 2 = 0x2E. Keying
// off clears 0x20, and the unchanged low byte is not recorded again.
TEST_F(VoiceProgrammingTest, PitchOfVoice3KeyedOnAndOff) {
    tolvane::setVoicePitch(3, 60, 0, 1);
    tolvane::setVoicePitch(3, 60, 0, 0);
    EXPECT_EQ(recordedWrites(), (std::vector<Write>{{0xA3, 0xB2}, {0xB3, 0x2E}, {0xB3, 0x0E}}));
}

struct PitchCase {
    int32_t note;
    int32_t bend;
    int32_t fNumber;
    int32_t block;
};

void PrintTo(const PitchCase& c, std::ostream* out) { *out << "note " << c.note << " bend " << c.bend; }

class VoicePitch : public VoiceProgrammingTest, public testing::WithParamInterface<PitchCase> {};

TEST_P(VoicePitch, PlaysTheBentFrequency) {
    const PitchCase& c = GetParam();
    tolvane::setVoicePitch(2, c.note, c.bend, 1);
    // The second register packs the F-number's top two bits, the block above them and the key-on
    // bit 0x20. Both records appear even when a value is 0, as the first write after a reset is
    // kept.
    EXPECT_EQ(recordedWrites(),
              (std::vector<Write>{{0xA2, c.fNumber & 0xFF}, {0xB2, (c.block << 2) | 0x20 | (c.fNumber >> 8)}}));
}

// A bend of 64 is one semitone, interpolated towards the neighbouring note: 60 bent by 32 is 690 +
// 41 * 32 / 64 = 710. Where the neighbour lies in another block both are taken in the lower one:
// 67 bent by -32 starts from 1034 in block 3 and loses 29, giving 1005. Below note 0 the neighbour
// counts as 0, so half a semitone down gives 86.
INSTANTIATE_TEST_SUITE_P(Bends, VoicePitch,
                         testing::Values(PitchCase{60, 0, 690, 3}, PitchCase{60, 32, 710, 3},
                                         PitchCase{60, -32, 671, 3},  // -19.5 truncated toward zero
                                         PitchCase{60, -1, 690, 3},   // less than one step of the F-number
                                         PitchCase{66, 64, 517, 4}, PitchCase{67, 0, 517, 4},
                                         PitchCase{67, -64, 975, 3}, PitchCase{66, 0, 975, 3},
                                         PitchCase{67, -32, 1005, 3}, PitchCase{42, 127, 546, 2},
                                         PitchCase{0, -64, 0, 0}, PitchCase{0, -32, 86, 0}));

// F-numbers a bend carries past 1023 go an octave up where the block allows, then
// are clamped; below 0 they are clamped.
INSTANTIATE_TEST_SUITE_P(OutsideTheChip, VoicePitch,
                         testing::Values(PitchCase{31, -1, 517, 1},     // 1034 halved
                                         PitchCase{31, -5, 515, 1},     // 1030 halved
                                         PitchCase{31, -11, 512, 1},    // 1024 halved
                                         PitchCase{31, -12, 1023, 0},   // in range, untouched
                                         PitchCase{29, 123, 512, 1},    // 921 bent to 1024
                                         PitchCase{113, 127, 1023, 7},  // 1028 in the top block
                                         PitchCase{114, 64, 1023, 7}, PitchCase{114, 127, 1023, 7},
                                         PitchCase{114, 32, 999, 7}, PitchCase{0, -65, 0, 0},
                                         PitchCase{0, -128, 0, 0}));

// Notes 115 and up share 1023, so 120 does not move when bent down, while 115 still has 975 below
// it: half the difference of 48 gives 999.
INSTANTIATE_TEST_SUITE_P(AboveTheChip, VoicePitch,
                         testing::Values(PitchCase{115, 0, 1023, 7}, PitchCase{127, 0, 1023, 7},
                                         PitchCase{127, 127, 1023, 7},  // its own upper neighbour
                                         PitchCase{115, -64, 975, 7}, PitchCase{115, -32, 999, 7},
                                         PitchCase{120, -128, 1023, 7}));

// A debug build runs the statement in a child process that must die, so the parent records
// nothing. With NDEBUG the statement runs in place and its writes can be checked.
TEST_F(VoiceProgrammingTest, NoteOutsideTheTablesPlaysTheNearestEnd) {
    EXPECT_DEBUG_DEATH(tolvane::setVoicePitch(1, 200, 0, 1), "note index outside");
    EXPECT_DEBUG_DEATH(tolvane::setVoicePitch(2, -3, 0, 1), "note index outside");
#ifdef NDEBUG
    // 200 plays as note 127 (1023 in block 7) and -3 as note 0 (172 in block 0).
    EXPECT_EQ(recordedWrites(), (std::vector<Write>{{0xA1, 0xFF}, {0xB1, 0x3F}, {0xA2, 172}, {0xB2, 0x20}}));
#endif
}

TEST_F(VoiceProgrammingTest, VoiceOutsideZeroToEightWritesNothing) {
    const InstrumentVoice voice = levelVoice(0x0F);
    EXPECT_DEBUG_DEATH(tolvane::programVoice(9, voice), "voice outside");
    EXPECT_DEBUG_DEATH(tolvane::setVoicePitch(-1, 60, 0, 1), "voice outside");
    // Holds in both builds: the child's death leaves this process's stream alone, and a release
    // build returns before writing.
    EXPECT_EQ(tolvane::streamLength(), 0);
}

}  // namespace

// SPDX-License-Identifier: MIT
#include "register_stream.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <iterator>
#include <vector>

#include "converter_fixtures.h"

namespace {

using tolvane::registerStream;
using tolvane::streamLength;

using convertertest::recordedWrites;
using convertertest::Write;

// Checks the recorder that turns register writes into four-byte records in the global
// registerStream: register, value, and a 16-bit delay with its low byte first. A shadow table
// holds the last value of each register, and a write that would change nothing is dropped. Writes
// of operator pairs, voice registers and frequencies pass the same shadow, while setLastDelay
// alters the newest record in place. The fixture resets the stream before each test because all of
// them share it.
std::vector<int32_t> shadow() { return {std::begin(registerStream.shadow), std::end(registerStream.shadow)}; }

class RegisterStreamTest : public testing::Test {
protected:
    void SetUp() override { tolvane::resetRegisterStream(); }
};

TEST_F(RegisterStreamTest, FreshStreamIsEmpty) { EXPECT_EQ(streamLength(), 0); }

TEST_F(RegisterStreamTest, FirstWriteToEachRegisterIsRecordedWhateverItsValue) {
    // The values include 0x00 and 0xFF, so the mark for an unset shadow entry must differ from
    // both, or the first such write would be lost.
    const Write writes[] = {{0x20, 0x00}, {0x40, 0xFF}, {0x00, 0x00}, {0xF5, 0x07}};
    for (const auto& [reg, value] : writes) tolvane::writeRegister(static_cast<uint16_t>(reg), value);
    EXPECT_EQ(recordedWrites(), std::vector<Write>(std::begin(writes), std::end(writes)));
    EXPECT_EQ(streamLength(), 16);
}

TEST_F(RegisterStreamTest, RecordIsRegisterValueAndZeroDelay) {
    tolvane::writeRegister(0xA3, 0xB2);
    EXPECT_EQ(std::vector<uint8_t>(registerStream.buffer, registerStream.buffer + 4),
              (std::vector<uint8_t>{0xA3, 0xB2, 0x00, 0x00}));
}

struct ShadowCase {
    const char* name;
    std::vector<Write> writes;
    std::vector<Write> recorded;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ShadowCase& c, std::ostream* out) { *out << c.name; }

class ShadowRules : public RegisterStreamTest, public testing::WithParamInterface<ShadowCase> {};

TEST_P(ShadowRules, RecordOnlyChanges) {
    for (const auto& [reg, value] : GetParam().writes) tolvane::writeRegister(static_cast<uint16_t>(reg), value);
    EXPECT_EQ(recordedWrites(), GetParam().recorded);
    // A dropped write must not advance the length either, so the stream is exactly four bytes per
    // expected record.
    EXPECT_EQ(streamLength(), static_cast<int32_t>(4 * GetParam().recorded.size()));
}

// KeyedOnTheRegisterAlone makes six writes and keeps five: the second 5 to 0x20 is dropped despite
// the writes to other registers between, but after the 6 another 5 is a change again. 0x105 is
// dropped after 0x05 because both end in the byte 05. Register 0x100 is ignored, not cut to
// register 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShadowRules,
    testing::Values(ShadowCase{"SameValueTwice", {{0x20, 5}, {0x20, 5}}, {{0x20, 5}}},
                    ShadowCase{"OnlyTheLowByteCounts", {{0x20, 0x05}, {0x20, 0x105}}, {{0x20, 0x05}}},
                    ShadowCase{"NegativeValueIsItsLowByte", {{0x20, -1}, {0x20, 0xFF}}, {{0x20, 0xFF}}},
                    ShadowCase{"KeyedOnTheRegisterAlone",
                               {{0x20, 5}, {0x21, 5}, {0x40, 9}, {0x20, 5}, {0x20, 6}, {0x20, 5}},
                               {{0x20, 5}, {0x21, 5}, {0x40, 9}, {0x20, 6}, {0x20, 5}}},
                    ShadowCase{"RegisterAbove0xF5Ignored", {{0xF6, 1}, {0x100, 1}, {0xFFFF, 1}}, {}},
                    ShadowCase{"Register0xF5IsTheLastKept", {{0xF5, 1}, {0xF6, 2}}, {{0xF5, 1}}}),
    [](const testing::TestParamInfo<ShadowCase>& info) { return std::string(info.param.name); });

// The first write after a reset sets the whole shadow to ShadowUnset, and it does so before the
// register is checked. An ignored register therefore primes the table but records nothing.
TEST_F(RegisterStreamTest, FirstWritePrimesTheShadowEvenWhenIgnored) {
    tolvane::writeRegister(0xF6, 3);
    EXPECT_EQ(shadow(), std::vector<int32_t>(tolvane::ShadowSize, tolvane::ShadowUnset));
    EXPECT_EQ(streamLength(), 0);
}

TEST_F(RegisterStreamTest, IgnoredRegisterLeavesTheShadowUnchanged) {
    // Primes the shadow and stores one value, so the snapshot below already holds both kinds of
    // entry.
    tolvane::writeRegister(0x20, 1);
    const std::vector<int32_t> before = shadow();
    tolvane::writeRegister(0xF6, 2);
    EXPECT_EQ(shadow(), before);
}

struct PairCase {
    const char* name;
    int32_t base;
    int32_t voice;
    std::vector<Write> recorded;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const PairCase& c, std::ostream* out) { *out << c.name; }

class OperatorPairs : public RegisterStreamTest, public testing::WithParamInterface<PairCase> {};

TEST_P(OperatorPairs, ModulatorThenCarrierThreeAbove) {
    tolvane::writeOperatorPair(GetParam().base, GetParam().voice, 63, 63);
    EXPECT_EQ(recordedWrites(), GetParam().recorded);
}

// The operators do not follow the voice number directly: voice 4 has its modulator at offset 9 and
// voice 8 at 0x12, with the carrier three above. So 0x40 gives 0x49 and 0x4C, and 0xE0 gives 0xF2
// and 0xF5.
INSTANTIATE_TEST_SUITE_P(Cases, OperatorPairs,
                         testing::Values(PairCase{"LevelsOfVoice4", 0x40, 4, {{0x49, 0x3F}, {0x4C, 0x3F}}},
                                         PairCase{"WaveformsOfVoice8", 0xE0, 8, {{0xF2, 0x3F}, {0xF5, 0x3F}}},
                                         PairCase{"CharacteristicsOfVoice0", 0x20, 0, {{0x20, 0x3F}, {0x23, 0x3F}}}),
                         [](const testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

TEST_F(RegisterStreamTest, OperatorPairPassesTheShadowOneRegisterAtATime) {
    tolvane::writeOperatorPair(0x40, 4, 63, 63);
    tolvane::writeOperatorPair(0x40, 4, 63, 10);
    // Skips the two records of the first pair. The modulator's 63 is unchanged and dropped, so the
    // second pair adds only the carrier.
    EXPECT_EQ(recordedWrites(2), (std::vector<Write>{{0x4C, 10}}));
}

TEST_F(RegisterStreamTest, VoiceRegisterIsBasePlusVoice) {
    tolvane::writeVoiceRegister(0xC0, 8, 0x3E);
    EXPECT_EQ(recordedWrites(), (std::vector<Write>{{0xC8, 0x3E}}));
}

// 690 is 0x2B2, so 0xA3 takes the low byte B2. 0xB3 takes key on 0x20, block 3 shifted left by
// two, 0x0C, and the top bits 2: together 0x2E. Key off clears 0x20 and leaves 0x0E, and the
// repeated low byte is dropped.
TEST_F(RegisterStreamTest, FrequencyOfVoice3AndItsKeyOff) {
    tolvane::writeFrequency(3, 690, 3, 1);
    EXPECT_EQ(recordedWrites(), (std::vector<Write>{{0xA3, 0xB2}, {0xB3, 0x2E}}));
    tolvane::writeFrequency(3, 690, 3, 0);
    EXPECT_EQ(recordedWrites(2), (std::vector<Write>{{0xB3, 0x0E}}));
}

// 1100 becomes 1023, or 0x3FF, and block 9 becomes 7, so the high byte is 0x20 + 0x1C + 3 = 0x3F.
// Negative numbers become 0.
TEST_F(RegisterStreamTest, FrequencyOutsideTheRegistersIsClamped) {
    tolvane::writeFrequency(2, 1100, 9, 1);
    tolvane::writeFrequency(1, -5, -1, 0);
    EXPECT_EQ(recordedWrites(), (std::vector<Write>{{0xA2, 0xFF}, {0xB2, 0x3F}, {0xA1, 0x00}, {0xB1, 0x00}}));
}

TEST_F(RegisterStreamTest, SetLastDelayChangesOnlyTheLastRecordsDelay) {
    tolvane::writeRegister(0x20, 1);
    tolvane::writeRegister(0x21, 2);
    const std::vector<uint8_t> before(registerStream.buffer, registerStream.buffer + 8);
    tolvane::setLastDelay(258);
    std::vector<uint8_t> expected = before;
    // 258 is 0x0102, stored low byte first in bytes 6 and 7, the delay of the second record.
    expected[6] = 0x02;
    expected[7] = 0x01;
    EXPECT_EQ(std::vector<uint8_t>(registerStream.buffer, registerStream.buffer + 8), expected);
    EXPECT_EQ(tolvane::lastDelay(), 258);
}

TEST_F(RegisterStreamTest, DelayStaysWithItsRecord) {
    tolvane::writeRegister(0x20, 1);
    tolvane::setLastDelay(0xFFFF);
    tolvane::writeRegister(0x21, 2);
    // A new record starts with delay 0 and must not take over the 0xFFFF of the one before it.
    EXPECT_EQ(tolvane::lastDelay(), 0);
    EXPECT_EQ(registerStream.buffer[2], 0xFF);
    EXPECT_EQ(registerStream.buffer[3], 0xFF);
}

TEST_F(RegisterStreamTest, DelayOnAnEmptyStreamChangesNothing) {
    // In a debug build the call must stop the process with this message, which happens in a child.
    // With NDEBUG it runs in place, and the checks below then show that it changed nothing.
    EXPECT_DEBUG_DEATH(tolvane::setLastDelay(7), "no record");
    EXPECT_DEBUG_DEATH(EXPECT_EQ(tolvane::lastDelay(), 0), "no record");
    EXPECT_EQ(streamLength(), 0);
    EXPECT_EQ(registerStream.buffer[2], 0);
}

TEST_F(RegisterStreamTest, VoiceOutsideZeroToEightWritesNothing) {
    EXPECT_DEBUG_DEATH(tolvane::writeOperatorPair(0x40, 9, 1, 1), "voice outside");
    EXPECT_DEBUG_DEATH(tolvane::writeVoiceRegister(0xC0, -1, 1), "voice outside");
    EXPECT_DEBUG_DEATH(tolvane::writeFrequency(9, 500, 3, 1), "voice outside");
    EXPECT_EQ(streamLength(), 0);
}

// Alternating values keep every write a change until the buffer is full.
void fillTheStream() {
    for (int32_t i = 0; streamLength() < tolvane::StreamCapacity; ++i) tolvane::writeRegister(0x20, i & 1);
}

TEST_F(RegisterStreamTest, WriteBeyondTheCapacityIsDroppedAndTheShadowKept) {
    fillTheStream();
    ASSERT_EQ(streamLength(), tolvane::StreamCapacity);
    const std::vector<int32_t> before = shadow();
    // 7 differs from the alternating 0 and 1, and 0x21 has not been written, so room is the only
    // reason to drop these two. If the shadow took a dropped value, it would no longer match the
    // recorded stream.
    tolvane::writeRegister(0x20, 7);
    tolvane::writeRegister(0x21, 7);
    EXPECT_EQ(streamLength(), tolvane::StreamCapacity);
    EXPECT_EQ(shadow(), before);
}

TEST_F(RegisterStreamTest, ResetBringsBackTheProgramStart) {
    tolvane::writeRegister(0x20, 1);
    tolvane::setLastDelay(5);
    tolvane::resetRegisterStream();
    EXPECT_EQ(streamLength(), 0);
    EXPECT_TRUE(registerStream.firstWrite);
    // The same write as before the reset is recorded again, which shows that the shadow has
    // forgotten it.
    tolvane::writeRegister(0x20, 1);
    EXPECT_EQ(recordedWrites(), (std::vector<Write>{{0x20, 1}}));
    EXPECT_EQ(tolvane::lastDelay(), 0);
}

}  // namespace

// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <string>
#include <vector>

#include "conversion.h"
#include "converter_fixtures.h"
#include "instrument_bank.h"
#include "mus_score.h"
#include "register_stream.h"
#include "voices.h"

using namespace tolvane;
using namespace convertertest;

namespace {

using Body = std::vector<uint8_t>;

// Event bytes: type in bits 6-4, channel in bits 3-0, Last marks a group's last event.
constexpr uint8_t Last = 0x80;
constexpr uint8_t release(int channel) { return static_cast<uint8_t>(0x00 | channel); }
constexpr uint8_t play(int channel) { return static_cast<uint8_t>(0x10 | channel); }
constexpr uint8_t wheel(int channel) { return static_cast<uint8_t>(0x20 | channel); }
constexpr uint8_t controller(int channel) { return static_cast<uint8_t>(0x40 | channel); }
constexpr uint8_t System = 0x30;
constexpr uint8_t Measure = 0x50;
constexpr uint8_t End = 0x60;
constexpr uint8_t Reserved = 0x70;
constexpr uint8_t WithVolume = 0x80;

std::string summary(const char* length, int32_t peak) {
    return std::string("\nConversion done!\nOutput tune length: ") + length + "\nPlaying peak is " +
           std::to_string(peak) + "\n\n";
}

uint16_t delayOfRecord(int32_t record) {
    const uint8_t* field = registerStream.buffer + record * 4 + 2;
    return static_cast<uint16_t>(field[0] | field[1] << 8);
}

class ConversionTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (InstrumentRecord& record : bank) record = plainRecord();
        instrumentBank.records = bank.data();
        resetConverter();
    }
    void TearDown() override {
        instrumentBank.records = nullptr;
        musScore = {};
    }

    // The body gets a block of its exact size, so that the sanitizer catches a read past it.
    void load(const Body& newBody) {
        body = Body(newBody.begin(), newBody.end());
        musScore = {};
        musScore.body = body.data();
        musScore.scoreLength = static_cast<uint16_t>(body.size());
    }

    // Runs convertScore on the body and returns what it printed.
    std::string convert(const Body& newBody) {
        load(newBody);
        testing::internal::CaptureStdout();
        convertScore();
        return testing::internal::GetCapturedStdout();
    }

    std::array<InstrumentRecord, BankRecordCount> bank{};
    Body body;
};

// ---------------------------------------------------------------------------------
// Delays.

TEST_F(ConversionTest, DelaysAreBase128CountsInUnsigned32Bits) {
    struct Case {
        const char* name;
        Body bytes;
        uint32_t ticks;
        int32_t next;
    };
    const Case cases[] = {
        {"one byte", {0x05}, 5, 1},
        {"two bytes", {0x81, 0x00}, 128, 2},
        {"three bytes", {0x82, 0x80, 0x01}, 32769, 3},
        {"five bytes fill 32 bits", {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, 0xFFFFFFFF, 5},
        {"bits above bit 31 are lost", {0x9F, 0xFF, 0xFF, 0xFF, 0x7F}, 0xFFFFFFFF, 5},
        {"only lost bits leave 0", {0x90, 0x80, 0x80, 0x80, 0x00}, 0, 5},
        {"stops at the first byte with bit 7 clear", {0x01, 0x02}, 1, 1},
        {"cut off by the end of the body", {0x81}, 128, NoPosition},
        {"nothing left", {}, 0, NoPosition},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.bytes);
        const DelayRead delay = readDelay(0);
        EXPECT_EQ(delay.next, c.next);
        if (c.next != NoPosition) {
            EXPECT_EQ(delay.ticks, c.ticks);
        }
    }
}

TEST_F(ConversionTest, ImfDelayIsTicksTimes700Over128CappedAt65535) {
    struct Case {
        uint32_t ticks;
        uint16_t delay;
    };
    const Case cases[] = {
        {0, 0},        {1, 5},         {5, 27},        {23, 125},        {128, 700},         {140, 765},
        {7680, 42000}, {11983, 65532}, {11984, 65535}, {1000000, 65535}, {0xFFFFFFFF, 65535}};
    for (const Case& c : cases) EXPECT_EQ(imfDelayFor(c.ticks), c.delay) << c.ticks << " ticks";
}

// ---------------------------------------------------------------------------------
// Event groups.

TEST_F(ConversionTest, GroupEndsAtItsLastEventOrAtScoreEnd) {
    struct Case {
        const char* name;
        Body bytes;
        int32_t delayPosition;
        int32_t soundingNotes;
    };
    const Case cases[] = {
        {"a measure end with bit 7 ends its group", {Measure | Last, 0x05}, 1, 0},
        {"events without bit 7 go on to the last one",
         {play(0), 60, Reserved, System, 0xAA, wheel(0), 0x90, controller(0), 3, 90, Measure | Last, 0x05},
         11,
         1},
        {"a note with a volume byte", {play(0) | Last, 60 | WithVolume, 90, 0x05}, 3, 1},
        {"a release lowers the count", {play(0), 60, release(0) | Last, 60, 0x05}, 4, 0},
        {"a score end in the middle stops at once", {play(0), 60, End, play(1) | Last, 62, 0x05}, NoPosition, 1},
        {"a score end ends the score whatever bit 7 says", {End | Last, 0x05}, NoPosition, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetConverter();
        load(c.bytes);
        EXPECT_EQ(playEventGroup(0), c.delayPosition);
        EXPECT_EQ(soundingNotes, c.soundingNotes);
        EXPECT_EQ(soundingVoiceCount(), c.soundingNotes);
    }
}

TEST_F(ConversionTest, EventsReachTheirHandlers) {
    load({controller(2), 0, 7, controller(2), 3, 64, controller(2), 4, 0, wheel(2), 0xA0, play(2), 60 | WithVolume, 90,
          Measure | Last, 0x05});
    resetVoices();
    playEventGroup(0);
    const ChannelState& channel = channelTable[2];
    EXPECT_EQ(channel.instrument, 7);
    EXPECT_EQ(channel.volume, 64);
    EXPECT_EQ(channel.pan, -64);
    EXPECT_EQ(channel.bend, 32);
    EXPECT_EQ(channel.lastNoteVolume, 90);
    EXPECT_EQ(voiceTable[8].noteKey, (2 << 8) | 60);
    EXPECT_EQ(voiceTable[8].instrument, 7);
}

// ---------------------------------------------------------------------------------
// The whole loop: length, peak, delays.

TEST_F(ConversionTest, SummaryCountsCompletedGroupsOnly) {
    struct Case {
        const char* name;
        Body bytes;
        std::string printed;
    };
    const Case cases[] = {
        {"7680 ticks are one minute", {play(0) | Last, 60, 0xBC, 0x00, End}, summary("01:00 ", 1)},
        {"127 ticks round down to no second", {play(0) | Last, 60, 0x7F, End}, summary("00:00 ", 1)},
        {"the peak is the highest count within a group",
         {play(0), 60, play(1), 60, play(2) | Last, 60, 0x81, 0x00, release(0), 60, release(1), 60, release(2) | Last,
          60, 0x05, End},
         summary("00:01 ", 3)},
        {"the group that meets the score end counts for neither",
         {play(0) | Last, 60, 0x81, 0x00, play(1), 60, play(2), 60, End},
         summary("00:01 ", 1)},
        {"notes only in the last group give peak 0",
         {Measure | Last, 0x05, play(0), 60, play(1), 60, End},
         summary("00:00 ", 0)},
        {"ignored percussion notes still count", {play(15), 34, play(15) | Last, 82, 0x05, End}, summary("00:00 ", 2)},
        {"releases without notes take the count below 0",
         {release(0), 60, release(1) | Last, 60, 0x05, play(0), 60, play(1), 60, play(2) | Last, 60, 0x05, End},
         summary("00:00 ", 1)},
        {"the groups before the first write count for the length",
         {Measure | Last, 0x81, 0x00, play(0) | Last, 60, 0x81, 0x00, End},
         summary("00:02 ", 1)},
        {"an empty score", {End}, summary("00:00 ", 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetConverter();
        EXPECT_EQ(convert(c.bytes), c.printed);
        EXPECT_FALSE(truncated);
    }
}

TEST_F(ConversionTest, EachGroupsDelayIsAddedToTheLastRecord) {
    struct Case {
        const char* name;
        Body bytes;
        uint16_t lastDelay;
        int32_t currentTime;
    };
    const Case cases[] = {
        {"0x81 0x00 is 700", {play(0) | Last, 60, 0x81, 0x00, End}, 700, 128},
        {"0x05 is 27", {play(0) | Last, 60, 0x05, End}, 27, 5},
        {"a group without records keeps the previous delay and adds",
         {play(0) | Last, 60, 0x81, 0x00, Measure | Last, 0x81, 0x00, End},
         1400,
         256},
        {"the sum is capped at 65535", {play(0) | Last, 60, 0xDD, 0x4F, Measure | Last, 0x05, End}, 65535, 11988},
        {"delays before the first write are lost",
         {Measure | Last, 0x81, 0x00, play(0) | Last, 60, 0x05, End},
         27,
         133},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetConverter();
        convert(c.bytes);
        EXPECT_EQ(lastDelay(), c.lastDelay);
        EXPECT_EQ(currentTime, c.currentTime);
        for (int32_t record = 0; record + 1 < streamLength() / 4; ++record) EXPECT_EQ(delayOfRecord(record), 0);
    }
}

TEST_F(ConversionTest, SoundingVoicesStayKeyedOnAtTheScoreEnd) {
    convert({play(0) | Last, 60, 0x05, End});
    EXPECT_EQ(soundingVoiceCount(), 1);
    EXPECT_EQ(registerStream.buffer[streamLength() - 4], 0xB8);
    EXPECT_EQ(registerStream.buffer[streamLength() - 3], 0x2E) << "the last write is the key-on";
}

TEST_F(ConversionTest, BodyIsNeverReadPastItsLength) {
    struct Case {
        const char* name;
        Body bytes;
        int32_t soundingVoices;  // notes read whole before the end were played
        uint16_t lastDelay;
        int32_t currentTime;
        int32_t peak;
    };
    const Case cases[] = {
        {"the body ends after a whole group, without a score end", {play(0) | Last, 60, 0x05}, 1, 27, 5, 1},
        {"the body ends inside a delay", {play(0) | Last, 60, 0x81}, 1, 0, 0, 0},
        {"the body ends before a note's volume byte",
         {play(0) | Last, 60, 0x05, play(1), 61, play(2) | Last, 62 | WithVolume},
         2,
         0,
         5,
         1},
        {"the body ends inside a controller event",
         {play(0) | Last, 60, 0x05, play(1), 61, controller(1), 3},
         2,
         0,
         5,
         1},
        {"the body ends in the middle of a group", {play(0) | Last, 60, 0x05, play(1), 61}, 2, 0, 5, 1},
        {"the body ends before a release's note", {play(0) | Last, 60, 0x05, release(0)}, 1, 27, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetConverter();
        convert(c.bytes);
        EXPECT_EQ(soundingVoiceCount(), c.soundingVoices);
        EXPECT_EQ(lastDelay(), c.lastDelay);
        EXPECT_EQ(currentTime, c.currentTime);
        EXPECT_EQ(playingPeak, c.peak);
    }
}

// ---------------------------------------------------------------------------------
// The size limit.

class SizeLimitTest : public ConversionTest {
protected:
    // Group 1 starts notes on voices 8 (channel 0) and 7 (channel 1, instrument 1);
    // group 2 records nothing.
    const Body firstGroup = {controller(1), 0, 1, play(0), 60, play(1) | Last, 62, 0x05};
    const Body secondGroup = {Measure | Last, 0x05, End};

    // Bytes that the first group records on a fresh stream.
    int32_t firstGroupLength() {
        Body score = firstGroup;
        score.push_back(End);
        convert(score);
        const int32_t length = streamLength();
        resetConverter();
        return length;
    }

    // Records of a register that no voice writes, so that the shadow leaves the
    // voices' registers fresh.
    void prefill(int32_t bytes) {
        for (int32_t i = 0; i < bytes / 4; ++i) writeRegister(0x08, i & 1);
    }

    std::string convertFromLength(int32_t lengthAfterFirstGroup) {
        const int32_t before = lengthAfterFirstGroup - firstGroupLength();
        EXPECT_GE(before, 0);
        prefill(before);
        Body score = firstGroup;
        score.insert(score.end(), secondGroup.begin(), secondGroup.end());
        return convert(score);
    }
};

TEST_F(SizeLimitTest, StreamOf63996BytesAfterAGroupGoesOn) {
    const std::string printed = convertFromLength(63996);
    EXPECT_FALSE(truncated);
    EXPECT_EQ(printed, summary("00:00 ", 2));
    EXPECT_EQ(streamLength(), 63996);
    EXPECT_EQ(lastDelay(), 54) << "both groups' delays";
    EXPECT_EQ(soundingVoiceCount(), 2);
    EXPECT_EQ(currentTime, 10);
}

TEST_F(SizeLimitTest, StreamOf64000BytesStopsWithHardReleasesOfSoundingVoicesOnly) {
    const std::string printed = convertFromLength(64000);
    EXPECT_TRUE(truncated);
    EXPECT_EQ(printed, summary("00:00 [truncated]", 0));
    EXPECT_EQ(currentTime, 0);
    EXPECT_EQ(soundingVoiceCount(), 0);

    const int32_t firstRelease = 64000 / 4;
    EXPECT_EQ(delayOfRecord(firstRelease - 1), 27) << "the group's delay is stored before the cut";
    // Voice 7 held note 62 (F-number 774, block 3), voice 8 note 60 (690, block 3):
    // key-off, then sustain/release and levels of both operators.
    struct Write {
        uint8_t reg;
        uint8_t value;
    };
    const Write expected[] = {
        {0xB7, 0x0F}, {0x91, 15}, {0x94, 15}, {0x51, 63}, {0x54, 63},
        {0xB8, 0x0E}, {0x92, 15}, {0x95, 15}, {0x52, 63}, {0x55, 63},
    };
    ASSERT_EQ(streamLength(), 64000 + static_cast<int32_t>(std::size(expected)) * 4);
    for (size_t i = 0; i < std::size(expected); ++i) {
        const uint8_t* record = registerStream.buffer + 64000 + i * 4;
        EXPECT_EQ(record[0], expected[i].reg) << "record " << i;
        EXPECT_EQ(record[1], expected[i].value) << "record " << i;
        EXPECT_EQ(delayOfRecord(firstRelease + static_cast<int32_t>(i)), 0);
    }
}

// ---------------------------------------------------------------------------------
// Arbitrary bytes.

// Turns every score end of an arbitrary body into a measure end, keeping its channel
// and bit 7, so that the whole body plays; returns the ticks of the body's whole
// groups. Which bytes are events shows only by decoding from the start, as the
// converter does: the same byte is an event, a note or a delay by where it falls.
uint32_t removeScoreEnds(Body& body) {
    uint32_t ticks = 0;
    size_t at = 0;
    while (at < body.size()) {
        uint8_t& event = body[at++];
        if ((event & 0x70) == End) event = static_cast<uint8_t>((event & ~0x70) | Measure);
        switch (event & 0x70) {
            case release(0):
            case wheel(0):
            case System: at += 1; break;
            case play(0): at += at < body.size() && (body[at] & WithVolume) != 0 ? 2 : 1; break;
            case controller(0): at += 2; break;
            default: break;
        }
        if ((event & Last) == 0) continue;
        uint32_t delay = 0;
        for (;;) {
            if (at >= body.size()) return ticks;  // a delay cut off by the end counts for nothing
            const uint8_t byte = body[at++];
            delay = delay * 128u + (byte & 0x7Fu);
            if ((byte & 0x80) == 0) break;
        }
        ticks += delay;
    }
    return ticks;
}

// Every byte sequence without a score end is a score: pseudo-random bodies play to
// their end without a read past the body or the stream, and never touch OPL channel 0.
TEST_F(ConversionTest, ArbitraryBodiesNeverWriteVoiceZero) {
    const uint8_t voiceZeroRegisters[] = {0x20, 0x23, 0x40, 0x43, 0x60, 0x63, 0x80, 0x83, 0xE0, 0xE3, 0xA0, 0xB0, 0xC0};
    uint32_t seed = 12345;
    int32_t records = 0;
    int playedToTheEnd = 0;
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        Body bytes(4000 + run * 1500);
        for (uint8_t& byte : bytes) {
            seed = seed * 1664525u + 1013904223u;
            byte = static_cast<uint8_t>(seed >> 24);
        }
        const uint32_t wholeGroupTicks = removeScoreEnds(bytes);
        resetConverter();
        convert(bytes);
        for (int32_t at = 0; at < streamLength(); at += 4) {
            for (const uint8_t reg : voiceZeroRegisters)
                ASSERT_NE(registerStream.buffer[at], reg) << "record " << at / 4;
        }
        records += streamLength() / 4;
        if (truncated) continue;
        ++playedToTheEnd;
        EXPECT_EQ(static_cast<uint32_t>(currentTime), wholeGroupTicks) << "the body stopped before its end";
    }
    // What the bodies exercised, so that the test cannot quietly test nothing: they
    // write about 95 000 records between them, and none reaches the size limit.
    EXPECT_GE(records, 50000);
    EXPECT_GE(playedToTheEnd, 18);
}

}  // namespace

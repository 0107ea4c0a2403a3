// SPDX-License-Identifier: MIT
#include "mus_writer.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <vector>

#include "test_support.h"

namespace {

using mid2mus::MusEvent;
using mid2mus::MusFile;
using mid2mus::writeMusScore;
using testsupport::Bytes;

MusEvent play(uint32_t tick, uint8_t channel, uint8_t note, int volume = -1) {
    if (volume < 0) return {tick, musicformats::PlayNote, channel, 1, {note, 0}};
    return {
        tick, musicformats::PlayNote, channel, 2, {static_cast<uint8_t>(note | 0x80), static_cast<uint8_t>(volume)}};
}

MusEvent release(uint32_t tick, uint8_t channel, uint8_t note) {
    return {tick, musicformats::ReleaseNote, channel, 1, {note, 0}};
}

MusEvent controller(uint32_t tick, uint8_t channel, uint8_t number, uint8_t value) {
    return {tick, musicformats::Controller, channel, 2, {number, value}};
}

Bytes bodyOf(const MusFile& score) {
    size_t start = score.bytes[6] | (score.bytes[7] << 8);
    return Bytes(score.bytes.begin() + static_cast<std::ptrdiff_t>(start), score.bytes.end());
}

struct BodyCase {
    const char* name;
    std::vector<MusEvent> events;
    uint32_t endTick;
    Bytes body;
    uint32_t lengthTicks;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BodyCase& c, std::ostream* out) { *out << c.name; }

class WritingBody : public testing::TestWithParam<BodyCase> {};

TEST_P(WritingBody, GroupsEventsBetweenDelays) {
    const BodyCase& c = GetParam();
    MusFile score = writeMusScore(c.events, c.endTick);
    EXPECT_EQ(bodyOf(score), c.body);
    EXPECT_EQ(score.bodyLength, c.body.size());
    EXPECT_EQ(score.lengthTicks, c.lengthTicks);
    EXPECT_FALSE(score.cut);
}

const BodyCase bodyCases[] = {
    {"LastEventOfAGroupCarriesTheDelay",
     {controller(0, 0, 0, 5), play(0, 0, 60, 100), release(128, 0, 60)},
     200,
     {0x40, 0x00, 0x05, 0x90, 0xBC, 0x64, 0x81, 0x00, 0x80, 0x3C, 0x48, 0x60},
     200},
    {"ScoreEndClosesTheLastGroupWhenTheTuneEndsThere",
     {play(0, 0, 60, 100), release(10, 0, 60)},
     10,
     {0x90, 0xBC, 0x64, 0x0A, 0x00, 0x3C, 0x60},
     10},
    {"CentredPitchWheelCarriesTheLeadIn", {play(50, 3, 60, 100)}, 50, {0xA3, 0x80, 0x32, 0x13, 0xBC, 0x64, 0x60}, 50},
    {"DelaysOfSeveralBytes",
     {play(0, 0, 60, 100), release(127, 0, 60), play(255, 0, 60), release(16639, 0, 60)},
     16639,
     {0x90, 0xBC, 0x64, 0x7F, 0x80, 0x3C, 0x81, 0x00, 0x90, 0x3C, 0x81, 0x80, 0x00, 0x00, 0x3C, 0x60},
     16639},
    {"NoEventsIsAnEmptyScore", {}, 500, {0x60}, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, WritingBody, testing::ValuesIn(bodyCases),
                         [](const testing::TestParamInfo<BodyCase>& info) { return info.param.name; });

TEST(WritingHeader, ListsTheProgramsPlayedAndThePercussionNotes) {
    std::vector<MusEvent> events = {controller(0, 0, 0, 30), play(0, 0, 60, 100),  play(0, 1, 60, 100),
                                    controller(0, 2, 0, 50), play(0, 15, 36, 100), play(0, 15, 90, 100)};
    MusFile score = writeMusScore(events, 0);
    Bytes expected = {'M',  'U',  'S',  0x1A, 19,   0,    22,   0,    3,    0,    0,    0,    3,    0,
                      0,    0,    0,    0,    30,   0,    136,  0,    0x40, 0x00, 0x1E, 0x10, 0xBC, 0x64,
                      0x11, 0xBC, 0x64, 0x42, 0x00, 0x32, 0x1F, 0xA4, 0x64, 0x1F, 0xDA, 0x64, 0x60};
    EXPECT_EQ(score.bytes, expected);
    EXPECT_EQ(score.instrumentCount, 3);
    EXPECT_EQ(score.eventsWritten, 7u);
}

// A chord, then groups that play one note and release the one of two groups before.
std::vector<MusEvent> busyScore() {
    std::vector<MusEvent> events = {play(0, 0, 48, 100), play(0, 0, 52), play(0, 15, 36, 90), play(0, 1, 55, 80)};
    for (uint8_t i = 1; i < 60; ++i) {
        events.push_back(play(3u * i, i % 2, static_cast<uint8_t>(60 + i % 12)));
        if (i >= 3) events.push_back(release(3u * i, (i - 2) % 2, static_cast<uint8_t>(60 + (i - 2) % 12)));
    }
    return events;
}

TEST(WritingCut, WholeScoreWithinTheLimitIsNotCut) {
    MusFile whole = writeMusScore(busyScore(), 200);
    MusFile limited = writeMusScore(busyScore(), 200, whole.bodyLength);
    EXPECT_FALSE(limited.cut);
    EXPECT_EQ(limited.bytes, whole.bytes);
}

TEST(WritingCut, EveryLimitGivesABodyWithinItThatEndsByReleasingWhatSounds) {
    Bytes whole = bodyOf(writeMusScore(busyScore(), 200));
    for (size_t limit = 1; limit < whole.size(); ++limit) {
        MusFile score = writeMusScore(busyScore(), 200, limit);
        Bytes body = bodyOf(score);
        ASSERT_TRUE(score.cut) << "limit " << limit;
        ASSERT_LE(body.size(), limit);
        size_t ending = 2 * size_t{score.notesReleasedAtCut} + 1;
        ASSERT_GE(body.size(), ending);
        EXPECT_EQ(body.back(), 0x60) << "limit " << limit;
        for (size_t i = body.size() - ending; i + 1 < body.size(); i += 2)
            EXPECT_EQ(body[i] & 0xF0, 0x00) << "release expected, limit " << limit;
        EXPECT_TRUE(std::equal(body.begin(), body.end() - static_cast<std::ptrdiff_t>(ending), whole.begin()))
            << "the body before the cut differs from the whole score's, limit " << limit;
    }
}

TEST(WritingCut, ReleasesEachSoundingNoteAtTheTimeOfTheGroupThatDidNotFit) {
    std::vector<MusEvent> events = {play(0, 0, 60, 100), play(0, 0, 64), play(0, 15, 36)};
    for (uint32_t tick = 10; tick < 100; tick += 10) events.push_back(controller(tick, 0, 3, 100));
    // 7 bytes of notes, 4 for each controller with the delay before it, and 8 to end
    // (a delay, three releases, the score end): three controllers fit in 27 bytes.
    MusFile score = writeMusScore(events, 100, 27);
    Bytes body = bodyOf(score);
    Bytes ending = {0x00, 0x3C, 0x00, 0x40, 0x0F, 0x24, 0x60};
    ASSERT_TRUE(score.cut);
    ASSERT_GE(body.size(), ending.size());
    EXPECT_EQ(Bytes(body.end() - 7, body.end()), ending);
    EXPECT_EQ(body.size(), 27u);
    EXPECT_EQ(score.notesReleasedAtCut, 3u);
    EXPECT_EQ(score.lengthTicks, 40u);
}

}  // namespace

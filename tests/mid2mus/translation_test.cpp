// SPDX-License-Identifier: MIT
#include "translation.h"

#include <gtest/gtest.h>

#include <ostream>

#include <sstream>
#include <string>
#include <vector>

namespace {

using mid2mus::ChannelMessage;
using mid2mus::MusEvent;
using mid2mus::translateMessages;
using mid2mus::Translation;

// An event as "type channel: data bytes", so that a failure shows the whole list.
std::string describe(const MusEvent& event) {
    std::ostringstream out;
    out << static_cast<int>(event.type) << " " << static_cast<int>(event.channel) << ":";
    for (uint8_t i = 0; i < event.dataLength; ++i) out << " " << static_cast<int>(event.data[i]);
    return out.str();
}

std::vector<std::string> describe(const std::vector<MusEvent>& events) {
    std::vector<std::string> out;
    for (const MusEvent& event : events) out.push_back(describe(event));
    return out;
}

struct TranslationCase {
    const char* name;
    std::vector<ChannelMessage> messages;  // all at tick 0
    std::vector<std::string> events;       // "type channel: data"
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const TranslationCase& c, std::ostream* out) { *out << c.name; }

class Translating : public testing::TestWithParam<TranslationCase> {};

TEST_P(Translating, MapsMidiMessagesToMusEvents) {
    const TranslationCase& c = GetParam();
    EXPECT_EQ(describe(translateMessages(c.messages).events), c.events);
}

// Types: 0 release, 1 play, 2 pitch wheel, 3 system event, 4 controller.
const TranslationCase translationCases[] = {
    {"NoteOnAndOff", {{0, 0x90, 60, 100}, {0, 0x80, 60, 64}}, {"1 0: 188 100", "0 0: 60"}},
    {"NoteOnWithVelocityZeroReleases", {{0, 0x90, 60, 100}, {0, 0x90, 60, 0}}, {"1 0: 188 100", "0 0: 60"}},
    {"VolumeByteOnlyWhenItChanges",
     {{0, 0x90, 60, 100}, {0, 0x90, 62, 100}, {0, 0x90, 64, 90}, {0, 0x90, 65, 90}},
     {"1 0: 188 100", "1 0: 62", "1 0: 192 90", "1 0: 65"}},
    {"EachChannelStartsWithAVolumeByte", {{0, 0x90, 60, 100}, {0, 0x91, 60, 100}}, {"1 0: 188 100", "1 1: 188 100"}},
    {"PercussionChannelNineBecomesFifteen", {{0, 0x99, 36, 127}}, {"1 15: 164 127"}},
    {"ChannelsInOrderOfFirstUse",
     {{0, 0x95, 60, 1}, {0, 0x92, 60, 1}, {0, 0x85, 60, 0}, {0, 0x99, 40, 1}, {0, 0x80, 60, 0}},
     {"1 0: 188 1", "1 1: 188 1", "0 0: 60", "1 15: 168 1", "0 2: 60"}},
    {"PitchBendKeepsTheTopEightBits",
     {{0, 0xE0, 0x00, 0x40},
      {0, 0xE0, 0x7F, 0x7F},
      {0, 0xE0, 0x00, 0x00},
      {0, 0xE0, 0x3F, 0x00},
      {0, 0xE0, 0x40, 0x00}},
     {"2 0: 128", "2 0: 255", "2 0: 0", "2 0: 0", "2 0: 1"}},
    {"ProgramChangeIsController0", {{0, 0xC0, 30, 0}}, {"4 0: 0 30"}},
    {"ControllersOneToNine",
     {{0, 0xB0, 0, 1},
      {0, 0xB0, 1, 2},
      {0, 0xB0, 7, 3},
      {0, 0xB0, 10, 4},
      {0, 0xB0, 11, 5},
      {0, 0xB0, 91, 6},
      {0, 0xB0, 93, 7},
      {0, 0xB0, 64, 8},
      {0, 0xB0, 67, 9}},
     {"4 0: 1 1", "4 0: 2 2", "4 0: 3 3", "4 0: 4 4", "4 0: 5 5", "4 0: 6 6", "4 0: 7 7", "4 0: 8 8", "4 0: 9 9"}},
    {"ChannelModeControllersAreSystemEvents",
     {{0, 0xB0, 120, 0}, {0, 0xB0, 123, 0}, {0, 0xB0, 126, 1}, {0, 0xB0, 127, 0}, {0, 0xB0, 121, 0}},
     {"3 0: 10", "3 0: 11", "3 0: 12", "3 0: 13", "3 0: 14"}},
    {"DroppedMessagesTakeNoChannel",
     {{0, 0xD3, 10, 0}, {0, 0xB3, 6, 10}, {0, 0xA3, 60, 5}, {0, 0x94, 60, 1}, {0, 0x93, 60, 1}},
     {"1 0: 188 1", "1 1: 188 1"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Translating, testing::ValuesIn(translationCases),
                         [](const testing::TestParamInfo<TranslationCase>& info) { return info.param.name; });

TEST(Translation, KeepsEachMessagesTick) {
    Translation out = translateMessages({{0, 0x90, 60, 100}, {77, 0x80, 60, 0}});
    ASSERT_EQ(out.events.size(), 2u);
    EXPECT_EQ(out.events[0].tick, 0u);
    EXPECT_EQ(out.events[1].tick, 77u);
}

TEST(Translation, CountsWhatItDropsByKind) {
    Translation out = translateMessages({{0, 0xB0, 6, 1},
                                         {0, 0xB1, 6, 1},
                                         {0, 0xB0, 100, 0},
                                         {0, 0xB0, 124, 0},
                                         {0, 0xA0, 60, 1},
                                         {0, 0xD0, 1, 0},
                                         {0, 0xD2, 1, 0},
                                         {0, 0xB0, 7, 100}});
    EXPECT_EQ(out.dropped.controllers[6], 2u);
    EXPECT_EQ(out.dropped.controllers[100], 1u);
    EXPECT_EQ(out.dropped.controllers[124], 1u);
    EXPECT_EQ(out.dropped.controllers[7], 0u);
    EXPECT_EQ(out.dropped.keyPressure, 1u);
    EXPECT_EQ(out.dropped.channelPressure, 2u);
    EXPECT_EQ(mid2mus::droppedTotal(out.dropped), 7u);
    EXPECT_EQ(out.events.size(), 1u);
}

}  // namespace

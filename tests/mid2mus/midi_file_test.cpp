// SPDX-License-Identifier: MIT
#include "midi_file.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "midi_fixtures.h"

namespace {

using namespace midifixtures;
using mid2mus::ChannelMessage;
using mid2mus::MidiError;
using mid2mus::MidiSong;
using mid2mus::readMidi;

// Feeds MIDI files built in memory to readMidi and checks the song that it returns or the
// MidiError that it throws. Two tables drive the parameterized tests: one gives the expected time
// of each message in score ticks, the other a part of the expected error message. The single tests
// between them cover decoding, running status, skipped events, the merging of tracks and the
// header fields. Byte positions and lengths in the expected messages follow from the layout that
// the fixtures produce, so a change to either has to be matched in the other.
Bytes noteOn(uint32_t delta, uint8_t note = 60) { return event(delta, {0x90, note, 100}); }

// Keeps the order of the song, so comparing the result with a list checks the number and order of
// the messages as well as their times.
std::vector<uint32_t> messageTicks(const MidiSong& song) {
    std::vector<uint32_t> ticks;
    for (const ChannelMessage& message : song.messages) ticks.push_back(message.tick);
    return ticks;
}

// Division goes into the header as it is. With the top bit clear it counts ticks per quarter note;
// with it set, the high byte is a negative frame rate and the low byte the ticks per frame.
struct TimingCase {
    const char* name;
    uint16_t format;
    uint16_t division;
    std::vector<Bytes> tracks;
    std::vector<uint32_t> ticks;  // of the channel messages, in score ticks of 1/128 s
    uint32_t endTick;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const TimingCase& c, std::ostream* out) { *out << c.name; }

class MidiTiming : public testing::TestWithParam<TimingCase> {};

TEST_P(MidiTiming, TimesEveryMessageThroughTheTempoMap) {
    const TimingCase& c = GetParam();
    MidiSong song = readMidi(midiFile(c.format, c.division, c.tracks));
    EXPECT_EQ(messageTicks(song), c.ticks);
    EXPECT_EQ(song.endTick, c.endTick);
}

const TimingCase timingCases[] = {
    {"DefaultTempoIs120BeatsAMinute",
     0,
     96,
     {concat({noteOn(0), noteOn(96), noteOn(96), endOfTrack()})},
     {0, 64, 128},
     128},
    // A MIDI tick of 1/6 s is 21 1/3 score ticks: rounding each delta alone would
    // drift to 21, 42, 63.
    {"RoundsEachExactTimeSoDelaysNeverDrift",
     0,
     3,
     {concat({noteOn(1), noteOn(1), noteOn(1), endOfTrack()})},
     {21, 43, 64},
     64},
    // 15625 us a quarter in 4 parts: each MIDI tick is half a score tick.
    {"HalfTicksRoundUp",
     0,
     4,
     {concat({tempo(0, 15625), noteOn(1), noteOn(1), noteOn(1), endOfTrack()})},
     {1, 1, 2},
     2},
    {"TempoChangeTimesOnlyWhatFollows",
     0,
     96,
     {concat({tempo(0, 1000000), noteOn(96), tempo(0, 250000), noteOn(96), endOfTrack(96)})},
     {128, 160},
     192},
    {"TempoEventsOfOneTrackTimeTheOthers",
     1,
     96,
     {concat({tempo(0, 1000000), tempo(96, 250000), endOfTrack()}), concat({noteOn(96), noteOn(96), endOfTrack()})},
     {128, 160},
     160},
    {"EndIsTheEndOfTheLongestTrack",
     1,
     96,
     {concat({noteOn(0), endOfTrack(96)}), concat({noteOn(48), endOfTrack(336)})},
     {0, 32},
     256},
    // 25 frames of 40 ticks: 1000 ticks a second, whatever the tempo says.
    {"SmpteDivisionIgnoresTempo",
     0,
     0xE728,
     {concat({tempo(0, 1000000), noteOn(500), noteOn(500), endOfTrack()})},
     {64, 128},
     128},
    // 29 stands for 29.97 frames a second: 3000 frames last 100.1 s.
    {"SmpteDropFrameRate", 0, 0xE301, {concat({noteOn(30), noteOn(2970), endOfTrack()})}, {128, 12813}, 12813},
};

INSTANTIATE_TEST_SUITE_P(Cases, MidiTiming, testing::ValuesIn(timingCases),
                         [](const testing::TestParamInfo<TimingCase>& info) { return info.param.name; });

TEST(MidiEvents, ReadsChannelMessagesWithRunningStatus) {
    // The events {62, 90} and {7} have no status byte and take over 0x91 and 0xC1 from the event
    // before. Program change and channel pressure carry one data byte, the others here two, so the
    // reader must know the length from the status.
    Bytes track = concat({event(0, {0x91, 60, 100}), event(0, {62, 90}), event(0, {0xC1, 5}), event(0, {7}),
                          event(0, {0xE1, 0x00, 0x40}), event(0, {0xD1, 33}), endOfTrack()});
    MidiSong song = readMidi(midiFile(0, 96, {track}));
    // An ASSERT, because the loop below indexes six messages and must not run on a shorter list.
    ASSERT_EQ(song.messages.size(), 6u);
    // Running status is filled in, so each message stands alone, and the data2 of one-byte
    // messages is 0.
    const uint8_t expected[6][3] = {{0x91, 60, 100}, {0x91, 62, 90},  {0xC1, 5, 0},
                                    {0xC1, 7, 0},    {0xE1, 0, 0x40}, {0xD1, 33, 0}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(song.messages[i].status, expected[i][0]) << "message " << i;
        EXPECT_EQ(song.messages[i].data1, expected[i][1]) << "message " << i;
        EXPECT_EQ(song.messages[i].data2, expected[i][2]) << "message " << i;
    }
}

TEST(MidiEvents, SkipsSysExAndMetaEventsAndKeepsRunningStatusAcrossThem) {
    // The note {62, 100} comes after a SysEx and a meta event and still has to find 0x90 as its
    // status. Were the status cleared there, the reader would refuse the file for a data byte
    // without one.
    Bytes track = concat({event(0, {0x90, 60, 100}), event(0, {0xF0, 0x03, 0x7E, 0x01, 0xF7}),
                          event(0, {0xFF, 0x03, 0x02, 'h', 'i'}), event(0, {62, 100}), event(0, {0xF7, 0x01, 0x42}),
                          event(0, {0xFF, 0x58, 0x04, 4, 2, 24, 8}), endOfTrack()});
    MidiSong song = readMidi(midiFile(0, 96, {track}));
    ASSERT_EQ(song.messages.size(), 2u);
    EXPECT_EQ(song.messages[1].status, 0x90);
    EXPECT_EQ(song.messages[1].data1, 62);
    // Both forms count, the one starting with 0xF0 and the one with 0xF7. The two meta events are
    // the name and the time signature; end of track is left out.
    EXPECT_EQ(song.sysExSkipped, 2u);
    EXPECT_EQ(song.metaSkipped, 2u);
}

TEST(MidiEvents, EndOfTrackEndsTheTrackAndWhatFollowsInTheChunkIsIgnored) {
    // The bytes after the end hold 0xF1, a status that the reader refuses elsewhere, so the test
    // would fail with an exception if they were still parsed.
    Bytes track = concat({noteOn(0), endOfTrack(96), Bytes{0x00, 0xF1, 0x99}});
    MidiSong song = readMidi(midiFile(0, 96, {track}));
    EXPECT_EQ(song.messages.size(), 1u);
    EXPECT_EQ(song.endTick, 64u);
}

TEST(MidiEvents, TrackWithoutEndOfTrackEndsWithItsChunk) {
    // With no end event the last note fixes the end: 192 ticks are 1 s, so both its tick and the
    // end are 128.
    MidiSong song = readMidi(midiFile(0, 96, {concat({noteOn(0), noteOn(192)})}));
    EXPECT_EQ(messageTicks(song), (std::vector<uint32_t>{0, 128}));
    EXPECT_EQ(song.endTick, 128u);
}

TEST(MidiEvents, SimultaneousEventsKeepTheOrderOfTheTracks) {
    // Both tracks have a note at tick 10. The merge goes by time first, so 50 leads although it is
    // in the second track, and then by track, so 70 comes before 60.
    Bytes first = concat({noteOn(10, 70), endOfTrack()});
    Bytes second = concat({noteOn(0, 50), noteOn(10, 60), endOfTrack()});
    MidiSong song = readMidi(midiFile(1, 96, {first, second}));
    ASSERT_EQ(song.messages.size(), 3u);
    EXPECT_EQ(song.messages[0].data1, 50);
    EXPECT_EQ(song.messages[1].data1, 70);
    EXPECT_EQ(song.messages[2].data1, 60);
}

TEST(MidiEvents, SkipsChunksThatAreNotTracks) {
    // The header announces one track and the unknown chunk comes before it, so that chunk must be
    // passed over by its length without being counted as the track.
    Bytes file =
        concat({header(0, 1, 96), chunk("XFIH", Bytes{1, 2, 3}), chunk("MTrk", concat({noteOn(0), endOfTrack()}))});
    MidiSong song = readMidi(file);
    EXPECT_EQ(song.messages.size(), 1u);
}

TEST(MidiEvents, ReportsTheHeaderAndCountsTempoEvents) {
    MidiSong song = readMidi(
        midiFile(1, 480,
                 {concat({tempo(0, 400000), tempo(10, 300000), endOfTrack()}), concat({noteOn(0), endOfTrack()})}));
    EXPECT_EQ(song.format, 1);
    EXPECT_EQ(song.trackCount, 2);
    EXPECT_EQ(song.division, 480);
    // Both tempo events are in the first track, one at tick 0 and one at tick 10; the one at the
    // very start counts too.
    EXPECT_EQ(song.tempoChanges, 2u);
}

TEST(MidiEvents, LengthInMicroseconds) {
    // 7 ticks at 3 a quarter last 7 * 500000 / 3 = 1166666.67 microseconds. This length drops the
    // fraction, whereas score ticks are rounded to the nearest.
    MidiSong song = readMidi(midiFile(0, 3, {concat({noteOn(0), endOfTrack(7)})}));
    EXPECT_EQ(song.lengthMicroseconds, 1166666u);  // 7 / 6 s, rounded down
}

// Holding only a part of the message lets a row leave out the position before it; a row that cares
// about the position spells it out.
struct BrokenCase {
    const char* name;
    Bytes file;
    const char* message;  // a part of the error message
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.name; }

class BrokenMidi : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenMidi, IsRefusedWithAClearMessage) {
    const BrokenCase& c = GetParam();
    try {
        readMidi(c.file);
        // Reached only when readMidi accepts the file. FAIL records the failure and returns
        // without throwing, so the handler below does not see it.
        FAIL() << "no error";
    } catch (const MidiError& error) {
        EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
}

// The track's data starts at byte 22 of the file, after 14 bytes of header chunk and 8 of track
// chunk header; positions in expected messages count from there.
Bytes oneTrack(const Bytes& body) { return midiFile(0, 96, {body}); }

// Works on its own copy, which must not be empty, since pop_back on an empty vector is undefined.
Bytes withoutLastByte(Bytes file) {
    file.pop_back();
    return file;
}

Bytes withHeaderLength(uint32_t length) {
    Bytes file = oneTrack(endOfTrack());
    // The length is four bytes, high byte first, at offsets 4 to 7, so changing the last one is
    // enough for values up to 255. The header's content keeps its 6 bytes; only the stated length
    // differs.
    file[7] = static_cast<uint8_t>(length);
    return file;
}

// Each row breaks one rule and leaves the rest valid, so that the intended check answers.
// FileEndsInHeader has 11 of 14 bytes. TrackPastEndOfFile states 4 bytes and holds 3.
// LongDeltaTime has four bytes with the continuation bit set, so a fifth would be needed. 0xEC04
// means -20, a frame rate that is refused, and 0xE700 has a valid rate but 0 ticks.
// LastsLongerThanADay joins the largest delta time to the slowest tempo: 268435455 quarters of
// about 16.8 s.
const BrokenCase brokenCases[] = {
    {"EmptyFile", {}, "not a MIDI file"},
    {"OtherFormat", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 4, 'W', 'A', 'V', 'E'}, "not a MIDI file"},
    {"ShortHeader", withHeaderLength(4), "the header holds 4 bytes, fewer than 6"},
    {"FileEndsInHeader", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0}, "the file ends inside its header"},
    {"FormatTwo", midiFile(2, 96, {endOfTrack()}), "format 2 (independent sequences) is not supported"},
    {"UnknownFormat", midiFile(3, 96, {endOfTrack()}), "unknown MIDI format 3"},
    {"NoTracks", header(1, 0, 96), "the header announces no tracks"},
    {"FormatZeroWithTwoTracks", midiFile(0, 96, {endOfTrack(), endOfTrack()}), "must hold 1 track"},
    {"ZeroDivision", midiFile(0, 0, {endOfTrack()}), "time division of 0 ticks per quarter note"},
    {"SmpteFrameRate", midiFile(0, 0xEC04, {endOfTrack()}), "SMPTE time division with 20 frames per second"},
    {"SmpteNoTicks", midiFile(0, 0xE700, {endOfTrack()}), "SMPTE time division with 0 ticks per frame"},
    {"MissingTrack", concat({header(1, 2, 96), chunk("MTrk", endOfTrack())}), "holds 1 of the 2 tracks"},
    {"TrackPastEndOfFile", withoutLastByte(oneTrack(endOfTrack())), "a chunk of 4 bytes runs past the end of the file"},
    {"LongDeltaTime", oneTrack(Bytes{0x81, 0x80, 0x80, 0x80, 0x00, 0xFF, 0x2F, 0x00}),
     "a delta time is longer than 4 bytes"},
    {"TrackEndsAfterDelta", oneTrack(Bytes{0x00}), "ends in the middle of an event"},
    {"TrackEndsInMessage", oneTrack(Bytes{0x00, 0x90, 0x3C}), "ends in the middle of a channel message"},
    {"RunningStatusWithoutStatus", oneTrack(Bytes{0x00, 0x3C, 0x64}), "data byte 0x3C with no status byte before it"},
    {"StatusWhereDataBelongs", oneTrack(Bytes{0x00, 0x90, 0x3C, 0x90}),
     "track 1, byte 25: data byte expected, found the status byte 0x90"},
    {"MetaPastEndOfTrack", oneTrack(Bytes{0x00, 0xFF, 0x01, 0x0A, 'x'}),
     "a meta event of 10 bytes runs past the end of the track"},
    {"SysExPastEndOfTrack", oneTrack(Bytes{0x00, 0xF0, 0x05, 0x01}),
     "a SysEx event of 5 bytes runs past the end of the track"},
    {"TempoOfTwoBytes", oneTrack(Bytes{0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1}), "tempo event of 2 bytes, not 3"},
    {"TempoOfZero", oneTrack(tempo(0, 0)), "tempo of 0 microseconds per quarter note"},
    {"SystemCommonStatus", oneTrack(Bytes{0x00, 0xF1, 0x00}), "status byte 0xF1 is not allowed in a MIDI file"},
    {"LastsLongerThanADay", midiFile(0, 1, {concat({tempo(0, 0xFFFFFF), noteOn(0x0FFFFFFF)})}), "longer than 24 hours"},
};

// Each row runs as a test of its own, listed for instance as
// Cases/BrokenMidi.IsRefusedWithAClearMessage/EmptyFile, so one can be picked with a filter and a
// failure does not hide the rows after it.
INSTANTIATE_TEST_SUITE_P(Cases, BrokenMidi, testing::ValuesIn(brokenCases),
                         [](const testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

}  // namespace

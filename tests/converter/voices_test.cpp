// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "conversion.h"
#include "converter_fixtures.h"
#include "instrument_bank.h"
#include "register_stream.h"
#include "voice_programming.h"
#include "voices.h"

using namespace tolvane;
using namespace convertertest;

namespace {

// Operator register of a voice: the modulator, or the carrier 3 above it.
uint8_t modulatorRegister(int32_t base, int32_t voice) { return static_cast<uint8_t>(base + operatorOffset[voice]); }
// For voice 8, whose offset is 0x12, base 0x40 gives 0x55.
uint8_t carrierRegister(int32_t base, int32_t voice) { return static_cast<uint8_t>(base + operatorOffset[voice] + 3); }

// The carrier's register 0x40 value of plainRecord at a loudness.
uint8_t carrierLevel(uint32_t loudness) { return static_cast<uint8_t>(0x80 | scaleLevel(0x0A, loudness)); }

// A note key is the channel in the high byte and the note in the low one. When two voices hold the
// same note the lower voice is returned; -1 means that no voice holds it.
int32_t voiceOf(int32_t channel, int32_t note) {
    for (int32_t voice = 0; voice < voiceCount; ++voice) {
        if (voiceTable[voice].noteKey == ((channel << 8) | note)) return voice;
    }
    return -1;
}

// Tests start from a bank in which every record is the same plain one, so a test changes just the
// record or channel field it is about. The converter's tables, clock and register stream are
// globals, which is why they are reset for each test.
class VoicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (InstrumentRecord& record : bank) record = plainRecord();
        instrumentBank.records = bank.data();
        resetConverter();
    }
    // The bank dies with the fixture, so the global pointer must not outlive it.
    void TearDown() override { instrumentBank.records = nullptr; }

    // The carrier's last level write for voice, or -1 when there was none.
    int32_t lastCarrierLevel(int32_t voice) {
        // Register values are not negative, so -1 cannot be mistaken for a level.
        int32_t level = -1;
        for (const Write& write : recordedWrites()) {
            // Keeps overwriting until the end, because starting a note first writes 0x3F to this
            // register and the real level comes later.
            if (write.reg == carrierRegister(0x40, voice)) level = write.value;
        }
        return level;
    }

    // Voice slots point into this array once a note starts, so it has to stay in place for the
    // whole test.
    std::array<InstrumentRecord, BankRecordCount> bank{};
};

// ---------------------------------------------------------------------------------
// The allocator.

struct VoiceSetup {
    bool sounding;
    uint8_t instrument;
    // The tick of the last event that touched the voice; the allocator measures age from it.
    int32_t touchTime;
};
constexpr VoiceSetup freeVoice(uint8_t instrument) { return {false, instrument, 0}; }
constexpr VoiceSetup sounding(uint8_t instrument, int32_t touchTime) { return {true, instrument, touchTime}; }

// One call of the allocator: the state of the voices and the clock before it, and the voice it
// should return, or -1 for none.
struct AllocationCase {
    const char* name;
    int32_t now;
    std::array<VoiceSetup, 8> voices;  // voices 1 to 8
    int32_t flags;
    int32_t expected;
    bool stolen;  // the voice was hard-released before it was returned
};

constexpr uint8_t Wanted = 5;
constexpr uint8_t Other = 9;
constexpr VoiceSetup F = freeVoice(Other);
constexpr VoiceSetup FW = freeVoice(Wanted);

// The order of choice is a free voice that already has the instrument, then a sounding one of that
// instrument untouched for 640 ticks, then the highest free voice, then stealing. When stealing,
// the oldest voice of another instrument competes with the oldest of the same one, and the other
// needs a clear lead in age: at tick 200 an age of 132 beats 100, but 131 does not. NoSteal rules
// out that last stage alone.
const AllocationCase allocationCases[] = {
    {"free voice of the instrument first, the lowest of them", 0, {F, FW, F, F, FW, F, F, F}, 0, 2, false},
    {"free voice of the instrument before an old same-instrument voice",
     1000,
     {sounding(Wanted, 0), F, F, F, F, F, FW, F},
     0,
     7,
     false},
    {"same instrument untouched 640 ticks is taken over while others are free",
     640,
     {sounding(Wanted, 0), F, F, F, F, F, F, F},
     0,
     1,
     false},
    {"same instrument untouched 639 ticks: the highest free voice",
     639,
     {sounding(Wanted, 0), F, F, F, F, F, F, F},
     0,
     8,
     false},
    {"of two free voices of other instruments the higher",
     10,
     {sounding(Other, 0), freeVoice(7), sounding(Other, 0), sounding(Other, 0), freeVoice(8), sounding(Other, 0),
      sounding(Other, 0), sounding(Other, 0)},
     0,
     5,
     false},
    {"sounding voices touched at the same time: the higher is stolen",
     20,
     {sounding(Other, 10), sounding(Other, 10), sounding(Other, 10), sounding(Other, 10), sounding(Other, 10),
      sounding(Other, 10), sounding(Other, 10), sounding(Other, 10)},
     0,
     8,
     true},
    {"the least recently touched other-instrument voice is stolen",
     20,
     {sounding(Other, 10), sounding(Other, 9), sounding(Other, 3), sounding(Other, 10), sounding(Other, 4),
      sounding(Other, 10), sounding(Other, 10), sounding(Other, 10)},
     0,
     3,
     true},
    {"tick 200: other instrument touched at 68 is stolen (100 is not below 100)",
     200,
     {sounding(Other, 150), sounding(Wanted, 100), sounding(Other, 150), sounding(Wanted, 180), sounding(Other, 150),
      sounding(Other, 68), sounding(Other, 150), sounding(Wanted, 190)},
     0,
     6,
     true},
    {"tick 200: other instrument touched at 69, the same-instrument voice is stolen",
     200,
     {sounding(Other, 150), sounding(Wanted, 100), sounding(Other, 150), sounding(Wanted, 180), sounding(Other, 150),
      sounding(Other, 69), sounding(Other, 150), sounding(Wanted, 190)},
     0,
     2,
     true},
    {"only the instrument sounds: its oldest voice is stolen",
     300,
     {sounding(Wanted, 101), sounding(Wanted, 102), sounding(Wanted, 103), sounding(Wanted, 50), sounding(Wanted, 105),
      sounding(Wanted, 106), sounding(Wanted, 107), sounding(Wanted, 108)},
     0,
     4,
     true},
    {"NoSteal with every voice sounding gives no voice",
     100,
     {sounding(Other, 0), sounding(Other, 0), sounding(Other, 0), sounding(Other, 0), sounding(Other, 0),
      sounding(Other, 0), sounding(Wanted, 0), sounding(Other, 0)},
     NoSteal,
     -1,
     false},
    {"NoSteal still takes a free voice",
     100,
     {sounding(Other, 0), sounding(Other, 0), F, sounding(Other, 0), sounding(Other, 0), sounding(Other, 0),
      sounding(Other, 0), sounding(Other, 0)},
     NoSteal,
     3,
     false},
    {"NoSteal still takes over a 640-tick-old same-instrument voice",
     700,
     {sounding(Other, 0), sounding(Other, 0), sounding(Wanted, 0), sounding(Other, 0), sounding(Other, 0),
      sounding(Other, 0), sounding(Other, 0), sounding(Other, 0)},
     NoSteal,
     3,
     false},
};

TEST_F(VoicesTest, AllocatorFollowsItsRulesAndTieBreaks) {
    for (const AllocationCase& c : allocationCases) {
        SCOPED_TRACE(c.name);
        // Cases fill the global voice table and a theft adds records, so both must be cleared
        // before the next case.
        resetConverter();
        currentTime = c.now;
        // Voice 0 waits free with the wanted instrument in every case; it is never chosen.
        voiceTable[0].instrument = Wanted;
        for (int32_t voice = 1; voice <= 8; ++voice) {
            // The table of a case begins with voice 1, hence the shift by one.
            const VoiceSetup& setup = c.voices[voice - 1];
            VoiceSlot& slot = voiceTable[voice];
            slot.instrument = setup.instrument;
            slot.touchTime = setup.touchTime;
            // A stolen voice is keyed off at the pitch of its played note, so the slot needs a
            // valid note even though nothing was played.
            slot.playedNote = 60;
            slot.instrumentVoice = &bank[setup.instrument].voices[0];
            // The voice number stands in for the channel, which gives every sounding voice its own
            // key. Free voices keep the key the reset gave them.
            if (setup.sounding) slot.noteKey = static_cast<uint16_t>(voice << 8 | 60);
        }
        EXPECT_EQ(allocateVoice(c.flags, Wanted), c.expected);
        // Six records, because these voices never had a pitch written and the key-off therefore
        // records the low F-number byte too. After a real note that byte is unchanged and is left
        // out, as in StolenVoiceIsKeyedOffThenSilenced.
        const int32_t expectedRecords = c.stolen ? 6 : 0;  // key-off (A and B) and two silencing pairs
        EXPECT_EQ(recordCount(), expectedRecords);
        if (c.stolen) {
            // Stealing releases the voice but does not claim it; the slot stays free until the
            // caller fills it in.
            EXPECT_EQ(voiceTable[c.expected].noteKey, FreeKey);
        }
    }
}

TEST_F(VoicesTest, StolenVoiceIsKeyedOffThenSilenced) {
    currentTime = 50;
    for (int32_t note = 40; note < 48; ++note) noteOn(0, note, 100);  // voices 8 down to 1, all at tick 50
    // With another instrument wanted, no voice qualifies for reuse. All eight are equally old, so
    // the tie goes to the highest, voice 8.
    channelTable[0].instrument = 1;
    const int32_t before = recordCount();
    noteOn(0, 60, 100);
    const std::vector<Write> writes = recordedWrites(before);
    // The copy below takes five elements, so a shorter list has to end the test here.
    ASSERT_GE(writes.size(), 5u);
    // Voice 8 held note 40: F-number 869 (0x365) in block 1; the key-off clears bit 5 only.
    const std::vector<Write> release(writes.begin(), writes.begin() + 5);
    // The register 0xA8 is missing because the key-off repeats the value it already holds. The
    // rest sets the release registers to 15 and the levels to 63, the quietest, so nothing of the
    // old note is heard under the new one.
    EXPECT_EQ(release, (std::vector<Write>{{0xB8, 0x07},
                                           {modulatorRegister(0x80, 8), 15},
                                           {carrierRegister(0x80, 8), 15},
                                           {modulatorRegister(0x40, 8), 63},
                                           {carrierRegister(0x40, 8), 63}}));
    // The new note takes over the slot just freed, and the stolen note's key is gone, so a later
    // release of note 40 would find nothing.
    EXPECT_EQ(voiceOf(0, 60), 8);
    EXPECT_EQ(voiceOf(0, 40), -1);
}

// ---------------------------------------------------------------------------------
// Starting notes.

TEST_F(VoicesTest, NoteStartWritesOperatorsPanLevelsThenPitch) {
    // Programming a voice sets both side bits, so the channel's pan has to be written after it, as
    // the two writes to 0xC8 show.
    channelTable[0].pan = -40;
    // A volume of -1 asks for the channel's last started volume, which is 100 after a reset.
    noteOn(0, 60, -1);
    // Voice 8, operators 0x12 and 0x15; loudness 100 * 127 / 127.
    const std::vector<Write> expected = {
        {0x52, 0x3F}, {0x55, 0x3F}, {0x32, 0x21}, {0x35, 0x22}, {0x72, 0xF0}, {0x75, 0xF1},
        {0x92, 0x44}, {0x95, 0x45}, {0xF2, 0x00}, {0xF5, 0x01}, {0xC8, 0x3E},  // programVoice
        {0xC8, 0x1E},                                                          // pan -40: left
        {0x52, 0x45}, {0x55, 0x90},                                            // levels
        {0xA8, 0xB2}, {0xB8, 0x2E},                                            // note 60, key on
    };
    // The order matters: the pitch write carries the key-on bit, so it comes last, when operators,
    // pan and levels are in place. The modulator keeps its plain level 5 (0x45), while the
    // carrier's 10 becomes 16 at loudness 100, giving 0x90.
    EXPECT_EQ(recordedWrites(), expected);
    EXPECT_EQ(voiceTable[8].noteKey, 60);
    EXPECT_EQ(voiceTable[8].instrument, 0);
    EXPECT_EQ(voiceTable[8].noteVolume, 100);
    // The slot refers to the bank's own record and not to a copy.
    EXPECT_EQ(voiceTable[8].instrumentVoice, &bank[0].voices[0]);
}

// Percussion picks its record by note, not by the channel's instrument: note 35 maps to record 128
// and note 81 to 128 + 46 = 174.
TEST_F(VoicesTest, PercussionNotesOutside35To81AreIgnored) {
    struct Case {
        int32_t note;
        int32_t record;  // -1: ignored
    };
    for (const Case c : {Case{34, -1}, Case{35, 128}, Case{81, 174}, Case{82, -1}}) {
        SCOPED_TRACE(c.note);
        resetConverter();
        noteOn(PercussionChannel, c.note, 100);
        if (c.record < 0) {
            EXPECT_EQ(streamLength(), 0);
            EXPECT_EQ(soundingVoiceCount(), 0);
            continue;
        }
        const int32_t voice = voiceOf(PercussionChannel, c.note);
        // Fatal on failure, since the voice is used as an index below and -1 would be out of
        // range.
        ASSERT_EQ(voice, 8);
        EXPECT_EQ(voiceTable[voice].instrument, c.record);
        EXPECT_EQ(voiceTable[voice].instrumentVoice, &bank[c.record].voices[0]);
        EXPECT_EQ(voiceTable[voice].playedNote, 60) << "percussion sounds note 60 whatever the event's note";
    }
}

// The slot keeps two notes: the key with the event's note 70, by which noteOff finds it, and the
// played note 50, which sets the pitch.
TEST_F(VoicesTest, FixedPitchSoundsTheFixedNoteButKeepsTheEventNoteForRelease) {
    bank[3].flags = FixedPitch;
    bank[3].fixedNote = 50;
    channelTable[4].instrument = 3;
    noteOn(4, 70, 100);
    const int32_t voice = voiceOf(4, 70);
    // Voice 0 is not given out by the allocator, so a valid voice here is above 0.
    ASSERT_GT(voice, 0);
    EXPECT_EQ(voiceTable[voice].playedNote, 50);
    noteOff(4, 70);
    EXPECT_EQ(soundingVoiceCount(), 0);
}

// The sum of note, signed low byte and 12 is moved by whole octaves until it lies in 0 to 127, so
// the pitch class survives. For 127 with offset 127 that is 266 - 144 = 122.
TEST_F(VoicesTest, PlayedNoteAddsTheOffsetsLowByteAndTwelveFoldedIntoRange) {
    struct Case {
        int32_t note;
        int16_t noteOffset;
        uint8_t playedNote;
    };
    const Case cases[] = {
        {60, 0, 72},                         // 12 is always added
        {60, -12, 60},    {60, 0x0100, 72},  // only the low byte counts
        {60, 0x01F4, 60},                    // low byte 0xF4 is -12
        {120, 0, 120},                       // 132 folds down one octave
        {127, 127, 122},                     // 266 folds down twelve octaves
        {0, -128, 4},                        // -116 folds up ten octaves
        {5, -24, 5},                         // -7 folds up one octave
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "note " << c.note << " offset " << c.noteOffset);
        // Frees the previous case's voice, so that the note lands on voice 8 again.
        resetVoices();
        bank[0].voices[0].noteOffset = c.noteOffset;
        noteOn(0, c.note, 100);
        EXPECT_EQ(voiceTable[8].playedNote, c.playedNote);
    }
}

TEST_F(VoicesTest, InstrumentsFrom175AreDroppedAtNoteOn) {
    for (const int32_t instrument : {175, 255}) {
        SCOPED_TRACE(instrument);
        // Controller 0 stores the number unchecked by range; the limit takes effect when a note
        // starts.
        controllerChange(2, 0, instrument);
        noteOn(2, 60, 90);
        EXPECT_EQ(streamLength(), 0);
        EXPECT_EQ(soundingVoiceCount(), 0);
        // Still the initial 100 and not 90: a dropped note leaves the channel's remembered volume
        // alone.
        EXPECT_EQ(channelTable[2].lastNoteVolume, 100);
    }
    // 174 is the highest instrument that still sounds.
    controllerChange(2, 0, 174);
    noteOn(2, 60, 90);
    EXPECT_EQ(voiceTable[8].instrument, 174);
}

TEST_F(VoicesTest, NoteWithoutVolumeTakesTheChannelsLastStartedVolume) {
    noteOn(1, 60, -1);
    EXPECT_EQ(voiceTable[voiceOf(1, 60)].noteVolume, 100);
    noteOn(1, 61, 90);
    noteOn(1, 62, -1);
    EXPECT_EQ(voiceTable[voiceOf(1, 62)].noteVolume, 90);

    // A percussion note that finds no voice leaves the older volume in place.
    resetVoices();
    // Eight notes fill voices 1 to 8. Percussion does not steal, so the ninth gets none.
    for (int32_t note = 35; note < 43; ++note) noteOn(PercussionChannel, note, 80);
    noteOn(PercussionChannel, 43, 90);
    EXPECT_EQ(voiceOf(PercussionChannel, 43), -1);
    // The volume is remembered only once a voice is found, so the failed note's 90 does not
    // replace 80.
    EXPECT_EQ(channelTable[PercussionChannel].lastNoteVolume, 80);
}

TEST_F(VoicesTest, LoudnessIsNoteVolumeTimesChannelVolumeOver127) {
    struct Case {
        int32_t noteVolume;
        int32_t channelVolume;
        uint32_t loudness;
    };
    // The division drops the remainder: 100 * 64 / 127 = 50. The product is not limited, so 255 *
    // 255 / 127 = 512, but the level scaling counts that as 127 and both cases expect the same
    // byte.
    for (const Case c : {Case{100, 64, 50}, Case{127, 127, 127}, Case{90, 0, 0}, Case{255, 255, 512}}) {
        SCOPED_TRACE(testing::Message() << c.noteVolume << " x " << c.channelVolume);
        resetConverter();
        // Set after the reset, which would undo it, and before the note, which reads it.
        channelTable[0].volume = c.channelVolume;
        noteOn(0, 60, c.noteVolume);
        EXPECT_EQ(lastCarrierLevel(8), carrierLevel(c.loudness));
    }
}

// The second note does not reuse the first voice, because that one was touched less than 640 ticks
// ago; it gets the next free voice down. Release goes through all voices with the key, so none is
// left hanging.
TEST_F(VoicesTest, SameNoteTwiceTakesTwoVoicesAndOneReleaseFreesBoth) {
    noteOn(0, 60, 100);
    noteOn(0, 60, 100);
    EXPECT_EQ(voiceTable[8].noteKey, 60);
    EXPECT_EQ(voiceTable[7].noteKey, 60);
    noteOff(0, 60);
    EXPECT_EQ(soundingVoiceCount(), 0);
}

// Each percussion note has its own record, so the repeated 35 can take over just the voice already
// playing 35. One tick early the note is dropped without a record.
TEST_F(VoicesTest, NinthPercussionNoteWaitsFor640TicksAndTakesOverWithoutKeyOff) {
    for (int32_t note = 35; note < 43; ++note) noteOn(PercussionChannel, note, 100);
    const int32_t voiceOf35 = voiceOf(PercussionChannel, 35);
    currentTime = 639;
    int32_t before = recordCount();
    noteOn(PercussionChannel, 35, 100);
    EXPECT_EQ(recordCount(), before);
    currentTime = 640;
    before = recordCount();
    noteOn(PercussionChannel, 35, 100);
    const std::vector<Write> writes = recordedWrites(before);
    // Guards the call of front() below, which needs at least one element.
    ASSERT_FALSE(writes.empty());
    // The first record is programVoice silencing the modulator. A theft would have put the key-off
    // in register 0xB0 plus the voice ahead of it.
    EXPECT_EQ(writes.front(), (Write{modulatorRegister(0x40, voiceOf35), 0x3F})) << "no key-off before the new note";
    EXPECT_EQ(voiceTable[voiceOf35].touchTime, 640);
}

// ---------------------------------------------------------------------------------
// Releasing notes.

TEST_F(VoicesTest, ReleasingAFreeVoiceWritesNothing) {
    for (const bool hard : {false, true}) {
        // Checked for both kinds, as a hard release would otherwise write its silencing values as
        // well.
        releaseVoice(5, hard);
        EXPECT_EQ(streamLength(), 0);
    }
}

// The key-off computes the pitch anew from the played note and the channel's bend at that moment.
// The low byte therefore changes from 0xB2 to 0xC6 along with the key bit.
TEST_F(VoicesTest, ReleaseKeysOffWithTheChannelsPresentBend) {
    noteOn(3, 60, 100);
    const int32_t before = recordCount();
    channelTable[3].bend = 32;  // changed without re-pitching the voice
    noteOff(3, 60);
    // Note 60 with bend 32 is F-number 710 (0x2C6) in block 3, key bit clear.
    EXPECT_EQ(recordedWrites(before), (std::vector<Write>{{0xA8, 0xC6}, {0xB8, 0x0E}}));
    EXPECT_EQ(voiceTable[8].noteKey, FreeKey);
    EXPECT_EQ(voiceTable[8].instrument, 0) << "a released voice keeps its instrument";
}

TEST_F(VoicesTest, ReleaseOfANoteThatDoesNotSoundDoesNothing) {
    noteOn(3, 60, 100);
    const int32_t before = recordCount();
    noteOff(3, 61);
    noteOff(4, 60);
    // The note is compared whole: 60 | 0x80 is 188, not 60, so the top bit is not masked off.
    noteOff(3, 60 | 0x80);
    EXPECT_EQ(recordCount(), before);
    EXPECT_EQ(soundingVoiceCount(), 1);
}

// ---------------------------------------------------------------------------------
// Pitch wheel and controllers.

TEST_F(VoicesTest, ChannelEventsRefreshTouchTimeExceptInstrumentChanges) {
    // Negative, so it cannot collide with a controller number in the table.
    constexpr int32_t Wheel = -1;  // a pitch-wheel event instead of a controller
    struct Case {
        const char* name;
        int32_t controller;
        bool refreshes;
    };
    // A refreshed touch time makes a voice look younger to the allocator and so puts off its reuse
    // or theft. An instrument change leaves sounding voices as they are and gives them no such
    // delay.
    const Case cases[] = {
        {"pitch wheel", Wheel, true},   {"volume", 3, true}, {"pan", 4, true}, {"instrument", 0, false},
        {"other controller", 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetVoices();
        currentTime = 0;
        noteOn(2, 60, 100);
        noteOn(2, 64, 100);
        noteOn(3, 60, 100);
        // Later than the notes' tick 0, so that a refresh can be told from the starting value.
        currentTime = 50;
        if (c.controller == Wheel) {
            pitchWheel(2, 10);
        } else {
            controllerChange(2, c.controller, 20);
        }
        EXPECT_EQ(voiceTable[voiceOf(2, 60)].touchTime, c.refreshes ? 50 : 0);
        EXPECT_EQ(voiceTable[voiceOf(2, 64)].touchTime, c.refreshes ? 50 : 0);
        // The same note on another channel shows that events are matched by channel and not by
        // note.
        EXPECT_EQ(voiceTable[voiceOf(3, 60)].touchTime, 0);
    }
}

// The note on channel 5 adds no record, as the wheel reaches the voices of its own channel alone.
// Being stored in the channel, the bend also applies to later notes and key-offs.
TEST_F(VoicesTest, PitchWheelRepitchesTheChannelsVoicesWithKeyHeld) {
    noteOn(2, 60, 100);
    noteOn(5, 62, 100);
    const int32_t before = recordCount();
    pitchWheel(2, 32);
    // F-number 710 keeps the high bits of 690, so register 0xB8 is unchanged.
    EXPECT_EQ(recordedWrites(before), (std::vector<Write>{{0xA8, 0xC6}}));
    EXPECT_EQ(channelTable[2].bend, 32);
}

// The instrument is kept in the channel and copied to the voice slot when a note starts, so the
// sounding voice still has 0 after the change.
TEST_F(VoicesTest, InstrumentChangeActsOnTheNextNoteOnly) {
    noteOn(2, 60, 100);
    const int32_t before = recordCount();
    controllerChange(2, 0, 6);
    EXPECT_EQ(recordCount(), before);
    EXPECT_EQ(voiceTable[8].instrument, 0);
    noteOn(2, 62, 100);
    EXPECT_EQ(voiceTable[voiceOf(2, 62)].instrument, 6);
}

TEST_F(VoicesTest, VolumeControllerRescalesTheChannelsVoices) {
    noteOn(2, 60, 100);
    noteOn(3, 60, 100);
    // Voice 7 holds the note of channel 3, started second; its level is kept to show that channel
    // 2's controller leaves it alone.
    const int32_t otherLevel = lastCarrierLevel(7);
    controllerChange(2, 3, 0);
    EXPECT_EQ(channelTable[2].volume, 0);
    // At loudness 0 the level is 63 whatever the record says, so the register reads 0xBF.
    EXPECT_EQ(lastCarrierLevel(8), carrierLevel(0));
    EXPECT_EQ(lastCarrierLevel(7), otherLevel);
}

// Sounding voices get the full difference while the channel stores it in 8 signed bits. For 200
// that is 136, right of centre, against 136 - 256 = -120, left of centre, so the next note changes
// sides.
TEST_F(VoicesTest, PanControllerGivesSoundingVoicesTheValueMinus64AndKeeps8Bits) {
    noteOn(2, 60, 100);
    controllerChange(2, 4, 0);  // -64: left
    EXPECT_EQ(channelTable[2].pan, -64);
    EXPECT_EQ(recordedWrites().back(), (Write{0xC8, 0x1E}));
    controllerChange(2, 4, 200);  // 136 for the sounding voice: right
    EXPECT_EQ(recordedWrites().back(), (Write{0xC8, 0x2E}));
    EXPECT_EQ(channelTable[2].pan, -120) << "136 kept in 8 bits";
    noteOff(2, 60);
    const int32_t before = recordCount();
    // The released voice 8 still has the instrument and is free, so it is chosen again and the
    // same registers are written.
    noteOn(2, 60, 100);  // a new note takes the 8-bit value: left
    const std::vector<Write> writes = recordedWrites(before);
    // Protects the step back of four elements from the end.
    ASSERT_GE(writes.size(), 4u);
    // Register 0xA8 is absent between level and key-on, because note 60 without bend leaves its
    // low byte as it was. 0xB8 is recorded since the release had cleared the key bit.
    EXPECT_EQ(std::vector<Write>(writes.end() - 4, writes.end()),
              (std::vector<Write>{{0xC8, 0x1E}, {0x52, 0x45}, {0x55, carrierLevel(100)}, {0xB8, 0x2E}}));
}

}  // namespace

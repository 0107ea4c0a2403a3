// SPDX-License-Identifier: MIT
// What brennock reads of mid2mus's and tolvane's output, on the tools' own lines.
#include "tool_output.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct MidiCase {
    const char* name;
    std::string output;
    bool found;
    uint64_t milliseconds;
};

void PrintTo(const MidiCase& c, std::ostream* out) { *out << c.name; }

class Mid2musOutput : public testing::TestWithParam<MidiCase> {};

TEST_P(Mid2musOutput, GivesTheMidiFilesLength) {
    const MidiCase& c = GetParam();
    uint64_t milliseconds = 0;
    EXPECT_EQ(brennock::midiLength(c.output, milliseconds), c.found);
    if (c.found) {
        EXPECT_EQ(milliseconds, c.milliseconds);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Mid2musOutput,
    testing::Values(MidiCase{"WholeReport",
                             "mid2mus: song.mid -> song.mus\n"
                             "MIDI: format 1, 2 tracks, division 96, 1 tempo event, length 01:32.903\n"
                             "MUS: 24 events, 1 instrument, body 96 bytes, length 01:32 (12903 ticks)\n"
                             "Skipped 0 SysEx and 3 meta events\n",
                             true, 92903},
                    MidiCase{"LongTune", "MIDI: format 0, 1 track, division 480, 0 tempo events, length 125:07.010\n",
                             true, 7507010},
                    // Only the MIDI line counts: the MUS line's length is the score's.
                    MidiCase{"NoMidiLine", "MUS: 24 events, 1 instrument, body 96 bytes, length 01:32 (12903 ticks)\n",
                             false, 0},
                    MidiCase{"LengthInAnotherForm",
                             "MIDI: format 1, 2 tracks, division 96, 1 tempo event, length unknown\n", false, 0},
                    MidiCase{"NothingPrinted", "", false, 0}),
    [](const testing::TestParamInfo<MidiCase>& info) { return std::string(info.param.name); });

struct TolvaneCase {
    const char* name;
    std::string output;
    std::string scoreLength;
    bool truncated;
    std::string failure;
};

void PrintTo(const TolvaneCase& c, std::ostream* out) { *out << c.name; }

class TolvaneOutput : public testing::TestWithParam<TolvaneCase> {};

TEST_P(TolvaneOutput, GivesTheLengthTheCutAndTheLastLines) {
    const TolvaneCase& c = GetParam();
    const brennock::TolvaneReport report = brennock::readTolvaneReport(c.output);
    EXPECT_EQ(report.scoreLength, c.scoreLength);
    EXPECT_EQ(report.truncated, c.truncated);
    EXPECT_EQ(brennock::tolvaneFailure(c.output), c.failure);
}

const std::string Banner =
    "TOLVANE v2.0 converter for Wolf3D build form Dec 24 2026\n"
    "Written by Tamsk for the Brennock project\n"
    "--------------------------------------------------------\n\n";

INSTANTIATE_TEST_SUITE_P(
    Lines, TolvaneOutput,
    testing::Values(
        TolvaneCase{"WholeTune",
                    Banner + "Reading input file sample.mus...\n\nConversion done!\nOutput tune length: 00:08 \n"
                             "Playing peak is 5\n\nOpening sample.imf for output...\nMusic chunk length is 2656\n\n",
                    "00:08", false, "\nOpening sample.imf for output...\nMusic chunk length is 2656"},
        TolvaneCase{"CutAtTheSizeLimit",
                    Banner + "Conversion done!\nOutput tune length: 03:41 [truncated]\nPlaying peak is 9\n", "03:41",
                    true, "Conversion done!\nOutput tune length: 03:41 [truncated]\nPlaying peak is 9"},
        // The mark counts only on the length line.
        TolvaneCase{"MarkElsewhere", "Reading input file [truncated].mus...\nOutput tune length: 00:02 \n", "00:02",
                    false, "Reading input file [truncated].mus...\nOutput tune length: 00:02 "},
        TolvaneCase{"Failed", Banner + "Reading input file nope.mus...\nCan't open file\n\nError reading input file.\n",
                    "", false, "Can't open file\n\nError reading input file."},
        TolvaneCase{"OneLine", "Error reading input file.", "", false, "Error reading input file."},
        TolvaneCase{"NothingPrinted", "", "", false, ""}),
    [](const testing::TestParamInfo<TolvaneCase>& info) { return std::string(info.param.name); });

}  // namespace

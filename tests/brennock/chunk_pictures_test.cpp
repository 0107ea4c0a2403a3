// SPDX-License-Identifier: MIT
// The picture draws what its width shows: notes of a voice within one pixel's column
// become a bar for each run of neighbouring semitones they touch, a note wider than a
// pixel keeps its own bar, and the time axis keeps to a dozen ticks at any length.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "chunk_pictures.h"

namespace {

using brennock::ChunkKind;
using brennock::Note;
using brennock::Timeline;

double hertzOf(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

std::vector<std::string> titlesOf(const std::string& svg) {
    std::vector<std::string> titles;
    for (size_t at = svg.find("<title>"); at != std::string::npos; at = svg.find("<title>", at + 1))
        titles.push_back(svg.substr(at + 7, svg.find("</title>", at) - at - 7));
    return titles;
}

size_t countOf(const std::string& svg, const std::string& what) {
    size_t count = 0;
    for (size_t at = svg.find(what); at != std::string::npos; at = svg.find(what, at + 1)) ++count;
    return count;
}

// 10 600 ticks over the plot's 1060 pixels: ten ticks a pixel.
Timeline soundOf(const std::vector<Note>& notes) { return Timeline{140, 10600, notes, {}, 0, {}}; }

TEST(ChunkPictures, NotesWithinAPixelAreDrawnByTheirRunsOfSemitones) {
    const Timeline timeline = soundOf({
        {0, 0, 2, hertzOf(60), false},  // C4, C#4 and C4 again: one run
        {0, 2, 4, hertzOf(61), false},
        {0, 4, 6, hertzOf(60), false},
        {0, 6, 8, hertzOf(64), false},    // E4 apart from them: a run of its own
        {1, 3, 5, hertzOf(72), false},    // another voice in the same column
        {0, 10, 40, hertzOf(67), false},  // three pixels wide: alone, at its pitch
        {0, 41, 42, hertzOf(62), false},  // alone in its column
    });
    const std::string svg = brennock::svgPicture({"t", ChunkKind::AdLib, false}, timeline);
    const std::vector<std::string> titles = titlesOf(svg);
    const std::vector<std::string> expected = {"voice 0: 3 notes within a pixel, C4 to C#4", "voice 0: E4",
                                               "voice 0: G4", "voice 0: D4", "voice 1: C5"};
    EXPECT_EQ(titles, expected);
}

TEST(ChunkPictures, AMillionTonesDrawAtMostAFewBarsAColumn) {
    std::vector<Note> notes;
    for (uint64_t tick = 0; tick < 1000000; ++tick)
        notes.push_back({-1, tick, tick + 1, 1193182.0 / (60.0 * static_cast<double>(1 + tick % 255)), false});
    Timeline timeline{140, 1000000, notes, {}, 0, {}};
    const std::string svg = brennock::svgPicture({"t", ChunkKind::PcSpeaker, false}, timeline);
    EXPECT_LT(countOf(svg, "<rect"), 1060u * 50u);
    EXPECT_GT(countOf(svg, " tones within a pixel, "), 1000u);
}

TEST(ChunkPictures, TheTimeAxisKeepsToADozenTicksAtAnyLength) {
    for (uint64_t length : std::vector<uint64_t>{140, 140 * 3600, 140 * 86400, 0xFFFFFFFF}) {
        const std::string svg =
            brennock::svgPicture({"t", ChunkKind::PcSpeaker, false}, Timeline{140, length, {}, {}, 0, {}});
        EXPECT_LE(countOf(svg, " s</text>"), 13u) << length;
    }
}

// The texts of one group of the picture ("pitch", "drums", ...), in order.
std::vector<std::string> textsOf(const std::string& svg, const std::string& group) {
    std::vector<std::string> texts;
    const size_t from = svg.find("<g class=\"" + group + "\"");
    if (from == std::string::npos) return texts;
    const size_t to = svg.find("</g>", from);
    for (size_t at = svg.find("<text", from); at < to; at = svg.find("<text", at + 1)) {
        const size_t open = svg.find('>', at) + 1;
        texts.push_back(svg.substr(open, svg.find("</text>", open) - open));
    }
    return texts;
}

// An attribute of each <rect> of the notes, in order.
std::vector<std::string> noteAttributes(const std::string& svg, const std::string& name) {
    std::vector<std::string> values;
    const size_t from = svg.find("<g class=\"notes\">");
    const size_t to = svg.find("</g>", from);
    for (size_t at = svg.find("<rect", from); at < to; at = svg.find("<rect", at + 1)) {
        const size_t end = svg.find('>', at);
        const size_t attr = svg.find(" " + name + "=\"", at);
        values.push_back(attr < end ? svg.substr(attr + name.size() + 3,
                                                 svg.find('"', attr + name.size() + 3) - attr - name.size() - 3)
                                    : "");
    }
    return values;
}

Timeline musicOf(const std::vector<Note>& notes, uint64_t length = 1060) {
    return Timeline{700, length, notes, {}, 0, {}};
}

Note note(int voice, uint64_t start, uint64_t end, int midi, uint8_t attenuation = 0) {
    Note n{voice, start, end, hertzOf(midi), false};
    n.attenuation = attenuation;
    return n;
}

struct LabelCase {
    const char* name;
    std::vector<int> played;          // MIDI notes, one after the other
    std::vector<std::string> labels;  // the pitch axis, bottom to top
};

void PrintTo(const LabelCase& c, std::ostream* out) { *out << c.name; }

class PitchLabels : public testing::TestWithParam<LabelCase> {};

// The scale runs a row past the outer notes; rows tall enough each get a label, else
// each C does and then the notes played, where they leave room.
TEST_P(PitchLabels, NameTheRowsANoteCanBeReadBy) {
    std::vector<Note> notes;
    uint64_t at = 0;
    for (int midi : GetParam().played) notes.push_back(note(1, at, at + 10, midi)), at += 20;
    const std::string svg = brennock::svgPicture({"t", ChunkKind::Music, false}, musicOf(notes));
    EXPECT_EQ(textsOf(svg, "pitch"), GetParam().labels);
}

INSTANTIATE_TEST_SUITE_P(
    ChunkPictures, PitchLabels,
    testing::Values(LabelCase{"TallRowsEachLabelled", {60, 64}, {"B3", "C4", "C#4", "D4", "D#4", "E4", "F4"}},
                    // 74 rows of 420 / 74 = 5.7 pixels: labels two rows apart at the closest,
                    // so C#4 beside C4 goes without
                    LabelCase{"ShortRowsTheCsAndTheNotesPlayed",
                              {36, 45, 60, 61, 62, 64, 67, 108},
                              {"C2", "A2", "C3", "C4", "D4", "E4", "G4", "C5", "C6", "C7", "C8"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChunkPictures, LoudnessShadesRepeatedNotesStayApartUnisonShowsLostNotesLeftOut) {
    Note lost = note(3, 300, 300, 72);  // keyed on and off at once: left out
    lost.lost = true;
    const Timeline timeline = musicOf({
        note(1, 0, 100, 60),        // 100 pixels, loudest: no shade
        note(1, 100, 200, 60, 63),  // at once, the same pitch: a pixel short, quietest
        note(2, 0, 100, 60, 21),    // in unison with voice 1, a third down
        lost,
    });
    const std::string svg = brennock::svgPicture({"t", ChunkKind::Music, false}, timeline);
    EXPECT_EQ(noteAttributes(svg, "width"), (std::vector<std::string>{"99.0", "99.0", "99.0"}));
    EXPECT_EQ(noteAttributes(svg, "fill-opacity"), (std::vector<std::string>{"", "0.20", "0.73"}));
    // Rows of 16 pixels (C4 alone and a row each side): voice 2 a twelfth of one lower than voice 1.
    const std::vector<std::string> y = noteAttributes(svg, "y");
    ASSERT_EQ(y.size(), 3u);
    EXPECT_NEAR(std::stod(y[2]) - std::stod(y[0]), 16.0 / 12, 0.1);
    EXPECT_TRUE(svg.find("3 notes (and 1 keyed on and off at once, never heard)") != std::string::npos);
    EXPECT_EQ(countOf(svg, "C5"), 0u);  // the lost note takes no row either
}

TEST(ChunkPictures, DrumsInRowsOfTheirOwn) {
    Timeline timeline = musicOf({note(1, 0, 50, 60)});
    for (brennock::Drum drum : {brennock::Drum::BassDrum, brennock::Drum::HiHat}) {
        Note hit = note(drum == brennock::Drum::BassDrum ? 6 : 7, 100, 110, 40);
        hit.drum = drum;
        timeline.notes.push_back(hit);
    }
    const std::string svg = brennock::svgPicture({"t", ChunkKind::Music, false}, timeline);
    EXPECT_EQ(textsOf(svg, "drums"), (std::vector<std::string>{"bass drum", "snare", "tom-tom", "cymbal", "hi-hat"}));
    const std::vector<std::string> titles = titlesOf(svg);
    EXPECT_EQ(std::vector<std::string>(titles.begin() + 1, titles.end()),
              (std::vector<std::string>{"bass drum (voice 6)", "hi-hat (voice 7)"}));
    EXPECT_EQ(textsOf(svg, "pitch"), (std::vector<std::string>{"B3", "C4", "C#4"}));  // E2 is no note's row
}

TEST(ChunkPictures, TheGridInBeats) {
    Timeline timeline = musicOf({}, 7000);  // 10 s at 90 a minute: 15 beats
    const std::string svg = brennock::svgPicture({"t", ChunkKind::Music, false, 90}, timeline);
    EXPECT_EQ(textsOf(svg, "time"),
              (std::vector<std::string>{"0", "2", "4", "6", "8", "10", "12", "14",
                                        "beats at 90 a minute (700 delay units a second; the chunk lasts 7000 "
                                        "delay units)"}));
    EXPECT_EQ(countOf(svg.substr(svg.find("<g class=\"grid\">"),
                                 svg.find("<g class=\"time\"") - svg.find("<g class=\"grid\">")),
                      "<line"),
              14u);  // a line at each beat inside the plot
}

TEST(ChunkPictures, InstrumentChangesNamedFromTheBank) {
    const brennock::InstrumentRegisters piano = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    brennock::InstrumentRegisters other = piano;
    other[10] = 0;
    Timeline timeline = musicOf({note(1, 0, 50, 60)});
    timeline.instrumentChanges = {{1, 0, piano}, {1, 500, other}};
    const std::string svg =
        brennock::svgPicture({"t", ChunkKind::Music, false, 0, {{piano, "Acoustic Grand Piano"}}}, timeline);
    const std::vector<std::string> titles = titlesOf(svg);
    EXPECT_EQ(std::vector<std::string>(titles.begin() + 1, titles.end()),
              (std::vector<std::string>{"voice 1: instrument change to Acoustic Grand Piano",
                                        "voice 1: instrument change"}));
    EXPECT_EQ(textsOf(svg, "instruments"), std::vector<std::string>{"Acoustic Grand Piano"});
}

}  // namespace

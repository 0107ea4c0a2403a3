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

}  // namespace

// SPDX-License-Identifier: MIT
// The game's layouts: which layout a pair has (by its header's entries and its
// markers), the names that resolve to which chunk in each, the errors of names that
// do not, and the finding of the pair's files whatever the case of their names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "byte_fixtures.h"
#include "chunk_references.h"
#include "failures.h"
#include "game_layouts.h"
#include "pair_access.h"
#include "pair_format.h"
#include "pair_names.h"
#include "sample_data.h"
#include "test_support.h"

namespace {

using namespace brennock;
using brennocktest::operator+;
using testsupport::TempDir;

// A pair as the layouts see it: its chunks with their bytes.
struct AudioPair {
    std::string headerPath;
    std::string dataPath;
    std::vector<PairChunk> chunks;
};

AudioPair pairOf(const sampledata::AudioPairBytes& bytes) {
    std::vector<int32_t> offsets;
    for (size_t at = 0; at + 4 <= bytes.header.size(); at += 4)
        offsets.push_back(pairstore::decodeEntry(&bytes.header[at]));
    return {"audiohed.TST", "audiot.TST", chunksOf(offsets, bytes.data)};
}

AudioPair wolf3dPair() { return pairOf(sampledata::gameShapedPair(sampledata::Wolf3dSounds, sampledata::Wolf3dTunes)); }
AudioPair spearPair() { return pairOf(sampledata::gameShapedPair(sampledata::SpearSounds, sampledata::SpearTunes)); }

// The chunks without any marker, as a pair that never had them.
AudioPair withoutMarkers(AudioPair pair) {
    for (PairChunk& chunk : pair.chunks) chunk.bytes = withoutSectionMarker(chunk.bytes);
    return pair;
}

std::string layoutKey(const GameLayout* layout) { return layout == nullptr ? "none" : layout->key; }

TEST(GameLayouts, HaveTheGamesShape) {
    const GameLayout* wolf3d = layoutNamed("wolf3d", "test");
    const GameLayout* spear = layoutNamed("spear", "test");
    EXPECT_EQ(wolf3d->headerEntries(), 289);
    EXPECT_EQ(spear->headerEntries(), 268);
    EXPECT_EQ(wolf3d->firstChunkOf(Section::Music), 261);
    EXPECT_EQ(spear->firstChunkOf(Section::Digitized), 162);
    EXPECT_EQ(wolf3d->nameOf(288), "");  // the end entry
    EXPECT_EQ(layoutNamed("none", "test"), nullptr);
    EXPECT_THROW(layoutNamed("doom", "test"), UsageError);
    // A sound's name is one in its section, a tune's in the whole layout.
    for (const GameLayout* layout : gameLayouts()) {
        for (int chunk = 0; chunk < layout->chunkCount(); ++chunk) {
            ASSERT_FALSE(layout->nameOf(chunk).empty()) << layout->key << " " << chunk;
            for (int other = layout->firstChunkOf(layout->sectionOf(chunk)); other < chunk; ++other)
                EXPECT_NE(layout->nameOf(other), layout->nameOf(chunk)) << layout->key << " " << chunk;
        }
    }
}

TEST(LayoutDetection, ComesFromTheMarkersOrElseTheEntryCount) {
    EXPECT_EQ(layoutKey(detectLayout(wolf3dPair().chunks)), "wolf3d");
    EXPECT_EQ(layoutKey(detectLayout(spearPair().chunks)), "spear");
    EXPECT_EQ(layoutKey(detectLayout(withoutMarkers(wolf3dPair()).chunks)), "wolf3d");
    EXPECT_EQ(layoutKey(detectLayout(withoutMarkers(spearPair()).chunks)), "spear");

    // A chunk inserted after the music keeps the markers where the layout has them.
    AudioPair longer = wolf3dPair();
    longer.chunks.insert(longer.chunks.end() - 1, PairChunk{0, 3, true, Bytes{1, 2, 3}});
    EXPECT_EQ(layoutKey(detectLayout(longer.chunks)), "wolf3d");
    // One inserted before a marker moves it off the layout's place: no layout.
    AudioPair shifted = wolf3dPair();
    shifted.chunks.insert(shifted.chunks.begin(), PairChunk{0, 0, true, {}});
    EXPECT_EQ(layoutKey(detectLayout(shifted.chunks)), "none");
    // 289 entries whose markers lie elsewhere are no wolf3d pair.
    AudioPair misplaced = withoutMarkers(wolf3dPair());
    misplaced.chunks[5].bytes = misplaced.chunks[5].bytes + "!ID!";
    EXPECT_EQ(layoutKey(detectLayout(misplaced.chunks)), "none");
    // Neither count nor markers.
    AudioPair small = withoutMarkers(wolf3dPair());
    small.chunks.resize(10);
    EXPECT_EQ(layoutKey(detectLayout(small.chunks)), "none");
    // --layout decides over what the pair looks like.
    EXPECT_EQ(layoutKey(layoutOf(small.chunks, "spear", "test")), "spear");
    EXPECT_EQ(layoutKey(layoutOf(wolf3dPair().chunks, "none", "test")), "none");
}

struct NameCase {
    const char* layout;
    const char* text;
    int first;
    int last;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.layout << " " << c.text; }

class ChunkNames : public testing::TestWithParam<NameCase> {};

TEST_P(ChunkNames, ResolveToTheGamesNumbers) {
    const NameCase& c = GetParam();
    const AudioPair pair = std::string(c.layout) == "wolf3d" ? wolf3dPair() : spearPair();
    const ChunkRange range =
        resolveChunk(c.text, detectLayout(pair.chunks), pair.chunks.size(), pair.headerPath, {.rangeAllowed = true});
    EXPECT_EQ(range.first, c.first);
    EXPECT_EQ(range.last, c.last);
}

// Numbers from the game's sound headers.
const NameCase NameCases[] = {
    {"wolf3d", "GETTHEM_MUS", 264, 264},
    {"wolf3d", "getthem_mus", 264, 264},
    {"wolf3d", "CORNER_MUS", 261, 261},
    {"wolf3d", "music:PACMAN_MUS", 287, 287},
    {"wolf3d", "pc:HITWALLSND", 0, 0},
    {"wolf3d", "pc:OPENDOORSND", 18, 18},
    {"wolf3d", "adlib:OPENDOORSND", 105, 105},
    {"wolf3d", "AdLib:openDoorSnd", 105, 105},
    {"wolf3d", "digitized:MISSILEHITSND", 260, 260},
    {"wolf3d", "pc:SCHABBSTHROWSND", 8, 8},
    {"wolf3d", "17", 17, 17},
    {"wolf3d", "288", 288, 288},
    {"wolf3d", "pc:HITWALLSND-pc:MISSILEHITSND", 0, 86},
    {"wolf3d", "261-PACMAN_MUS", 261, 287},
    {"spear", "pc:GHOSTSIGHTSND", 3, 3},
    {"spear", "pc:GETSPEARSND", 79, 79},
    {"spear", "adlib:GETSPEARSND", 160, 160},
    {"spear", "digitized:HITWALLSND", 162, 162},
    {"spear", "GETTHEM_MUS", 246, 246},
    {"spear", "XTOWER2_MUS", 266, 266},
    {"spear", "0-80", 0, 80},
};

INSTANTIATE_TEST_SUITE_P(BothLayouts, ChunkNames, testing::ValuesIn(NameCases));

TEST(ChunkNames, WithoutASectionTakeTheOneTheCommandWants) {
    const AudioPair pair = wolf3dPair();
    const GameLayout* layout = detectLayout(pair.chunks);
    EXPECT_EQ(
        resolveChunk("OPENDOORSND", layout, pair.chunks.size(), pair.headerPath, {.preferred = Section::AdLib}).first,
        105);
    EXPECT_EQ(resolveChunk("OPENDOORSND", layout, pair.chunks.size(), pair.headerPath,
                           {.preferred = Section::PcSpeaker})
                  .first,
              18);
}

std::string failureOf(const std::string& text, const GameLayout* layout, const AudioPair& pair) {
    try {
        resolveChunk(text, layout, pair.chunks.size(), pair.headerPath, {.rangeAllowed = true});
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "no failure";
}

TEST(ChunkNames, ThatDoNotResolveSayWhatIsKnown) {
    const AudioPair wolf3d = wolf3dPair();
    const GameLayout* layout = detectLayout(wolf3d.chunks);
    EXPECT_EQ(failureOf("HITWALLSND", layout, wolf3d),
              "HITWALLSND is a sound of three sections: give pc:HITWALLSND, adlib:HITWALLSND or digitized:HITWALLSND");
    const std::string unknown = failureOf("GETHEM_MUS", layout, wolf3d);
    EXPECT_EQ(unknown.substr(0, 60), "layout wolf3d holds no chunk called GETHEM_MUS; the names it");
    EXPECT_NE(unknown.find(" HITWALLSND "), std::string::npos) << unknown;
    EXPECT_NE(unknown.find(" GETTHEM_MUS "), std::string::npos) << unknown;
    // A spear name in a wolf3d pair, in its section or not.
    EXPECT_EQ(failureOf("adlib:GETSPEARSND", layout, wolf3d).substr(0, 75),
              "the adlib section of layout wolf3d holds no chunk called GETSPEARSND; the n");
    EXPECT_EQ(failureOf("XTOWER2_MUS", layout, wolf3d).substr(0, 48),
              "layout wolf3d holds no chunk called XTOWER2_MUS;");
    EXPECT_EQ(failureOf("pcspeaker:HITWALLSND", layout, wolf3d),
              "unknown section 'pcspeaker' in 'pcspeaker:HITWALLSND' (pc, adlib, digitized or music)");
    EXPECT_EQ(failureOf("289", layout, wolf3d), "chunk 289 does not exist: audiohed.TST holds 289 chunks, 0 to 288");
    EXPECT_EQ(failureOf("GETTHEM_MUS-CORNER_MUS", layout, wolf3d),
              "the range 'GETTHEM_MUS-CORNER_MUS' ends before it starts (chunk 261 before chunk 264)");
    const std::string noLayout = failureOf("GETTHEM_MUS", nullptr, wolf3d);
    EXPECT_EQ(noLayout.substr(0, 54), "'GETTHEM_MUS' is a name, but the pair's layout cannot ");
    EXPECT_NE(noLayout.find("wolf3d (WL6, WL3, WL1 version 1.4: 289 header entries)"), std::string::npos) << noLayout;
    EXPECT_NE(noLayout.find("spear (SOD, SDM, SD2, SD3: 268 header entries)"), std::string::npos) << noLayout;
    EXPECT_THROW(checkChunkText("-1", true, "test"), UsageError);
    EXPECT_THROW(checkChunkText("2147483648", false, "test"), UsageError);
    EXPECT_THROW(checkChunkText("3-", true, "test"), UsageError);
    EXPECT_NO_THROW(checkChunkText("pc:HITWALLSND", false, "test"));
}

TEST(ChunkNames, LabelAChunkForMessagesAndFiles) {
    const GameLayout* wolf3d = layoutNamed("wolf3d", "test");
    EXPECT_EQ(chunkLabel(wolf3d, 264), "chunk 264 (GETTHEM_MUS)");
    EXPECT_EQ(chunkLabel(wolf3d, 105), "chunk 105 (adlib:OPENDOORSND)");
    EXPECT_EQ(chunkLabel(wolf3d, 288), "chunk 288");
    EXPECT_EQ(chunkLabel(nullptr, 17), "chunk 17");
}

TEST(PairNames, AreFoundWhateverTheCaseOfTheirLetters) {
    TempDir dir;
    EXPECT_EQ(findPairFiles(dir.path, "WL6").header, dir.file("audiohed.WL6"));  // none: the name as typed
    testsupport::writeFile(dir.file("AUDIOHED.WL6"), Bytes{0, 0, 0, 0});
    testsupport::writeFile(dir.file("AudioT.wl6"), Bytes{});
    PairPaths found = findPairFiles(dir.path, "wl6");
    EXPECT_EQ(found.header, dir.file("AUDIOHED.WL6"));
    EXPECT_EQ(found.data, dir.file("AudioT.wl6"));
    EXPECT_EQ(PairAccess(dir.path, "Wl6", PairHold::Shared).count(), 1u);

    testsupport::writeFile(dir.file("audiot.WL6"), Bytes{});
    try {
        findPairFiles(dir.path, "WL6");
        ADD_FAILURE() << "two data files taken";
    } catch (const Failure& failure) {
        EXPECT_EQ(std::string(failure.what()), "more than one file could be " + dir.file("audiot.WL6") + ": " +
                                                   dir.file("AudioT.wl6") + ", " + dir.file("audiot.WL6") +
                                                   "; rename or move all but one");
    }
}

}  // namespace

// SPDX-License-Identifier: MIT
// brennock on freedoom's WADs (Debian package freedoom; skipped where it is not
// installed): wad takes every tune and the bank out of both, and a tune imported
// from them gives the pair that the three tools give by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "brennock_runs.h"
#include "freedoom_music.h"
#include "program_runner.h"

namespace {

using namespace brennocktest;
using testsupport::TempDir;

const char* const Wads[] = {"/usr/share/games/doom/freedoom1.wad", "/usr/share/games/doom/freedoom2.wad"};

std::string lowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Freedoom : public testing::Test {
protected:
    static void SetUpTestSuite() { music = new realdata::FreedoomMusic(realdata::loadFreedoomMusic()); }
    static void TearDownTestSuite() {
        delete music;
        music = nullptr;
    }
    void SetUp() override {
        if (!music->missing.empty()) GTEST_SKIP() << music->missing;
    }
    static realdata::FreedoomMusic* music;
};

realdata::FreedoomMusic* Freedoom::music = nullptr;

TEST_F(Freedoom, WadTakesEveryTuneAndTheBankOutOfBothWads) {
    TempDir dir;
    size_t tunes = 0;
    for (size_t wad = 0; wad < 2; ++wad) {
        const std::string out = "wad" + std::to_string(wad + 1);
        BrennockRun run = runBrennock({"wad", Wads[wad], "--bank", out + ".op2", "--music", out}, dir.path);
        ASSERT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(testsupport::readFile(dir.file(out + ".op2")), music->banks[wad]);
        size_t inWad = 0;
        for (const realdata::Tune& tune : music->tunes) {
            if (tune.bank != wad) continue;
            ++inWad;
            EXPECT_EQ(testsupport::readFile(dir.file(out + "/" + lowerCase(tune.lump) + ".mid")), tune.midi)
                << tune.name;
        }
        EXPECT_EQ(testsupport::listDirectory(dir.file(out)).size(), inWad);
        EXPECT_TRUE(
            contains(run.output, std::to_string(inWad) + " tunes of " + Wads[wad] + " written to " + out + "\n"))
            << run.output;
        tunes += inWad;
    }
    EXPECT_EQ(tunes, 67u);
}

// d_runnin is cut at the size limit: the summary says by how much.
TEST_F(Freedoom, ImportOfATuneGivesThePairOfTheToolsByHand) {
    const realdata::Tune* runnin = nullptr;
    for (const realdata::Tune& tune : music->tunes)
        if (tune.name == "freedoom2/D_RUNNIN") runnin = &tune;
    ASSERT_NE(runnin, nullptr);

    TempDir dir;
    makeSamples(dir.path);
    testsupport::writeFile(dir.file("d_runnin.mid"), runnin->midi);
    BrennockRun import = runBrennock({"import", "d_runnin.mid", "SMP", "--chunk", "1", "--bank", Wads[1]}, dir.path);
    ASSERT_EQ(import.status, 0) << import.errors;

    TempDir hand;
    makeSamples(hand.path);
    testsupport::writeFile(hand.file("genmidi.op2"), music->banks[1]);
    testsupport::writeFile(hand.file("d_runnin.mid"), runnin->midi);
    ASSERT_EQ(testsupport::runProgram(MID2MUS_PATH, {"d_runnin.mid", "d_runnin.mus"}, hand.path).status, 0);
    testsupport::ProgramRun tolvane = testsupport::runProgram(TOLVANE_PATH, {"d_runnin.mus"}, hand.path);
    ASSERT_EQ(tolvane.status, 1);
    ASSERT_EQ(testsupport::runProgram(KESTRUM_PATH, {"SMP", "-r", "d_runnin.imf", "1"}, hand.path).status, 1);
    EXPECT_EQ(testsupport::readFile(dir.file("audiohed.SMP")), testsupport::readFile(hand.file("audiohed.SMP")));
    EXPECT_EQ(testsupport::readFile(dir.file("audiot.SMP")), testsupport::readFile(hand.file("audiot.SMP")));

    const size_t at = tolvane.output.find("Output tune length: ");
    ASSERT_NE(at, std::string::npos);
    const std::string kept = tolvane.output.substr(at + 20, 5);
    EXPECT_TRUE(
        contains(import.output, "Cut at the size limit: the chunk holds " + kept + " of the tune's 01:23; the last "))
        << import.output;

    BrennockRun list = runBrennock({"list", "SMP"}, dir.path);
    EXPECT_EQ(list.status, 0);
    const uint64_t chunkSize = testsupport::readFile(hand.file("d_runnin.imf")).size();
    EXPECT_TRUE(contains(list.output, "    1         12 " + std::string(8 - std::to_string(chunkSize).size(), ' ') +
                                          std::to_string(chunkSize) + "  music: length word "))
        << list.output;
    EXPECT_TRUE(contains(list.output, " at 700 Hz, tag \"_D_RUNNIN.IMF1Converted to IMF")) << list.output;
    EXPECT_TRUE(contains(list.output, "music:                      1 chunk")) << list.output;
}

}  // namespace

// SPDX-License-Identifier: MIT
// A run of tolvane ends holding no memory, even on the path where the converter keeps
// the score loaded after the bank failed to load (valgrind's memcheck in
// scripts/valgrind-check counted it as still reachable at exit).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver.h"
#include "instrument_bank.h"
#include "mus_score.h"
#include "music_formats.h"
#include "test_support.h"

namespace {

TEST(ConverterRunEnd, MissingBankLeavesNoScoreHeld) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("song.mus"), musicformats::musFile({0x60}, {}, 1));
    testsupport::CurrentDirectory inside(dir.path);
    std::string name = "tolvane";
    std::string score = "song.mus";
    std::vector<char*> argv = {name.data(), score.data(), nullptr};
    testing::internal::CaptureStdout();
    const int status = tolvane::runConverter(2, argv.data());
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_NE(output.find("Can't open instrument file\n\nError reading instrument file.\n"), std::string::npos);
    EXPECT_EQ(tolvane::musScore.body, nullptr);
    EXPECT_EQ(tolvane::instrumentBank.records, nullptr);
}

}  // namespace

// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "conversion.h"
#include "driver.h"
#include "music_formats.h"
#include "register_stream.h"
#include "test_support.h"

using namespace tolvane;
using testsupport::Bytes;

namespace {

TEST(OutputNameTest, CutsTheFileNameAtItsFirstDotAndKeepsTheDirectory) {
    struct Case {
        const char* path;
        const char* name;
    };
    const Case cases[] = {
        {"song.mus", "song.imf"},
        {"song.mus.bak", "song.imf"},
        {"song", "song.imf"},
        {"dir\\song.mus", "dir\\song.imf"},
        {"music.old\\song.mus", "music.old\\song.imf"},
        {"..\\song.mus", "..\\song.imf"},
        {"./song.mus", "./song.imf"},
        {"music.old/sub\\song.mus", "music.old/sub\\song.imf"},
        {".song.mus", ".song.imf"},
        {"dir/.mus", "dir/.mus.imf"},
        {"Song.MUS", "Song.imf"},
    };
    for (const Case& c : cases) {
        char* name = outputNameFor(c.path);
        ASSERT_NE(name, nullptr) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
        std::free(name);
    }
}

TEST(OutputNameTest, NoNameForAMissingOrEmptyPath) {
    EXPECT_EQ(outputNameFor(nullptr), nullptr);
    EXPECT_EQ(outputNameFor(""), nullptr);
}

// convertFile in a fresh current directory holding genmidi.op2 and song.mus.
class ChunkFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::writeFile(dir.file("genmidi.op2"), musicformats::blankBank());
        // The score ends at once, so the stream holds what the test put there.
        testsupport::writeFile(dir.file("song.mus"), musicformats::musFile({0x60}, {}, 0));
        resetConverter();
    }

    // Alternate values to one register, so that every write is recorded.
    void fillStream(int32_t bytes) {
        for (int32_t i = 0; i < bytes / 4; ++i) writeRegister(0x08, i & 1);
    }

    testsupport::TempDir dir;
    testsupport::CurrentDirectory inDirectory{dir.path};
};

TEST_F(ChunkFileTest, LengthWordIsCappedAt0xFFFCWhileTheWholeStreamIsWritten) {
    struct Case {
        int32_t length;
        const char* lastLine;
    };
    const std::string credit = "Converted to IMF with Tamsk's TOLVANE [https://brennock.example/]";
    for (const Case c :
         {Case{65532, "Music chunk length is 65532\n\n"}, Case{65536, "Music chunk length is 65536?\n\n"}}) {
        SCOPED_TRACE(c.length);
        resetConverter();
        fillStream(c.length);
        testing::internal::CaptureStdout();
        const int result = convertFile("song.mus");
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_EQ(result, 1) << printed;
        EXPECT_TRUE(printed.ends_with(std::string("Opening song.imf for output...\n") + c.lastLine)) << printed;

        const Bytes chunk = testsupport::readFile(dir.file("song.imf"));
        ASSERT_EQ(chunk.size(), 2 + static_cast<size_t>(c.length) + 1 + 8 + 1 + credit.size());
        EXPECT_EQ(chunk[0], 0xFC);
        EXPECT_EQ(chunk[1], 0xFF);
        EXPECT_TRUE(std::equal(chunk.begin() + 2, chunk.begin() + 2 + c.length, registerStream.buffer));
        const std::string tag(chunk.begin() + 2 + c.length, chunk.end());
        EXPECT_EQ(tag, std::string(1, '\0') + "SONG.IMF1" + credit);
    }
}

}  // namespace

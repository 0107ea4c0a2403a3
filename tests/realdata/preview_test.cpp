// SPDX-License-Identifier: MIT
// brennock-preview (tools/preview) renders a chunk to a WAV file through adplay,
// and refuses what it cannot render (skipped where adplay is not installed).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "program_runner.h"
#include "test_support.h"

namespace {

using testsupport::Bytes;
using testsupport::TempDir;

bool adplayInstalled() { return testsupport::runProgram("/bin/sh", {"-c", "command -v adplay"}, "/").status == 0; }

uint32_t u32At(const Bytes& bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16)) |
           (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

// Voice 0 with a plain sine voice, keyed on for 350 / 700 s, then off.
Bytes oneNoteChunk() {
    const uint8_t records[][4] = {{0x20, 0x01, 0, 0}, {0x23, 0x01, 0, 0},       {0x40, 0x10, 0, 0}, {0x43, 0x00, 0, 0},
                                  {0x60, 0xF0, 0, 0}, {0x63, 0xF0, 0, 0},       {0x80, 0x77, 0, 0}, {0x83, 0x77, 0, 0},
                                  {0xA0, 0x98, 0, 0}, {0xB0, 0x31, 0x5E, 0x01}, {0xB0, 0x11, 0, 0}};
    Bytes chunk;
    testsupport::appendU16(chunk, sizeof records);
    for (const auto& record : records) chunk.insert(chunk.end(), record, record + 4);
    for (char c : std::string("\0NOTE.IMF1Converted", 19)) chunk.push_back(static_cast<uint8_t>(c));
    return chunk;
}

TEST(Preview, RendersAChunkToAWaveFileOfItsLength) {
    if (!adplayInstalled()) GTEST_SKIP() << "adplay is not installed (Debian package adplay)";
    TempDir dir;
    testsupport::writeFile(dir.file("note.imf"), oneNoteChunk());
    testsupport::ProgramRun run = testsupport::runProgram(PREVIEW_PATH, {"note.imf"}, dir.path);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "note.wav\n");
    Bytes wav = testsupport::readFile(dir.file("note.wav"));
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(wav[22], 1);              // mono
    EXPECT_EQ(u32At(wav, 24), 44100u);  // samples a second
    EXPECT_EQ(wav[34], 16);             // bits a sample
    // Half a second of 16-bit samples, give or take adplay's buffering.
    uint32_t dataBytes = u32At(wav, 40);
    EXPECT_NEAR(static_cast<double>(dataBytes), 44100.0, 44100.0 * 0.1);
    bool sounds = false;
    for (size_t i = 44; i < wav.size() && !sounds; ++i) sounds = wav[i] != 0;
    EXPECT_TRUE(sounds) << "the note is silent";
}

struct Refusal {
    const char* name;
    Bytes chunk;
    std::string wav;      // the WAV argument
    std::string message;  // on standard error, after "brennock-preview: "
};

void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

class PreviewRefusal : public testing::TestWithParam<Refusal> {};

// Status 1, a message of its own, and no WAV file, not even an empty one.
TEST_P(PreviewRefusal, SaysWhyAndWritesNoWaveFile) {
    if (!adplayInstalled()) GTEST_SKIP() << "adplay is not installed (Debian package adplay)";
    const Refusal& c = GetParam();
    TempDir dir;
    testsupport::writeFile(dir.file("chunk.imf"), c.chunk);
    const testsupport::ProgramRun run = testsupport::runProgram(PREVIEW_PATH, {"chunk.imf", c.wav}, dir.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "brennock-preview: " + c.message + "\n");
    EXPECT_EQ(testsupport::listDirectory(dir.path), std::vector<std::string>{"chunk.imf"});
}

const Refusal refusals[] = {
    {"EmptyStream",
     {0, 0, 0, 'E', 'M', 'P', 'T', 'Y'},
     "out.wav",
     "chunk.imf holds no register writes: nothing to play"},
    {"OneByte", {4}, "out.wav", "chunk.imf is too short for a music chunk"},
    {"TextIsNoMusic",
     {'f', 'i', 'r', 's', 't', ' ', 'c', 'h', 'u', 'n', 'k', '\n'},
     "out.wav",
     "chunk.imf is not a music chunk: its length word (26982) is not a whole number of 4-byte records"},
    {"LengthPastTheEnd",
     {8, 0, 0x20, 0x01, 0, 0},
     "out.wav",
     "chunk.imf is not a music chunk: its length word (8) is more than its 6 bytes hold"},
    // Two writes that never wait.
    {"NothingToHear",
     {8, 0, 0x20, 0x01, 0, 0, 0xB0, 0x31, 0, 0},
     "out.wav",
     "adplay rendered no sound from chunk.imf: not a music chunk, or one too short to be heard"},
    {"WaveInAMissingDirectory", oneNoteChunk(), "missing/out.wav", "cannot write missing/out.wav"},
};

INSTANTIATE_TEST_SUITE_P(Cases, PreviewRefusal, testing::ValuesIn(refusals),
                         [](const testing::TestParamInfo<Refusal>& info) { return info.param.name; });

}  // namespace

// SPDX-License-Identifier: MIT
#include "instrument_bank.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "mus_score.h"
#include "music_formats.h"
#include "test_support.h"

namespace {

using testsupport::Bytes;

constexpr size_t RecordBytes = 36;
constexpr size_t BankFileBytes = 8 + 175 * RecordBytes;  // 6308

// A bank whose byte at file offset i is (i * 7) & 0xFF, so that any misplaced record shows.
Bytes bankFile(size_t size, const std::string& signature = "#OPL_II#") {
    Bytes file(size);
    for (size_t i = 0; i < size; ++i) file[i] = static_cast<uint8_t>((i * 7) & 0xFF);
    for (size_t i = 0; i < signature.size() && i < size; ++i) file[i] = static_cast<uint8_t>(signature[i]);
    return file;
}

struct LoadedBank {
    int result;
    std::string output;
};

class InstrumentBankTest : public testing::Test {
protected:
    void SetUp() override { tolvane::releaseInputs(); }
    void TearDown() override { tolvane::releaseInputs(); }

    LoadedBank load(const Bytes& file) {
        testsupport::writeFile(dir.file("genmidi.op2"), file);
        return loadFrom(dir.file("genmidi.op2"));
    }

    static LoadedBank loadFrom(const std::string& path) {
        testing::internal::CaptureStdout();
        const int result = tolvane::loadInstrumentBank(path.c_str());
        return {result, testing::internal::GetCapturedStdout()};
    }

    testsupport::TempDir dir;
};

struct BankCase {
    const char* name;
    Bytes file;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BankCase& c, std::ostream* out) { *out << c.name; }

class BankLoads : public InstrumentBankTest, public testing::WithParamInterface<BankCase> {};

TEST_P(BankLoads, KeepsTheFileBytesAndPrintsNothing) {
    const Bytes& file = GetParam().file;
    const LoadedBank loaded = load(file);
    EXPECT_EQ(loaded.result, 1);
    EXPECT_EQ(loaded.output, "");
    ASSERT_NE(tolvane::instrumentBank.records, nullptr);
    const auto* bytes = reinterpret_cast<const uint8_t*>(tolvane::instrumentBank.records);
    EXPECT_EQ(Bytes(bytes, bytes + 175 * RecordBytes), Bytes(file.begin() + 8, file.begin() + BankFileBytes));
}

INSTANTIATE_TEST_SUITE_P(Cases, BankLoads,
                         testing::Values(BankCase{"ExactSize", bankFile(BankFileBytes)},
                                         BankCase{"ExtraDataIgnored", bankFile(BankFileBytes + 100)}),
                         [](const testing::TestParamInfo<BankCase>& info) { return std::string(info.param.name); });

struct BankFailure {
    const char* name;
    Bytes file;
    std::string output;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BankFailure& c, std::ostream* out) { *out << c.name; }

class BankFails : public InstrumentBankTest, public testing::WithParamInterface<BankFailure> {};

TEST_P(BankFails, PrintsItsLineAndLeavesTheBankEmpty) {
    const BankFailure& c = GetParam();
    const LoadedBank loaded = load(c.file);
    EXPECT_EQ(loaded.result, 0);
    EXPECT_EQ(loaded.output, c.output);
    EXPECT_EQ(tolvane::instrumentBank.records, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BankFails,
    testing::Values(
        BankFailure{"PartialLastRecord", bankFile(BankFileBytes - 1), "Unexpected end of instrument file.\n\n"},
        BankFailure{"SignatureOnly", bankFile(8), "Unexpected end of instrument file.\n\n"},
        BankFailure{"ShorterThanTheSignature", bankFile(7, "#OPL_II"), "Unexpected end of instrument file.\n\n"},
        BankFailure{"EmptyFile", {}, "Unexpected end of instrument file.\n\n"},
        BankFailure{"LowerCaseLetter", bankFile(BankFileBytes, "#OPL_iI#"), "Bad instrument file.\n\n"},
        BankFailure{"LastCharacterDiffers", bankFile(BankFileBytes, "#OPL_II!"), "Bad instrument file.\n\n"}),
    [](const testing::TestParamInfo<BankFailure>& info) { return std::string(info.param.name); });

TEST_F(InstrumentBankTest, MissingFileCannotBeOpened) {
    const LoadedBank loaded = loadFrom(dir.file("genmidi.op2"));
    EXPECT_EQ(loaded.result, 0);
    EXPECT_EQ(loaded.output, "Can't open instrument file\n\n");
    EXPECT_EQ(tolvane::instrumentBank.records, nullptr);
}

TEST_F(InstrumentBankTest, FailedLoadReleasesTheBankHeldBefore) {
    ASSERT_EQ(load(bankFile(BankFileBytes)).result, 1);
    EXPECT_EQ(load(bankFile(100)).result, 0);
    EXPECT_EQ(tolvane::instrumentBank.records, nullptr);
}

// The other modules read the fields in place, so the record layout is the file's.
TEST_F(InstrumentBankTest, FieldsAreReadInPlace) {
    Bytes file = bankFile(BankFileBytes);
    const size_t record = 8 + 130 * RecordBytes;
    const Bytes fields = {0x01, 0x00, 0x80, 0x3C,              // flags FixedPitch, fineTune, fixedNote 60
                          0x21, 0x62, 0x83, 0x04, 0x40, 0x05,  // modulator
                          0x0E,                                // feedback
                          0x31, 0x72, 0x93, 0x01, 0x80, 0x0A,  // carrier
                          0x00, 0xF4, 0xFF};                   // reserved, noteOffset -12
    std::copy(fields.begin(), fields.end(), file.begin() + record);
    ASSERT_EQ(load(file).result, 1);

    const tolvane::InstrumentRecord& r = tolvane::instrumentBank.records[tolvane::percussionIndex(37)];
    EXPECT_EQ(r.flags, tolvane::FixedPitch);
    EXPECT_EQ(r.fineTune, 0x80);
    EXPECT_EQ(r.fixedNote, 60);
    const tolvane::InstrumentVoice& v = r.voices[0];
    EXPECT_EQ(v.modulator.characteristic, 0x21);
    EXPECT_EQ(v.modulator.attackDecay, 0x62);
    EXPECT_EQ(v.modulator.sustainRelease, 0x83);
    EXPECT_EQ(v.modulator.waveform, 0x04);
    EXPECT_EQ(v.modulator.keyScale, 0x40);
    EXPECT_EQ(v.modulator.level, 0x05);
    EXPECT_EQ(v.feedback, 0x0E);
    EXPECT_EQ(v.carrier.characteristic, 0x31);
    EXPECT_EQ(v.carrier.keyScale, 0x80);
    EXPECT_EQ(v.carrier.level, 0x0A);
    EXPECT_EQ(v.noteOffset, -12);
}

TEST(PercussionIndex, CoversNotes35To81Only) {
    const struct {
        int note;
        int index;
    } cases[] = {{34, -1}, {35, 128}, {60, 153}, {81, 174}, {82, -1}, {0, -1}, {-1, -1}, {127, -1}};
    for (const auto& c : cases) EXPECT_EQ(tolvane::percussionIndex(c.note), c.index) << "note " << c.note;
}

TEST_F(InstrumentBankTest, ReleaseInputsWithNothingLoadedDoesNothing) {
    tolvane::releaseInputs();
    EXPECT_EQ(tolvane::instrumentBank.records, nullptr);
    EXPECT_EQ(tolvane::musScore.body, nullptr);
}

TEST_F(InstrumentBankTest, ReleaseInputsFreesScoreAndBank) {
    testsupport::writeFile(dir.file("song.mus"), musicformats::musFile({0x60}, {}, 0));  // a score end alone
    testing::internal::CaptureStdout();
    ASSERT_EQ(tolvane::loadScore(dir.file("song.mus").c_str()), 1);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(load(bankFile(BankFileBytes)).result, 1);

    tolvane::releaseInputs();
    EXPECT_EQ(tolvane::musScore.body, nullptr);
    EXPECT_EQ(tolvane::musScore.scoreLength, 0);
    EXPECT_EQ(tolvane::instrumentBank.records, nullptr);
}

}  // namespace

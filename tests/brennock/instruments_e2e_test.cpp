// SPDX-License-Identifier: MIT
// Instruments in and out of the built brennock: an AdLib sound's instrument exported
// as an SBI file and taken back by a sound text, a sound text's instrument taken from a
// bank's named entry, tunes imported with WOPL, TMB and IBK banks, and the refusals of
// damaged or missing instrument files, which leave every file as it was. The files are
// written here from the formats' layouts (instrument_fixtures.h).
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "brennock_runs.h"
#include "byte_fixtures.h"
#include "instrument_fixtures.h"

namespace {

using namespace brennocktest;
using namespace instrumentfixtures;
using testsupport::TempDir;
namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

uint32_t u32At(const Bytes& bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
}

std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct Instruments : testing::Test {
    TempDir dir;
    TempDir workArea;
    void SetUp() override {
        makeSamples(dir.path);
        fs::create_directories(file("sounds"));
        fs::create_directories(file("banks"));
        setenv("TMPDIR", workArea.path.c_str(), 1);
    }
    void TearDown() override { unsetenv("TMPDIR"); }
    std::string file(const std::string& name) const { return dir.file(name); }
    Bytes read(const std::string& name) const { return testsupport::readFile(file(name)); }
    void write(const std::string& name, const Bytes& bytes) const { testsupport::writeFile(file(name), bytes); }
    void writeText(const std::string& name, const std::string& text) const { write(name, Bytes{} + text); }
    BrennockRun run(const std::vector<std::string>& args) const { return runBrennock(args, dir.path); }

    // Chunk n of the wolf3d pair, read by the pair's layout: the header's offsets.
    Bytes wolf3dChunk(size_t n) const {
        const Bytes header = read("wolf3d/AUDIOHED.WL6"), data = read("wolf3d/AUDIOT.WL6");
        const uint32_t from = u32At(header, 4 * n), to = u32At(header, 4 * n + 4);
        return Bytes(data.begin() + from, data.begin() + to);
    }
};

// An AdLib sound's chunk: u32 length, u16 priority, the instrument's sixteen bytes.
std::array<uint8_t, 16> instrumentOfChunk(const Bytes& chunk) {
    std::array<uint8_t, 16> instrument{};
    std::copy(chunk.begin() + 6, chunk.begin() + 22, instrument.begin());
    return instrument;
}

// The text export writes, with the instrument's twelve lines in one "instrument" line.
std::string withInstrumentLine(const std::string& text, const std::string& line) {
    const size_t from = text.find("\nmChar ") + 1;
    const size_t to = text.find("\noctave ") + 1;
    return text.substr(0, from) + line + "\n" + text.substr(to);
}

const std::vector<std::pair<std::string, size_t>> AdLibSounds = {{"HITWALLSND", 87},
                                                                 {"SELECTWPNSND", 88},
                                                                 {"SELECTITEMSND", 89}};

TEST_F(Instruments, AnExportedInstrumentTakenBackBySoundTextsGivesTheSameChunks) {
    const Bytes header = read("wolf3d/AUDIOHED.WL6"), data = read("wolf3d/AUDIOT.WL6");
    std::vector<std::string> items;
    for (const auto& [name, number] : AdLibSounds) {
        BrennockRun sbi = run({"export", "WL6:adlib:" + name, name + ".SBI", "--dir", "wolf3d"});
        ASSERT_EQ(sbi.status, 0) << sbi.errors;
        EXPECT_EQ(sbi.output, "chunk " + std::to_string(number) + " (adlib:" + name +
                                  ") of wolf3d/AUDIOHED.WL6 and wolf3d/AUDIOT.WL6 -> " + name +
                                  ".SBI (the instrument, SBI)\n");
        EXPECT_EQ(read(name + ".SBI"), sbiFile(name, instrumentOfChunk(wolf3dChunk(number))));
        ASSERT_EQ(run({"export", "WL6:adlib:" + name, "sounds/" + name + ".txt", "--dir", "wolf3d"}).status, 0);
        // The text's file is named from the text's directory.
        writeText("sounds/" + name + ".txt",
                  withInstrumentLine(textOf(read("sounds/" + name + ".txt")), "instrument \"../" + name + ".SBI\""));
        items.push_back("sounds/" + name + ".txt=adlib:" + name);
    }
    std::vector<std::string> args = {"import"};
    args.insert(args.end(), items.begin(), items.end());
    args.insert(args.end(), {"WL6", "--dir", "wolf3d"});
    BrennockRun imported = run(args);
    ASSERT_EQ(imported.status, 0) << imported.errors;
    EXPECT_EQ(read("wolf3d/AUDIOHED.WL6"), header);
    EXPECT_EQ(read("wolf3d/AUDIOT.WL6"), data);
}

TEST_F(Instruments, ASoundTextTakesTheNamedInstrumentOfEachKindOfBank) {
    const std::vector<Voice> melodic = melodicVoices(), drums = drumVoices();
    write("banks/gm.op2", op2Bank(melodic, drums));
    write("banks/gm.wopl", woplBank(3, melodic, drums));
    write("banks/gm.ibk", ibkBank(melodic));
    ASSERT_EQ(run({"export", "WL6:adlib:HITWALLSND", "hit.txt", "--dir", "wolf3d"}).status, 0);
    const std::string text = textOf(read("hit.txt"));
    struct Case {
        std::string line;
        std::array<uint8_t, 11> regs;
    };
    const Case cases[] = {{"instrument \"banks/gm.op2\" \"EPIANO2\"", melodic[5].regs},
                          {"instrument \"banks/gm.wopl\" \"snare\"", drums[38].regs},
                          {"instrument \"banks/gm.ibk\" \"Piano\"", melodic[0].regs}};
    for (const Case& c : cases) {
        writeText("hit.txt", withInstrumentLine(text, c.line));
        BrennockRun imported = run({"import", "hit.txt", "WL6", "--chunk", "adlib:HITWALLSND", "--dir", "wolf3d"});
        ASSERT_EQ(imported.status, 0) << c.line << "\n" << imported.errors;
        std::array<uint8_t, 16> wanted{};
        std::copy(c.regs.begin(), c.regs.end(), wanted.begin());
        EXPECT_EQ(instrumentOfChunk(wolf3dChunk(87)), wanted) << c.line;
    }
}

struct RefusalCase {
    const char* name;
    std::string line;  // the instrument line of the text, or empty to export into OUT
    std::vector<std::string> exportArgs;
    std::string message;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class InstrumentRefusal : public Instruments, public testing::WithParamInterface<RefusalCase> {};

TEST_P(InstrumentRefusal, SaysWhyAndChangesNothing) {
    const RefusalCase& c = GetParam();
    const Bytes sbi = sbiFile("x", {0x21, 0x31, 0x4F, 0, 0xF2, 0xF2, 0x54, 0x56, 0, 1, 0x0E});
    write("cut.sbi", Bytes(sbi.begin(), sbi.begin() + 40));
    write("gm.op2", op2Bank(melodicVoices(), drumVoices()));
    write("gm.wopl", [] {
        Bytes wopl = woplBank(2, melodicVoices(), drumVoices());
        wopl[11] = 7;  // a version to come
        return wopl;
    }());
    ASSERT_EQ(run({"export", "WL6:adlib:HITWALLSND", "hit.txt", "--dir", "wolf3d"}).status, 0);
    writeText("hit.txt", withInstrumentLine(textOf(read("hit.txt")), c.line));
    const auto before = filesOf(dir.path);
    const auto pairBefore = filesOf(file("wolf3d"));
    BrennockRun result = c.exportArgs.empty()
                             ? run({"import", "hit.txt", "WL6", "--chunk", "adlib:HITWALLSND", "--dir", "wolf3d"})
                             : run(c.exportArgs);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(contains(result.errors, "brennock: " + c.message)) << result.errors;
    EXPECT_EQ(filesOf(dir.path), before);
    EXPECT_EQ(filesOf(file("wolf3d")), pairBefore);
}

const RefusalCase RefusalCases[] = {
    {"AMissingSbiFile", "instrument \"none.sbi\"", {}, "hit.txt:6: cannot open none.sbi"},
    {"ADamagedSbiFile",
     "instrument \"cut.sbi\"",
     {},
     "hit.txt:6: cut.sbi: offset 40: the SBI instrument ends before its eleven register bytes"},
    {"ABankForAnSbiFile",
     "instrument \"gm.op2\"",
     {},
     "hit.txt:6: gm.op2: offset 0: not an SBI instrument: it does not start with \"SBI\" 0x1A"},
    {"ANameTheBankLacks", "instrument \"gm.op2\" \"Tuba\"", {}, "hit.txt:6: gm.op2 holds no instrument named 'Tuba'"},
    {"ADamagedBank",
     "instrument \"gm.wopl\" \"Piano\"",
     {},
     "hit.txt:6: gm.wopl: offset 11: WOPL version 7, not one of 1 to 3"},
    {"AnSbiOfAPcSpeakerSound",
     "instrument \"cut.sbi\"",
     {"export", "WL6:pc:HITWALLSND", "hit.sbi", "--dir", "wolf3d"},
     "chunk 0 (pc:HITWALLSND) of wolf3d/AUDIOHED.WL6 is a PC speaker sound, which has no instrument"},
};

INSTANTIATE_TEST_SUITE_P(BadInput, InstrumentRefusal, testing::ValuesIn(RefusalCases),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// A tune imported with a WOPL, TMB or IBK bank gives the chunk it gives with an OP2
// bank of the same instruments, written here: what tolvane sounds comes from the bank.
TEST_F(Instruments, ATuneImportedWithEachKindOfBankGivesTheChunkOfTheSameOp2) {
    const std::vector<Voice> melodic = melodicVoices(), drums = drumVoices();
    struct Case {
        std::string file;
        Bytes bank;
        Bytes op2;  // the same instruments as OP2
        std::string note;
    };
    const Case cases[] = {
        {"gm.wopl", woplBank(3, melodic, drums), op2Bank(melodic, drums), ""},
        {"gm.tmb", tmbBank(melodic, drums), op2Bank(melodic, drums), ""},
        {"gm.ibk", ibkBank(melodic), op2Bank(melodic, std::vector<Voice>(128)),
         "brennock: note: gm.ibk (IBK bank): an IBK bank holds no percussion: the drums of channel 10 stay silent\n"},
    };
    const Bytes header = read("audiohed.SMP"), data = read("audiot.SMP");
    for (const Case& c : cases) {
        // The IBK's instruments have no transpose: the OP2 to compare with has none.
        Bytes op2 = c.op2;
        // nor fixed pitch for its silent drums.
        if (c.file == "gm.ibk") {
            for (size_t i = 0; i < 128; ++i) op2[8 + i * 36 + 4 + 14] = op2[8 + i * 36 + 4 + 15] = 0;
            for (size_t i = 128; i < 175; ++i) op2[8 + i * 36] = 0;
        }
        write("same.op2", op2);
        write(c.file, c.bank);
        BrennockRun byOp2 = run({"import", "sample.mus", "SMP", "--chunk", "1", "--bank", "same.op2"});
        ASSERT_EQ(byOp2.status, 0) << byOp2.errors;
        const Bytes wanted = read("audiot.SMP");
        write("audiohed.SMP", header);
        write("audiot.SMP", data);
        BrennockRun byBank = run({"import", "sample.mus", "SMP", "--chunk", "1", "--bank", c.file});
        ASSERT_EQ(byBank.status, 0) << byBank.errors;
        EXPECT_EQ(byBank.errors, c.note);
        EXPECT_EQ(read("audiot.SMP"), wanted) << c.file;
        EXPECT_NE(wanted, data);
        write("audiohed.SMP", header);
        write("audiot.SMP", data);
    }
}

TEST_F(Instruments, ADamagedBankForATuneIsRefusedAndChangesNothing) {
    Bytes tmb = tmbBank(melodicVoices(), drumVoices());
    tmb[(128 + 50) * 13 + 11] = 0x80;
    write("gm.tmb", tmb);
    const auto before = filesOf(dir.path);
    BrennockRun result = run({"import", "sample.mus", "SMP", "--chunk", "1", "--bank", "gm.tmb"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "brennock: gm.tmb: offset 2325: percussion key 50 sounds at key -128, outside 0 to 127\n");
    EXPECT_EQ(filesOf(dir.path), before);
}

}  // namespace

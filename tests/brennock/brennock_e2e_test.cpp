// SPDX-License-Identifier: MIT
// Runs the built brennock on the project's sample data (and small pairs, WADs and
// tunes made here), each run in a fresh directory, and checks what it prints, its exit
// status and every file it leaves: import must give the pair that the three tools
// give by hand, and every refusal must leave the files as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "brennock_runs.h"
#include "byte_fixtures.h"
#include "midi_fixtures.h"
#include "sample_data.h"

namespace {

using namespace brennocktest;
using testsupport::TempDir;
namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Lump {
    std::string name;
    Bytes data;
};

// A WAD of the given lumps, the directory after them.
Bytes wadFile(const std::string& type, const std::vector<Lump>& lumps) {
    Bytes body;
    Bytes directory;
    for (const Lump& lump : lumps) {
        testsupport::appendU32(directory, static_cast<uint32_t>(12 + body.size()));
        testsupport::appendU32(directory, static_cast<uint32_t>(lump.data.size()));
        std::string name = lump.name;
        name.resize(8, '\0');
        directory = directory + name;
        body = body + lump.data;
    }
    Bytes wad = Bytes{} + type;
    testsupport::appendU32(wad, static_cast<uint32_t>(lumps.size()));
    testsupport::appendU32(wad, static_cast<uint32_t>(12 + body.size()));
    return wad + body + directory;
}

// A short MIDI tune: two notes on channel 0.
Bytes shortMidi() {
    using namespace midifixtures;
    return midiFile(0, 96,
                    {concat({tempo(0, 500000), event(0, {0xC0, 5}), event(0, {0x90, 60, 100}), event(96, {0x80, 60, 0}),
                             event(0, {0x90, 64, 100}), event(96, {0x80, 64, 0}), endOfTrack()})});
}

// A score that changes every voice's instrument on every group, so that tolvane's
// stream reaches its size limit long before the score ends: 4000 groups of 16 ticks.
Bytes longScore() {
    sampledata::ScoreBody score;
    for (int group = 0; group < 4000; ++group) {
        const auto channel = static_cast<uint8_t>(group % 8);
        sampledata::addEvent(score, sampledata::Controller, channel, {0, static_cast<uint8_t>(group % 128)});
        sampledata::addNote(score, channel, static_cast<uint8_t>(40 + group % 30), 100);
        sampledata::addRelease(score, static_cast<uint8_t>((group + 7) % 8),
                               static_cast<uint8_t>(40 + (group + 29) % 30));
        sampledata::endGroup(score, 16);
    }
    sampledata::addEvent(score, sampledata::ScoreEnd, 0, {});
    return sampledata::musFile(score.body, {0}, 8);
}

struct SampleDir : testing::Test {
    TempDir dir;
    void SetUp() override { makeSamples(dir.path); }
    std::string file(const std::string& name) const { return dir.file(name); }
    Bytes read(const std::string& name) const { return testsupport::readFile(file(name)); }
    void write(const std::string& name, const Bytes& bytes) const { testsupport::writeFile(file(name), bytes); }
    BrennockRun run(const std::vector<std::string>& args) const { return runBrennock(args, dir.path); }
};

// ---- The command line ---------------------------------------------------------

struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string outputStart;
    std::string errorsStart;
};

void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.name; }

class CommandLine : public SampleDir, public testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLine, GivesItsStatusAndTouchesNoFile) {
    const CommandLineCase& c = GetParam();
    const auto before = filesOf(dir.path);
    BrennockRun result = run(c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.output.substr(0, c.outputStart.size()), c.outputStart) << result.output;
    EXPECT_EQ(result.errors.substr(0, c.errorsStart.size()), c.errorsStart) << result.errors;
    if (c.errorsStart.empty()) {
        EXPECT_EQ(result.errors, "");
    }
    if (c.status == 2) {
        EXPECT_TRUE(contains(result.errors, "\nTry 'brennock ")) << result.errors;
    }
    EXPECT_EQ(filesOf(dir.path), before);
}

const CommandLineCase CommandLineCases[] = {
    {"NoCommandIsAUsageError", {}, 2, "", "brennock: no command given\nTry 'brennock --help'"},
    {"Help", {"--help"}, 0, "Usage: brennock COMMAND", ""},
    {"Version", {"--version"}, 0, "brennock 1.0.0\n", ""},
    {"ListHelp", {"list", "--help"}, 0, "Usage: brennock list EXT", ""},
    {"ImportHelp", {"import", "-h"}, 0, "Usage: brennock import TUNE EXT", ""},
    {"WadHelp", {"wad", "--help"}, 0, "Usage: brennock wad WAD", ""},
    {"PreviewHelp", {"preview", "--help"}, 0, "Usage: brennock preview", ""},
    {"UnknownCommand", {"frobnicate"}, 2, "", "brennock: unknown command 'frobnicate'\nTry 'brennock --help'"},
    {"UnknownToolOption", {"--frobnicate"}, 2, "", "brennock: unknown option --frobnicate"},
    {"ListWithoutExtension", {"list"}, 2, "", "brennock: list: EXT expected\nTry 'brennock list --help'"},
    {"ListWithAnUnknownOption", {"list", "SMP", "--all"}, 2, "", "brennock: list: unknown option --all"},
    {"ListWithTooManyArguments", {"list", "SMP", "WL6"}, 2, "", "brennock: list: too many arguments"},
    {"ListOfAnExtensionWithADirectory",
     {"list", "sub/SMP"},
     2,
     "",
     "brennock: list: the extension 'sub/SMP' holds a '/'"},
    {"ListWithoutTheDirectory", {"list", "SMP", "--dir"}, 2, "", "brennock: list: option --dir needs a value"},
    {"ImportWithoutChunkOrAppend",
     {"import", "sample.mus", "SMP"},
     2,
     "",
     "brennock: import: give either --chunk N or --append"},
    {"ImportWithChunkAndAppend",
     {"import", "sample.mus", "SMP", "--chunk", "1", "--append"},
     2,
     "",
     "brennock: import: give either --chunk N or --append"},
    {"ImportWithALetterForChunk",
     {"import", "sample.mus", "SMP", "--chunk", "x"},
     2,
     "",
     "brennock: import: invalid chunk number 'x'"},
    {"ImportWithANegativeChunk",
     {"import", "sample.mus", "SMP", "--chunk=-1"},
     2,
     "",
     "brennock: import: invalid chunk number '-1'"},
    {"ImportWithAChunkBeyond32Bits",
     {"import", "sample.mus", "SMP", "--chunk", "2147483648"},
     2,
     "",
     "brennock: import: invalid chunk number"},
    {"ImportWithoutTheExtension",
     {"import", "sample.mus", "--append"},
     2,
     "",
     "brennock: import: TUNE and EXT expected"},
    {"WadWithoutBankOrMusic", {"wad", "x.wad"}, 2, "", "brennock: wad: give --bank OUT, --music DIR or both"},
    {"PreviewWithoutAChunk", {"preview"}, 2, "", "brennock: preview: a chunk file or EXT:N expected"},
};

INSTANTIATE_TEST_SUITE_P(Runs, CommandLine, testing::ValuesIn(CommandLineCases),
                         [](const testing::TestParamInfo<CommandLineCase>& info) {
                             return std::string(info.param.name);
                         });

// Every subcommand that could not write its standard output says so and fails,
// whatever it did besides.
TEST_F(SampleDir, AFullStandardOutputIsAFailure) {
    write("music.wad", wadFile("PWAD", {{"D_ONE", read("sample.mus")}}));
    const std::vector<std::string> commands[] = {
        {"--help"},
        {"--version"},
        {"list", "--help"},
        {"list", "SMP"},
        {"list", "SMP", "--json"},
        {"wad", "music.wad", "--music", "tunes"},
        {"import", "sample.mus", "SMP", "--chunk", "1"},
    };
    for (const std::vector<std::string>& command : commands) {
        std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" >/dev/full", BRENNOCK_PATH};
        args.insert(args.end(), command.begin(), command.end());
        BrennockRun result = runBrennock(args, dir.path, "/bin/sh");
        EXPECT_EQ(result.status, 1) << command[0];
        EXPECT_EQ(result.errors, "brennock: write error on standard output: No space left on device\n") << command[0];
    }
}

// ---- list ---------------------------------------------------------------------

TEST_F(SampleDir, ListShowsEveryChunkAndASummaryPerKind) {
    BrennockRun result = run({"list", "SMP"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.output,
              "audiohed.SMP and audiot.SMP: 4 chunks, no !ID! marker: kinds guessed from the bytes alone\n"
              "chunk     offset     size  kind\n"
              "    0          0       12  unknown\n"
              "    1         12        0  empty\n"
              "    2         12       29  unknown\n"
              "    3         41        7  unknown\n"
              "\n"
              "PC speaker sound:           0 chunks          0 bytes\n"
              "AdLib sound:                0 chunks          0 bytes\n"
              "digitized-sound slot:       0 chunks          0 bytes\n"
              "music:                      0 chunks          0 bytes\n"
              "empty:                      1 chunk           0 bytes\n"
              "unknown:                    3 chunks         48 bytes\n");
}

// A pair laid out as the game's: two PC speaker sounds, an AdLib sound, two
// digitized-sound slots, a tune, each section closed by !ID!, and the end entry.
void writeGamePair(const std::string& dir) {
    Bytes pc = {3, 0, 0, 0, 20, 0, 0x30, 0x31, 0x32};
    Bytes adlib = {2, 0, 0, 0, 10, 0};
    adlib.insert(adlib.end(), {0x21, 0x21, 0, 0, 0xF2, 0xF2, 0x54, 0x54, 0, 0, 0x0E, 0, 0, 0, 0, 0});
    adlib.insert(adlib.end(), {4, 0x80, 0x81, 0});
    Bytes tune = {8, 0, 0x20, 0x01, 0, 0, 0xB1, 0x31, 0x5E, 0x01};
    tune = tune + std::string("\0TUNE.IMF1", 10);
    const std::vector<Bytes> chunks = {pc, pc + "!ID!", adlib + "!ID!", {}, Bytes{} + "!ID!", tune + "!ID!", {}};
    Bytes header, data;
    for (const Bytes& chunk : chunks) {
        testsupport::appendU32(header, static_cast<uint32_t>(data.size()));
        data = data + chunk;
    }
    testsupport::writeFile(dir + "/audiohed.WL6", header);
    testsupport::writeFile(dir + "/audiot.WL6", data);
}

TEST(ListOfAGamePair, ShowsTheKindsAndTheSectionsTheMarkerCloses) {
    TempDir dir;
    fs::create_directory(dir.file("game"));
    writeGamePair(dir.file("game"));
    BrennockRun result = runBrennock({"list", "WL6", "--dir", "game"}, dir.path);
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(
        result.output,
        "game/audiohed.WL6 and game/audiot.WL6: 7 chunks, 4 sections closed by !ID!\n"
        "chunk     offset     size  kind\n"
        "    0          0        9  PC speaker sound: 3 samples, 0.02 s at 140 Hz, priority 20\n"
        "    1          9       13  PC speaker sound: 3 samples, 0.02 s at 140 Hz, priority 20\n"
        "      !ID! closes section 1 (PC speaker sounds): chunks 0 to 1\n"
        "    2         22       30  AdLib sound: 2 samples, 0.01 s at 140 Hz, priority 10, octave 4\n"
        "      !ID! closes section 2 (AdLib sounds): chunks 2 to 2\n"
        "    3         52        0  digitized-sound slot\n"
        "    4         52        4  digitized-sound slot\n"
        "      !ID! closes section 3 (digitized sounds): chunks 3 to 4\n"
        "    5         56       24  music: length word 8, 2 register writes, 00:00 at 700 Hz, tag \"\\0TUNE.IMF1\"\n"
        "      !ID! closes section 4 (music): chunks 5 to 5\n"
        "    6         80        0  empty\n"
        "\n"
        "PC speaker sound:           2 chunks         22 bytes\n"
        "AdLib sound:                1 chunk          30 bytes\n"
        "digitized-sound slot:       2 chunks          4 bytes\n"
        "music:                      1 chunk          24 bytes, 00:00 at 700 Hz\n"
        "empty:                      1 chunk           0 bytes\n"
        "unknown:                    0 chunks          0 bytes\n");

    BrennockRun json = runBrennock({"list", "WL6", "--json", "--dir=game"}, dir.path);
    EXPECT_EQ(json.status, 0);
    EXPECT_TRUE(contains(json.output, "\"chunk_count\": 7,")) << json.output;
    EXPECT_TRUE(contains(json.output, "{\"number\": 4, \"name\": \"music\", \"first_chunk\": 5, \"last_chunk\": 5}"))
        << json.output;
    EXPECT_TRUE(contains(json.output,
                         "{\"number\": 2, \"offset\": 22, \"size\": 30, \"readable\": true, \"kind\": \"adlib\", "
                         "\"section\": 2, \"closes_section\": true, \"samples\": 2, \"priority\": 10, \"seconds\": "
                         "0.014, \"octave\": 4}"))
        << json.output;
    EXPECT_TRUE(contains(json.output,
                         "\"kind\": \"music\", \"section\": 4, \"closes_section\": true, \"length_word\": 8, "
                         "\"register_writes\": 2, \"seconds\": 0.500, \"tag\": \"\\u0000TUNE.IMF1\"}"))
        << json.output;
    EXPECT_TRUE(contains(json.output, "\"digitized_slot\": {\"chunks\": 2, \"bytes\": 4}")) << json.output;
}

TEST_F(SampleDir, ListOfAPairThatCannotBeReadIsAnError) {
    BrennockRun missing = run({"list", "WL6"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.output, "");
    EXPECT_EQ(missing.errors, "brennock: cannot open audiohed.WL6: No such file or directory\n");
    write("audiohed.TWO", Bytes{0, 0, 0});
    write("audiot.TWO", Bytes{1});
    BrennockRun shortHeader = run({"list", "TWO"});
    EXPECT_EQ(shortHeader.status, 1);
    EXPECT_EQ(shortHeader.errors, "brennock: audiohed.TWO holds no chunk offset (fewer than 4 bytes)\n");
}

// A name brennock prints, whether it comes from a file (a lump's) or from the command
// line (the pair's), never drives the terminal, and the JSON listing is valid UTF-8
// whatever its bytes.
TEST_F(SampleDir, NamesAreEscapedInEveryMessageAndInTheJson) {
    fs::copy_file(file("audiohed.SMP"), file("audiohed.\xFF"));
    fs::copy_file(file("audiot.SMP"), file("audiot.\xFF"));
    write("titles.wad", wadFile("PWAD", {{"D_\x1B[2J", Bytes{} + "not music"}, {"D_\x1B]0;X\x07", shortMidi()}}));
    struct NameCase {
        std::vector<std::string> args;
        int status;
        std::string outputStart;
        std::string errors;
    };
    const NameCase cases[] = {
        {{"list", "\xFF", "--json"},
         0,
         "{\n  \"header\": \"audiohed.\xC3\xBF\",\n  \"data\": \"audiot.\xC3\xBF\",\n",
         ""},
        {{"list", "\xFF"}, 0, "audiohed.\\xFF and audiot.\\xFF: 4 chunks", ""},
        {{"list", "\x1B]0;X\x07"}, 1, "", "brennock: cannot open audiohed.\\x1B]0;X\\x07: No such file or directory\n"},
        {{"wad", "titles.wad", "--music", "tunes"},
         1,
         "D_\\x1B[2J skipped: neither a MUS score nor a MIDI file\n",
         "brennock: the lump name D_\\x1B]0;X\\x07 cannot be a file name\n"},
    };
    for (const NameCase& c : cases) {
        BrennockRun result = run(c.args);
        EXPECT_EQ(result.status, c.status) << c.args[1];
        EXPECT_EQ(result.output.substr(0, c.outputStart.size()), c.outputStart) << result.output;
        EXPECT_EQ(result.errors, c.errors);
    }
}

// ---- import -------------------------------------------------------------------

// The pair after the three tools, run by hand in a directory of the samples: the tune
// as NAME.EXT, mid2mus for a MIDI file, tolvane, then kestrum.
std::map<std::string, Bytes> pairByHand(const std::string& name, const std::string& ext, const Bytes& tune,
                                        const std::vector<std::string>& kestrumArgs) {
    TempDir hand;
    makeSamples(hand.path);
    testsupport::writeFile(hand.file(name + ext), tune);
    if (ext == ".mid") {
        EXPECT_EQ(testsupport::runProgram(MID2MUS_PATH, {name + ".mid", name + ".mus"}, hand.path).status, 0);
    }
    EXPECT_EQ(testsupport::runProgram(TOLVANE_PATH, {name + ".mus"}, hand.path).status, 1);
    std::vector<std::string> args = {"SMP"};
    args.insert(args.end(), kestrumArgs.begin(), kestrumArgs.end());
    EXPECT_EQ(testsupport::runProgram(KESTRUM_PATH, args, hand.path).status, 1);
    return {{"audiohed.SMP", testsupport::readFile(hand.file("audiohed.SMP"))},
            {"audiot.SMP", testsupport::readFile(hand.file("audiot.SMP"))}};
}

struct ImportCase {
    const char* name;
    std::string tunePath;                  // where the user has the tune
    bool midi;                             // shortMidi(), else the sample score
    std::vector<std::string> options;      // brennock's --chunk N or --append, and --bank
    std::vector<std::string> kestrumArgs;  // the same by hand, the chunk file named NAME.imf
    int chunk;                             // the chunk that holds the tune afterwards
};

void PrintTo(const ImportCase& c, std::ostream* out) { *out << c.name; }

class Import : public SampleDir, public testing::WithParamInterface<ImportCase> {};

// The tune goes in as the tools by hand would put it, the work files go, and the
// user's files of the same names (a chunk file, a bank in the tune's directory) stay.
TEST_P(Import, GivesThePairOfTheToolsByHand) {
    const ImportCase& c = GetParam();
    fs::create_directory(file("tunes"));
    const Bytes tune = c.midi ? shortMidi() : read("sample.mus");
    write(c.tunePath, tune);
    const std::string name =
        c.tunePath.substr(c.tunePath.rfind('/') + 1,
                          c.tunePath.find('.', c.tunePath.rfind('/') + 1) - c.tunePath.rfind('/') - 1);
    write(name + ".imf", Bytes{} + "the user's own chunk file");
    write("tunes/genmidi.op2", Bytes{} + "not a bank");
    write("bank.wad", wadFile("PWAD", {{"GENMIDI", Bytes{} + "#OPL_II# too short"}, {"GENMIDI", read("genmidi.op2")}}));
    auto before = filesOf(dir.path);
    TempDir workArea;
    setenv("TMPDIR", workArea.path.c_str(), 1);
    std::vector<std::string> args = {"import", c.tunePath, "SMP"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    BrennockRun result = run(args);
    unsetenv("TMPDIR");
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    EXPECT_TRUE(contains(result.output, "Imported " + c.tunePath + " into chunk " + std::to_string(c.chunk) +
                                            " of audiohed.SMP and audiot.SMP"))
        << result.output;
    EXPECT_TRUE(contains(result.output, "Playing time: 00:0")) << result.output;
    EXPECT_FALSE(contains(result.output, "Cut")) << result.output;

    auto after = filesOf(dir.path);
    auto byHand = pairByHand(name, c.midi ? ".mid" : ".mus", tune, c.kestrumArgs);
    EXPECT_EQ(after["audiohed.SMP"], byHand["audiohed.SMP"]);
    EXPECT_EQ(after["audiot.SMP"], byHand["audiot.SMP"]);
    after.erase("audiohed.SMP");
    after.erase("audiot.SMP");
    before.erase("audiohed.SMP");
    before.erase("audiot.SMP");
    EXPECT_EQ(after, before);
    EXPECT_EQ(filesOf(dir.file("tunes")).size(), c.tunePath.rfind("tunes/", 0) == 0 ? 2u : 1u);
    EXPECT_EQ(testsupport::listDirectory(workArea.path), std::vector<std::string>{});
}

const ImportCase ImportCases[] = {
    {"ScoreIntoTheEmptyChunk", "sample.mus", false, {"--chunk", "1"}, {"-r", "sample.imf", "1"}, 1},
    {"ScoreFromADirectory", "tunes/sample.mus", false, {"--chunk", "1"}, {"-r", "sample.imf", "1"}, 1},
    {"MidiFileAppended", "tunes/song.mid", true, {"--append"}, {"-i", "song.imf"}, 3},
    {"MidiFileNamedWithTwoDots", "tunes/theme.v2.mid", true, {"--chunk=1"}, {"-r", "theme.imf", "1"}, 1},
    {"BankFromAWad", "sample.mus", false, {"--chunk", "1", "--bank", "bank.wad"}, {"-r", "sample.imf", "1"}, 1},
    {"BankNamed", "tunes/song.mid", true, {"--append", "--bank=genmidi.op2"}, {"-i", "song.imf"}, 3},
};

INSTANTIATE_TEST_SUITE_P(Tunes, Import, testing::ValuesIn(ImportCases),
                         [](const testing::TestParamInfo<ImportCase>& info) { return std::string(info.param.name); });

TEST_F(SampleDir, ImportIntoMusicReplacesItAndSaysWhatItDid) {
    ASSERT_EQ(run({"import", "sample.mus", "SMP", "--chunk", "1"}).status, 0);
    const Bytes data = read("audiot.SMP");
    const Bytes chunk(data.begin() + 12, data.end() - 36);
    write("song.mid", shortMidi());
    BrennockRun again = run({"import", "song.mid", "SMP", "--chunk", "1"});
    ASSERT_EQ(again.status, 0) << again.errors;
    EXPECT_TRUE(contains(again.output,
                         "Imported song.mid into chunk 1 of audiohed.SMP and audiot.SMP (replaced).\n"
                         "Chunk 1: " +
                             std::to_string(chunk.size()) + " bytes before, "))
        << again.output;
    BrennockRun list = run({"list", "SMP"});
    EXPECT_TRUE(contains(list.output, "  music: length word ")) << list.output;
    EXPECT_TRUE(contains(list.output, "00:01 at 700 Hz, tag \"\\0SONG.IMF1Converted to IMF with Tamsk's TOLVANE ["))
        << list.output;
}

TEST_F(SampleDir, ImportOfATuneCutAtTheSizeLimitSaysHowMuchWasCut) {
    write("long.mus", longScore());
    BrennockRun result = run({"import", "long.mus", "SMP", "--chunk", "1"});
    ASSERT_EQ(result.status, 0) << result.errors;
    // 4000 groups of 16 ticks make 08:20; tolvane says where it stopped.
    TempDir hand;
    makeSamples(hand.path);
    testsupport::writeFile(hand.file("long.mus"), longScore());
    testsupport::ProgramRun tolvane = testsupport::runProgram(TOLVANE_PATH, {"long.mus"}, hand.path);
    const size_t at = tolvane.output.find("Output tune length: ");
    ASSERT_NE(at, std::string::npos);
    const std::string kept = tolvane.output.substr(at + 20, 5);
    ASSERT_EQ(tolvane.output.substr(at + 26, 11), "[truncated]");
    const int keptSeconds = std::stoi(kept.substr(0, 2)) * 60 + std::stoi(kept.substr(3));
    char cut[32];
    std::snprintf(cut, sizeof cut, "%02d:%02d", (500 - keptSeconds) / 60, (500 - keptSeconds) % 60);
    EXPECT_TRUE(contains(result.output, "Cut at the size limit: the chunk holds " + kept +
                                            " of the tune's 08:20; the last " + cut +
                                            " were cut.\n"
                                            "tolvane stops a conversion once its register writes fill 64000 bytes"))
        << result.output;
}

struct RefusalCase {
    const char* name;
    std::vector<std::string> args;
    std::string message;  // the start of what brennock says after "brennock: "
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class ImportRefusal : public SampleDir, public testing::WithParamInterface<RefusalCase> {};

TEST_P(ImportRefusal, SaysWhyAndChangesNothing) {
    const RefusalCase& c = GetParam();
    write("bad.wad", wadFile("PWAD", {{"GENMIDI", read("genmidi.op2")}}));
    Bytes damaged = read("bad.wad");
    damaged[8] = 0xFF;  // the directory far past the end
    write("bad.wad", damaged);
    write("doom.wad", wadFile("IWAD", {{"D_E1M1", read("sample.mus")}}));
    write("broken.mid", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0});
    write("notes.mus", Bytes{} + "MUS");
    if (c.name == std::string("MissingBank")) fs::remove(file("genmidi.op2"));
    const auto before = filesOf(dir.path);
    std::vector<std::string> args = {"import"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    BrennockRun result = run(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(contains(result.errors, "brennock: " + c.message)) << result.errors;
    EXPECT_EQ(filesOf(dir.path), before);
}

const RefusalCase RefusalCases[] = {
    {"MissingBank",
     {"sample.mus", "SMP", "--chunk", "1"},
     "no instrument bank: there is no genmidi.op2 in the current directory (name one with --bank)"},
    {"MissingNamedBank",
     {"sample.mus", "SMP", "--chunk", "1", "--bank", "nope.op2"},
     "cannot open nope.op2: No such file or directory"},
    {"BankThatIsNotOne",
     {"sample.mus", "SMP", "--chunk", "1", "--bank", "note.bin"},
     "note.bin is not an OP2 bank: it does not start with the OP2 signature #OPL_II#"},
    {"DamagedWadForTheBank",
     {"sample.mus", "SMP", "--chunk", "1", "--bank", "bad.wad"},
     "bad.wad: the lump directory lies outside the file"},
    {"WadWithoutABank", {"sample.mus", "SMP", "--chunk", "1", "--bank", "doom.wad"}, "doom.wad holds no GENMIDI lump"},
    {"ChunkOutOfRange",
     {"sample.mus", "SMP", "--chunk", "4"},
     "chunk 4 does not exist: audiohed.SMP holds 4 chunks, 0 to 3"},
    {"ChunkThatIsNotMusic",
     {"sample.mus", "SMP", "--chunk", "0"},
     "chunk 0 is neither music nor empty ('brennock list' calls it unknown); give --force to replace it all the same"},
    {"TuneThatIsNeitherMidiNorMus",
     {"note.bin", "SMP", "--chunk", "1"},
     "note.bin is neither a standard MIDI file (MThd) nor a MUS score (MUS 0x1A)"},
    {"TuneWithAShortSignature", {"notes.mus", "SMP", "--chunk", "1"}, "notes.mus is neither a standard MIDI file"},
    {"MissingTune", {"nope.mid", "SMP", "--append"}, "cannot open nope.mid: No such file or directory"},
    {"TuneThatIsADirectory", {".", "SMP", "--append"}, "cannot read .: not a regular file"},
    {"BrokenMidiFile", {"broken.mid", "SMP", "--append"}, "mid2mus could not convert broken.mid"},
    {"MissingPair", {"sample.mus", "WL6", "--append"}, "cannot open audiohed.WL6: No such file or directory"},
};

INSTANTIATE_TEST_SUITE_P(BadInput, ImportRefusal, testing::ValuesIn(RefusalCases),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(SampleDir, ImportWithForceReplacesAChunkThatIsNotMusic) {
    BrennockRun result = run({"import", "sample.mus", "SMP", "--chunk", "0", "--force"});
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_TRUE(contains(result.output, "Chunk 0: 12 bytes before, ")) << result.output;
    EXPECT_TRUE(contains(run({"list", "SMP"}).output, "    0          0     2735  music: "));
}

// brennock looks for its programs beside itself first. A kestrum there that runs but
// changes nothing (as kestrum does when it cannot write the new pair) is caught by
// reading the pair back, and its own error line is passed on.
TEST_F(SampleDir, ImportReportsKestrumsErrorWhenThePairDoesNotHoldTheTune) {
    TempDir bin;
    fs::copy_file(BRENNOCK_PATH, bin.file("brennock"));
    testsupport::writeFile(bin.file("kestrum"),
                           std::string("#!/bin/sh\necho 'Error: cannot write audiohed.SMP'\nexit 1\n"));
    fs::permissions(bin.file("kestrum"), fs::perms::owner_all);
    fs::permissions(bin.file("brennock"), fs::perms::owner_all);
    const auto before = filesOf(dir.path);
    BrennockRun result = runBrennock({"import", "sample.mus", "SMP", "--chunk", "1"}, dir.path, bin.file("brennock"));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors,
              "brennock: chunk 1 of audiohed.SMP is not the converted tune after kestrum ran\n"
              "kestrum said:\n"
              "Error: cannot write audiohed.SMP\n");
    EXPECT_EQ(filesOf(dir.path), before);
}

TEST_F(SampleDir, ImportWithoutTheProgramsSaysWhereItLooked) {
    BrennockRun result = runBrennock({"import", "sample.mus", "SMP", "--chunk", "1"}, dir.path, BRENNOCK_PATH, "");
    // Only the programs' build directories are on PATH, so all three are found; without
    // them none is.
    EXPECT_EQ(result.status, 0) << result.errors;
    TempDir bin;
    fs::copy_file(BRENNOCK_PATH, bin.file("brennock"));
    const char* saved = std::getenv("PATH");
    const std::string old = saved == nullptr ? "" : saved;
    setenv("PATH", "/nonexistent", 1);
    testsupport::ProgramRun lonely =
        testsupport::runProgram("/bin/sh", {"-c", bin.file("brennock") + " import sample.mus SMP --chunk 1 2>&1"},
                                dir.path);
    setenv("PATH", old.c_str(), 1);
    EXPECT_EQ(lonely.status, 1);
    EXPECT_EQ(lonely.output,
              "brennock: cannot find tolvane (looked beside brennock, in " + bin.path + ", and on PATH)\n");
}

// A tolvane beside a copy of brennock: a stand-in that runs script, to stop an
// import where a test wants it.
struct StandIn {
    TempDir bin;
    explicit StandIn(const std::string& script) {
        fs::copy_file(BRENNOCK_PATH, bin.file("brennock"));
        testsupport::writeFile(bin.file("tolvane"), "#!/bin/sh\n" + script);
        fs::permissions(bin.file("tolvane"), fs::perms::owner_all);
        fs::permissions(bin.file("brennock"), fs::perms::owner_all);
    }
    // Starts brennock's import in dir with TMPDIR set to workArea; ignored is a signal
    // the caller ignores (0: none).
    pid_t startImport(const std::string& dir, const std::string& workArea, int ignored = 0) const {
        setenv("TMPDIR", workArea.c_str(), 1);
        pid_t brennock = fork();
        if (brennock == 0) {
            if (ignored != 0) std::signal(ignored, SIG_IGN);
            const int quiet = open("/dev/null", O_WRONLY);
            if (quiet < 0 || dup2(quiet, STDERR_FILENO) < 0 || chdir(dir.c_str()) != 0) _exit(127);
            const std::string program = bin.file("brennock");
            execl(program.c_str(), "brennock", "import", "sample.mus", "SMP", "--chunk", "1",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        unsetenv("TMPDIR");
        return brennock;
    }
    // The first line the stand-in wrote to name, once it has written it.
    std::string waitForLine(const std::string& name) const {
        for (int tries = 0; tries < 3000; ++tries) {
            if (testsupport::fileExists(bin.file(name))) {
                Bytes line = testsupport::readFile(bin.file(name));
                if (!line.empty() && line.back() == '\n') return std::string(line.begin(), line.end() - 1);
            }
            usleep(10000);
        }
        return "";
    }
};

// A stopped import leaves nothing of its work behind and no program of its own
// running: brennock is sent a stop signal while tolvane (a stand-in that waits)
// converts; it passes the signal on, waits for tolvane, removes its work directory
// and dies of the signal.
TEST_F(SampleDir, ImportStoppedByASignalLeavesNoWorkFilesAndNoProgramRunning) {
    const auto before = filesOf(dir.path);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        StandIn standIn(
            "echo $$ > \"$(dirname \"$0\")/pid.new\" && mv \"$(dirname \"$0\")/pid.new\" "
            "\"$(dirname \"$0\")/pid\"\nexec sleep 60\n");
        TempDir workArea;
        const pid_t brennock = standIn.startImport(dir.path, workArea.path);
        ASSERT_GE(brennock, 0);
        const std::string tolvanePid = standIn.waitForLine("pid");
        ASSERT_FALSE(tolvanePid.empty()) << "the stand-in tolvane never ran";
        EXPECT_EQ(testsupport::listDirectory(workArea.path).size(), 1u);  // the work directory, while it runs
        kill(brennock, signal);
        int status = 0;
        waitpid(brennock, &status, 0);
        const pid_t tolvane = static_cast<pid_t>(std::stol(tolvanePid));
        // brennock waited for its child: by the time it is gone, so is tolvane.
        const bool tolvaneGone = kill(tolvane, 0) != 0 && errno == ESRCH;
        if (!tolvaneGone) kill(tolvane, SIGKILL);
        EXPECT_TRUE(tolvaneGone) << strsignal(signal);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << strsignal(signal);
        EXPECT_EQ(testsupport::listDirectory(workArea.path), std::vector<std::string>{}) << strsignal(signal);
        EXPECT_EQ(filesOf(dir.path), before);
    }
}

// A signal the caller ignored stays ignored, in brennock and in the programs it runs:
// under SIGHUP ignored (nohup), the stand-in tolvane finds SIGHUP ignored, sends it
// to brennock, and brennock lives on to report that tolvane wrote nothing.
TEST_F(SampleDir, ASignalTheCallerIgnoredStaysIgnored) {
    StandIn standIn(
        "sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status > \"$(dirname \"$0\")/ignored\"\n"
        "kill -HUP $PPID\nexit 1\n");
    TempDir workArea;
    const pid_t brennock = standIn.startImport(dir.path, workArea.path, SIGHUP);
    ASSERT_GE(brennock, 0);
    int status = 0;
    waitpid(brennock, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    const std::string ignored = standIn.waitForLine("ignored");
    ASSERT_FALSE(ignored.empty());
    EXPECT_EQ(std::stoull(ignored, nullptr, 16) & (1u << (SIGHUP - 1)), 1u << (SIGHUP - 1)) << ignored;
    EXPECT_EQ(testsupport::listDirectory(workArea.path), std::vector<std::string>{});
}

// A work directory that a killed run left behind (no run holds its lock) goes with
// the next run that makes one in the same place; one that a run holds stays.
TEST_F(SampleDir, TheNextRunRemovesTheWorkDirectoryOfAKilledRun) {
    TempDir workArea;
    fs::create_directory(workArea.file(".brennock-Killed"));
    testsupport::writeFile(workArea.file(".brennock-Killed/sample.imf"), "left by a SIGKILL");
    fs::create_directory(workArea.file(".brennock-InUse1"));
    const int held = open(workArea.file(".brennock-InUse1").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    fs::create_directory(workArea.file(".brennock-other-name"));
    setenv("TMPDIR", workArea.path.c_str(), 1);
    BrennockRun result = run({"import", "sample.mus", "SMP", "--chunk", "1"});
    unsetenv("TMPDIR");
    close(held);
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(testsupport::listDirectory(workArea.path),
              (std::vector<std::string>{".brennock-InUse1", ".brennock-other-name"}));
}

// ---- wad ----------------------------------------------------------------------

struct WadDir : SampleDir {
    void SetUp() override {
        SampleDir::SetUp();
        write("music.wad", wadFile("PWAD", {{"D_ONE", Bytes{} + "an old version"},
                                            {"GENMIDI", read("genmidi.op2")},
                                            {"D_ONE", read("sample.mus")},
                                            {"D_TWO", shortMidi()},
                                            {"D_NOTE", Bytes{} + "not music"},
                                            {"DEMO1", Bytes{} + "not music either"}}));
    }
};

TEST_F(WadDir, TakesTheBankAndEveryTuneOutOfAWad) {
    BrennockRun result = run({"wad", "music.wad", "--bank", "out.op2", "--music", "tunes"});
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output,
              "D_NOTE   skipped: neither a MUS score nor a MIDI file\n"
              "GENMIDI  -> out.op2 (6308 bytes, OP2 bank)\n"
              "D_ONE    -> tunes/d_one.mus (" +
                  std::to_string(read("sample.mus").size()) +
                  " bytes, MUS score)\n"
                  "D_TWO    -> tunes/d_two.mid (" +
                  std::to_string(shortMidi().size()) +
                  " bytes, MIDI file)\n"
                  "2 tunes of music.wad written to tunes\n");
    EXPECT_EQ(read("out.op2"), read("genmidi.op2"));
    EXPECT_EQ(filesOf(file("tunes")),
              (std::map<std::string, Bytes>{{"d_one.mus", read("sample.mus")}, {"d_two.mid", shortMidi()}}));
    // Into an existing directory, the tunes replace their files and leave the rest.
    write("tunes/d_one.mus", Bytes{} + "old");
    write("tunes/mine.txt", Bytes{} + "mine");
    ASSERT_EQ(run({"wad", "music.wad", "--music", "tunes"}).status, 0);
    EXPECT_EQ(read("tunes/d_one.mus"), read("sample.mus"));
    EXPECT_EQ(read("tunes/mine.txt"), Bytes{} + "mine");
    EXPECT_EQ(testsupport::listDirectory(file("tunes")).size(), 3u);
}

struct DamagedWadCase {
    const char* name;
    Bytes wad;
    std::string message;
};

void PrintTo(const DamagedWadCase& c, std::ostream* out) { *out << c.name; }

Bytes withByte(Bytes bytes, size_t at, uint8_t value) {
    bytes[at] = value;
    return bytes;
}

const Bytes GoodWad =
    wadFile("IWAD", {{"GENMIDI", Bytes{} + "#OPL_II#" + Bytes(175 * 36, 0)}, {"D_RUNNIN", shortMidi()}});

class DamagedWad : public SampleDir, public testing::WithParamInterface<DamagedWadCase> {};

TEST_P(DamagedWad, GivesAClearErrorAndWritesNothing) {
    write("game.wad", GetParam().wad);
    const auto before = filesOf(dir.path);
    BrennockRun result = run({"wad", "game.wad", "--bank", "out.op2", "--music", "tunes"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, "brennock: " + GetParam().message + "\n");
    EXPECT_EQ(filesOf(dir.path), before);
}

const DamagedWadCase DamagedWadCases[] = {
    {"TooShort", Bytes(GoodWad.begin(), GoodWad.begin() + 11), "game.wad is not a WAD file (too short)"},
    {"WrongSignature", withByte(GoodWad, 0, 'X'), "game.wad is not a WAD file (no IWAD or PWAD signature)"},
    {"DirectoryPastTheEnd", withByte(GoodWad, 11, 0x7F), "game.wad: the lump directory lies outside the file"},
    {"MoreLumpsThanTheFileHolds", withByte(GoodWad, 4, 3), "game.wad: the lump directory lies outside the file"},
    {"LumpPastTheEnd", withByte(GoodWad, GoodWad.size() - 16 + 7, 0x01),
     "game.wad: lump D_RUNNIN lies outside the file"},
    {"CutOffInTheDirectory", Bytes(GoodWad.begin(), GoodWad.end() - 1),
     "game.wad: the lump directory lies outside the file"},
    {"BankThatIsNotOp2", wadFile("PWAD", {{"GENMIDI", Bytes{} + "#OPL_II#"}, {"D_RUNNIN", shortMidi()}}),
     "game.wad: the GENMIDI lump is not an OP2 bank: it holds 8 bytes, fewer than the 6308 of 175 instruments"},
    {"NoBank", wadFile("PWAD", {{"D_RUNNIN", shortMidi()}}), "game.wad holds no GENMIDI lump"},
    {"NoMusic", wadFile("PWAD", {{"GENMIDI", Bytes{} + "#OPL_II#" + Bytes(175 * 36, 0)}}),
     "game.wad holds no music lump (D_*)"},
    {"MusicNameThatCannotBeAFileName",
     wadFile("PWAD", {{"GENMIDI", Bytes{} + "#OPL_II#" + Bytes(175 * 36, 0)}, {"D_A/B", shortMidi()}}),
     "the lump name D_A/B cannot be a file name"},
};

INSTANTIATE_TEST_SUITE_P(BadInput, DamagedWad, testing::ValuesIn(DamagedWadCases),
                         [](const testing::TestParamInfo<DamagedWadCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SampleDir, WadThatIsADirectoryOrMissing) {
    BrennockRun missing = run({"wad", "nope.wad", "--bank", "out.op2"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.errors, "brennock: cannot open nope.wad: No such file or directory\n");
    fs::create_directory(file("dir.wad"));
    BrennockRun directory = run({"wad", "dir.wad", "--bank", "out.op2"});
    EXPECT_EQ(directory.status, 1);
    EXPECT_EQ(directory.errors, "brennock: cannot read dir.wad: not a regular file\n");
    EXPECT_FALSE(testsupport::fileExists(file("out.op2")));
}

// A directory whose entries all name one big lump: the run reads the last lump of
// each name and writes one tune at a time, so that its memory stays near the size of
// that lump (16 MiB here) however often the directory names it. The bound is on the
// largest resident size of this test's children (brennock the largest of them).
struct ManyEntriesCase {
    const char* name;
    size_t entries;
    bool oneName;  // every entry D_BIG; else D_BIG0, D_BIG1, ...
};

void PrintTo(const ManyEntriesCase& c, std::ostream* out) { *out << c.name; }

class ManyEntries : public SampleDir, public testing::WithParamInterface<ManyEntriesCase> {};

TEST_P(ManyEntries, MemoryStaysNearTheLargestLump) {
    constexpr size_t LumpSize = size_t{16} << 20;
    const ManyEntriesCase& c = GetParam();
    Bytes wad = Bytes{} + "PWAD";
    testsupport::appendU32(wad, static_cast<uint32_t>(c.entries));
    testsupport::appendU32(wad, static_cast<uint32_t>(12 + LumpSize));
    wad = wad + "MUS\x1A";
    // Written piece by piece, so that this process stays small: the children's peak
    // counts what a child holds before its exec, a copy of this process.
    std::ofstream out(file("big.wad"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(wad.data()), static_cast<std::streamsize>(wad.size()));
    const std::string zeros(1 << 20, '\0');
    for (size_t written = 4; written < LumpSize; written += zeros.size())
        out.write(zeros.data(), static_cast<std::streamsize>(std::min(zeros.size(), LumpSize - written)));
    for (size_t i = 0; i < c.entries; ++i) {
        Bytes entry;
        testsupport::appendU32(entry, 12);
        testsupport::appendU32(entry, static_cast<uint32_t>(LumpSize));
        std::string name = c.oneName ? "D_BIG" : "D_BIG" + std::to_string(i);
        name.resize(8, '\0');
        entry = entry + name;
        out.write(reinterpret_cast<const char*>(entry.data()), static_cast<std::streamsize>(entry.size()));
    }
    out.close();
    ASSERT_TRUE(out.good());
    ASSERT_EQ(fs::file_size(file("big.wad")), 12 + LumpSize + 16 * c.entries);
    // Without the sanitizers the address space is bounded too, so that a run that
    // reads every entry fails quickly instead of filling the machine's memory.
    std::vector<std::string> args = {"-c", "ulimit -v 2000000 2>/dev/null; exec \"$0\" \"$@\"", BRENNOCK_PATH};
#if defined(__SANITIZE_ADDRESS__)
    args[1] = "exec \"$0\" \"$@\"";
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string savedOptions = options != nullptr ? options : "";
    // Freed blocks go back at once, as they would without the sanitizer.
    setenv("ASAN_OPTIONS", (savedOptions + ":quarantine_size_mb=0").c_str(), 1);
#endif
    args.insert(args.end(), {"wad", "big.wad", "--music", "tunes"});
    BrennockRun result = runBrennock(args, dir.path, "/bin/sh");
#if defined(__SANITIZE_ADDRESS__)
    setenv("ASAN_OPTIONS", savedOptions.c_str(), 1);
#endif
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(testsupport::listDirectory(file("tunes")).size(), c.oneName ? 1u : c.entries);
    rusage children{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
    const long peakKiB = children.ru_maxrss;
    EXPECT_LT(peakKiB, static_cast<long>(2 * LumpSize / 1024 + 64 * 1024)) << "peak resident size in KiB";
}

const ManyEntriesCase ManyEntriesCases[] = {
    {"OneLumpNamed3000Times", 3000, true},
    {"SixNamesForOneLump", 6, false},
};

INSTANTIATE_TEST_SUITE_P(BadInput, ManyEntries, testing::ValuesIn(ManyEntriesCases),
                         [](const testing::TestParamInfo<ManyEntriesCase>& info) {
                             return std::string(info.param.name);
                         });

// The bank replaces a file and keeps its permissions; every output is checked before
// any is written, so that a run refused for one writes none.
TEST_F(WadDir, TheBankKeepsTheModeOfTheFileItReplaces) {
    for (const fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write,
                                 fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read}) {
        write("mine.op2", Bytes{} + "old bank");
        fs::permissions(file("mine.op2"), mode);
        BrennockRun result = run({"wad", "music.wad", "--bank", "mine.op2"});
        ASSERT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(read("mine.op2"), read("genmidi.op2"));
        EXPECT_EQ(fs::status(file("mine.op2")).permissions(), mode);
    }
    EXPECT_EQ(testsupport::listDirectory(dir.path).size(), filesOf(dir.path).size());  // no work directory left
}

TEST_F(WadDir, EveryOutputIsCheckedBeforeAnyIsWritten) {
    write("afile", Bytes{} + "a file");
    fs::create_directory(file("adir"));
    const auto before = filesOf(dir.path);
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"wad", "music.wad", "--bank", "out.op2", "--music", "afile"}, "cannot write into afile: not a directory"},
        {{"wad", "music.wad", "--bank", "out.op2", "--music", "no/such/dir"},
         "cannot make the directory no/such/dir: No such file or directory"},
        {{"wad", "music.wad", "--bank", "adir", "--music", "tunes"}, "cannot write adir: it is a directory"},
        {{"wad", "music.wad", "--bank", "missing/out.op2", "--music", "tunes"},
         "cannot write missing/out.op2: No such file or directory"},
        {{"wad", "music.wad", "--bank", "afile/out.op2", "--music", "tunes"},
         "cannot write afile/out.op2: Not a directory"},
    };
    for (const auto& [args, message] : cases) {
        BrennockRun result = run(args);
        EXPECT_EQ(result.status, 1) << args[3];
        EXPECT_EQ(result.errors, "brennock: " + message + "\n");
        EXPECT_FALSE(contains(result.output, " -> ")) << result.output;
        EXPECT_EQ(filesOf(dir.path), before) << args[3];
    }
    EXPECT_EQ(testsupport::listDirectory(file("adir")), std::vector<std::string>{});
}

// No output is written over an input: the WAD, the chunk file, a file of the pair, by
// their names or through links. Refused before adplay is looked for, so that these
// runs need none.
TEST_F(WadDir, AnOutputThatIsAnInputIsRefusedAndNothingIsWritten) {
    ASSERT_EQ(testsupport::runProgram(TOLVANE_PATH, {"sample.mus"}, dir.path).status, 1);
    ASSERT_EQ(run({"import", "sample.mus", "SMP", "--chunk", "1"}).status, 0);
    fs::create_hard_link(file("music.wad"), file("linked.wad"));
    fs::create_symlink("audiot.SMP", file("data-link"));
    fs::create_directory(file("tunes"));
    fs::create_symlink("../music.wad", file("tunes/d_one.mus"));
    const auto before = filesOf(dir.path);
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"wad", "music.wad", "--bank", "music.wad"}, "cannot write music.wad: it is an input of this command"},
        {{"wad", "music.wad", "--bank", "linked.wad", "--music", "out"},
         "cannot write linked.wad: it is the same file as the input music.wad"},
        {{"wad", "music.wad", "--music", "tunes"},
         "cannot write tunes/d_one.mus: it is the same file as the input music.wad"},
        {{"preview", "sample.imf", "sample.imf"}, "cannot write sample.imf: it is an input of this command"},
        {{"preview", "SMP:1", "audiot.SMP"}, "cannot write audiot.SMP: it is an input of this command"},
        {{"preview", "SMP:1", "audiohed.SMP"}, "cannot write audiohed.SMP: it is an input of this command"},
        {{"preview", "SMP:1", "data-link"}, "cannot write data-link: it is the same file as the input audiot.SMP"},
        {{"preview", "SMP:1", "./audiot.SMP", "--dir", "."},
         "cannot write ./audiot.SMP: it is the same file as the input audiot.SMP"},
    };
    for (const auto& [args, message] : cases) {
        BrennockRun result = runBrennock(args, dir.path, BRENNOCK_PATH, "");
        EXPECT_EQ(result.status, 1) << args[2];
        EXPECT_EQ(result.errors, "brennock: " + message + "\n");
        EXPECT_FALSE(contains(result.output, " -> ")) << result.output;
    }
    EXPECT_EQ(filesOf(dir.path), before);
    EXPECT_FALSE(fs::exists(file("out")));
}

// ---- preview ------------------------------------------------------------------

bool adplayInstalled() { return testsupport::runProgram("/bin/sh", {"-c", "command -v adplay"}, "/").status == 0; }

uint32_t u32At(const Bytes& bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16)) |
           (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

void expectWaveOfSeconds(const Bytes& wav, double seconds) {
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(wav[22], 1);              // mono
    EXPECT_EQ(u32At(wav, 24), 44100u);  // samples a second
    EXPECT_EQ(wav[34], 16);             // bits a sample
    EXPECT_NEAR(static_cast<double>(wav.size() - 44) / 88200.0, seconds, 0.3);
}

TEST_F(SampleDir, PreviewRendersAChunkOfThePairOrAChunkFile) {
    if (!adplayInstalled()) GTEST_SKIP() << "adplay is not installed (Debian package adplay)";
    ASSERT_EQ(run({"import", "sample.mus", "SMP", "--chunk", "1"}).status, 0);
    BrennockRun fromPair = run({"preview", "SMP:1"});
    ASSERT_EQ(fromPair.status, 0) << fromPair.errors;
    EXPECT_TRUE(contains(fromPair.output, "SMP:1 -> aud_001.wav (00:07 of sound, 16-bit mono 44100 Hz, "))
        << fromPair.output;
    expectWaveOfSeconds(read("aud_001.wav"), 8.0);  // 1024 ticks of the score

    ASSERT_EQ(testsupport::runProgram(TOLVANE_PATH, {"sample.mus"}, dir.path).status, 1);
    BrennockRun fromFile = run({"preview", "sample.imf", "out/tune.wav"});
    EXPECT_EQ(fromFile.status, 1);  // the directory for the WAV does not exist
    fs::create_directory(file("out"));
    fromFile = run({"preview", "sample.imf", "out/tune.wav"});
    ASSERT_EQ(fromFile.status, 0) << fromFile.errors;
    EXPECT_EQ(read("out/tune.wav"), read("aud_001.wav"));
    ASSERT_EQ(run({"preview", "sample.imf"}).status, 0);
    EXPECT_EQ(read("sample.wav"), read("aud_001.wav"));
}

TEST_F(SampleDir, PreviewRefusesWhatIsNotMusicAndWritesNoWave) {
    write("empty.imf", Bytes{0, 0, 0, 'E', 'M', 'P', 'T', 'Y'});
    write("old.wav", Bytes{} + "the user's own WAV");
    const auto before = filesOf(dir.path);
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"preview", "SMP:0", "old.wav"}, "chunk 0 of audiohed.SMP is not music (unknown): nothing to play"},
        {{"preview", "SMP:1"}, "chunk 1 of audiohed.SMP is not music (empty): nothing to play"},
        {{"preview", "SMP:4"}, "chunk 4 does not exist: audiohed.SMP holds 4 chunks"},
        {{"preview", "empty.imf", "old.wav"}, "empty.imf holds no register writes: nothing to play"},
        {{"preview", "note.bin"}, "note.bin is not a music chunk (a length word and 4-byte OPL register writes)"},
        {{"preview", "sample.mus"},
         "sample.mus is a tune, not a music chunk: convert it with tolvane or 'brennock import' first"},
        {{"preview", "nope.imf"}, "cannot open nope.imf: No such file or directory"},
        {{"preview", "WL6:1"}, "cannot open audiohed.WL6: No such file or directory"},
    };
    for (const auto& [args, message] : cases) {
        BrennockRun result = run(args);
        EXPECT_EQ(result.status, 1) << args[1];
        EXPECT_EQ(result.errors, "brennock: " + message + "\n");
    }
    EXPECT_EQ(filesOf(dir.path), before);
}

TEST_F(SampleDir, PreviewWithoutAdplaySaysSo) {
    ASSERT_EQ(testsupport::runProgram(TOLVANE_PATH, {"sample.mus"}, dir.path).status, 1);
    const auto before = filesOf(dir.path);
    BrennockRun result = runBrennock({"preview", "sample.imf"}, dir.path, BRENNOCK_PATH, "");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "brennock: adplay not found on PATH (Debian package adplay): it renders the chunk\n");
    EXPECT_EQ(filesOf(dir.path), before);
}

}  // namespace

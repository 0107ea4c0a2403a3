// SPDX-License-Identifier: MIT
// End-to-end tests: the built tolvane runs in fresh directories on scores and banks
// that the tests write; its output, exit status and chunk file are checked byte for byte.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "music_formats.h"
#include "program_runner.h"
#include "test_support.h"

namespace {

using testsupport::Bytes;
using testsupport::TempDir;

const std::string Program = TOLVANE_PATH;

const std::string Banner = std::string("TOLVANE v2.0 converter for Wolf3D build form ") + BRENNOCK_BUILD_DATE + "\n" +
                           "Written by Tamsk for the Brennock project\n" + std::string(56, '-') + "\n" +
                           "Brennock Home Page:  https://brennock.example/\n" +
                           "Tamsk's e-mail:   tamsk@brennock.example\n\n";

const std::string Usage =
    "Usage:\n"
    "tolvane.exe <mus_file>\n\n"
    "<mus_file>: name of the input filename in mus format.\n"
    "            you can find midi2mus converters somewhere on the net!\n";

const std::string Credit = "Converted to IMF with Tamsk's TOLVANE [https://brennock.example/]";

// ---------------------------------------------------------------------------------
// Fixtures: a MUS file with one listed instrument, and an OP2 bank.

Bytes musFile(const Bytes& body) { return musicformats::musFile(body, {0}, 1); }

std::string scoreSummary(size_t bodyLength) {
    return " File info:\n ----------\nInstrument count   1\nPrimary   channels 1\nSecondary channels 0\n"
           "Score start 18 (size " +
           std::to_string(bodyLength) + ")\n";
}

// Record 0: a melodic instrument with connection bit 0 and a second voice that must
// never sound. Record 128 (percussion note 35): connection bit 1, no transposition.
// Every other record gets bytes of its own, so that changing instruments rewrites
// the operators.
Bytes bankFile() {
    std::vector<musicformats::InstrumentBytes> records(musicformats::BankRecordCount);
    for (size_t record = 0; record < records.size(); ++record) {
        const auto n = static_cast<uint8_t>(record);
        const auto low = [n](int bits) { return static_cast<uint8_t>(n & bits); };
        records[record].voices[0] = {{{n, static_cast<uint8_t>(0xF0 | low(15)), n, low(3), 0x40, low(31)}},
                                     low(0x0F),
                                     {{static_cast<uint8_t>(n ^ 0x55), 0xF2, static_cast<uint8_t>(n ^ 0x0F), 0, 0x80,
                                       low(15)}},
                                     0};
    }
    records[0].flags = 0x0004;  // DoubleVoice
    records[0].voices[0] = {{{0x21, 0xF0, 0x44, 0x00, 0x40, 0x05}}, 0x0E, {{0x22, 0xF1, 0x45, 0x01, 0x80, 0x0A}}, -12};
    records[0].voices[1] = {{{0x77, 0x77, 0x77, 0x07, 0x00, 0x07}}, 0x07, {{0x77, 0x77, 0x77, 0x07, 0x00, 0x07}}, 7};
    records[128].voices[0] = {{{0x31, 0xE0, 0x54, 0x02, 0x00, 0x10}}, 0x01, {{0x32, 0xE1, 0x55, 0x03, 0x00, 0x00}}, 0};
    return musicformats::bankFile(records);
}

struct Record {
    uint8_t reg;
    uint8_t value;
    uint16_t delay;
};

Bytes chunkFile(const std::vector<Record>& records, const std::string& tagName, bool cut = false) {
    Bytes chunk;
    testsupport::appendU16(chunk, static_cast<uint16_t>(records.size() * 4));
    for (const Record& record : records) {
        chunk.push_back(record.reg);
        chunk.push_back(record.value);
        testsupport::appendU16(chunk, record.delay);
    }
    chunk.push_back(cut ? '_' : 0x00);
    const std::string tag = tagName + "1" + Credit;
    chunk.insert(chunk.end(), tag.begin(), tag.end());
    return chunk;
}

std::string conversionReport(const char* length, int peak) {
    return std::string("\nConversion done!\nOutput tune length: ") + length + "\nPlaying peak is " +
           std::to_string(peak) + "\n\n";
}

// A directory with genmidi.op2 and, when given, song.mus.
struct Workplace {
    explicit Workplace(const Bytes* body) {
        testsupport::writeFile(dir.file("genmidi.op2"), bankFile());
        if (body != nullptr) testsupport::writeFile(dir.file("song.mus"), musFile(*body));
    }
    testsupport::ProgramRun run(const std::vector<std::string>& args) const {
        return testsupport::runProgram(Program, args, dir.path);
    }
    testsupport::ProgramRun runUnder(const std::vector<std::string>& args,
                                     const testsupport::RunOptions& conditions) const {
        return testsupport::runProgram(Program, args, dir.path, conditions);
    }
    TempDir dir;
};

// ---------------------------------------------------------------------------------
// Golden traces.

constexpr uint8_t End = 0x60;

struct Trace {
    const char* name;
    Bytes body;
    std::vector<Record> records;
    std::string report;
};

// Voice 8 programmed with record 0: operators 0x12 and 0x15, then its feedback.
const std::vector<Record> programRecord0 = {
    {0x52, 0x3F, 0}, {0x55, 0x3F, 0}, {0x32, 0x21, 0}, {0x35, 0x22, 0}, {0x72, 0xF0, 0}, {0x75, 0xF1, 0},
    {0x92, 0x44, 0}, {0x95, 0x45, 0}, {0xF2, 0x00, 0}, {0xF5, 0x01, 0}, {0xC8, 0x3E, 0},
};

std::vector<Record> afterProgram0(const std::vector<Record>& rest) {
    std::vector<Record> records = programRecord0;
    records.insert(records.end(), rest.begin(), rest.end());
    return records;
}

const Trace traces[] = {
    {"a note held 128 ticks, released, then 64 ticks",
     // play 48 at volume 100, delay 0x81 0x00; release 48, delay 64; end
     {0x90, 48 | 0x80, 100, 0x81, 0x00, 0x80, 48, 0x40, End},
     afterProgram0({
         // pan 0 leaves 0xC8 as programmed; levels at loudness 100
         {0x52, 0x45, 0},
         {0x55, 0x90, 0},
         // note 48: F-number 690 in block 2, key on; then key off
         {0xA8, 0xB2, 0},
         {0xB8, 0x2A, 700},
         {0xB8, 0x0A, 350},
     }),
     conversionReport("00:01 ", 1)},
    {"pan, volume and bend set before a note without volume",
     // channel 2: pan 0 (-64), volume 64, wheel 0xA0 (+32), play 60; delay 1; end
     {0x42, 4, 0, 0x42, 3, 64, 0x22, 0xA0, 0x92, 60, 0x01, End},
     afterProgram0({
         {0xC8, 0x1E, 0},  // left
         {0x52, 0x45, 0},
         {0x55, 0xA0, 0},  // loudness 100 * 64 / 127 = 50
         {0xA8, 0xC6, 0},
         {0xB8, 0x2E, 5},  // note 60 bent +32: F-number 710 in block 3
     }),
     conversionReport("00:00 ", 1)},
    {"percussion note 35 plays record 128 at note 60 + 12; note 34 is ignored",
     // channel 15: play 34, play 35 at volume 127, delay 5; release 34, release 35, delay 5; end
     {0x1F, 34, 0x9F, 35 | 0x80, 127, 0x05, 0x0F, 34, 0x8F, 35, 0x05, End},
     {
         {0x52, 0x3F, 0},
         {0x55, 0x3F, 0},
         {0x32, 0x31, 0},
         {0x35, 0x32, 0},
         {0x72, 0xE0, 0},
         {0x75, 0xE1, 0},
         {0x92, 0x54, 0},
         {0x95, 0x55, 0},
         {0xF2, 0x02, 0},
         {0xF5, 0x03, 0},
         {0xC8, 0x31, 0},
         {0x52, 0x11, 0},
         {0x55, 0x01, 0},  // both levels follow loudness 127
         {0xA8, 0xB2, 0},
         {0xB8, 0x32, 27},  // note 72: F-number 690 in block 4
         {0xB8, 0x12, 27},
     },
     conversionReport("00:00 ", 2)},
    {"an empty score", {End}, {}, conversionReport("00:00 ", 0)},
};

TEST(TolvaneEndToEnd, GoldenTraces) {
    for (const Trace& trace : traces) {
        SCOPED_TRACE(trace.name);
        const Workplace place(&trace.body);
        const testsupport::ProgramRun run = place.run({"song.mus"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, Banner + "Reading input file song.mus...\n" + scoreSummary(trace.body.size()) +
                                  trace.report + "Opening song.imf for output...\n" + "Music chunk length is " +
                                  std::to_string(trace.records.size() * 4) + "\n\n");
        EXPECT_EQ(testsupport::readFile(place.dir.file("song.imf")), chunkFile(trace.records, "SONG.IMF"));
    }
}

TEST(TolvaneEndToEnd, ExistingOutputFileIsReplaced) {
    const Bytes body = {End};
    const Workplace place(&body);
    testsupport::writeFile(place.dir.file("song.imf"), Bytes(1000, 0xAA));
    EXPECT_EQ(place.run({"song.mus"}).status, 1);
    EXPECT_EQ(testsupport::readFile(place.dir.file("song.imf")), chunkFile({}, "SONG.IMF"));
}

// ---------------------------------------------------------------------------------
// Output names.

TEST(TolvaneEndToEnd, OutputLandsBesideTheInputWithTheNameUpperCasedInTheTag) {
    struct Case {
        const char* runIn;  // directory under the test's own, holding the bank
        const char* input;  // relative to runIn
        const char* output;
        const char* tagName;
    };
    const Case cases[] = {
        {"", "song.mus", "song.imf", "SONG.IMF"},
        {"", "Song.Mus.bak", "Song.imf", "SONG.IMF"},
        {"", "song", "song.imf", "SONG.IMF"},
        {"", "sub/song.mus", "sub/song.imf", "SUB/SONG.IMF"},
        {"", "music.old/song.mus", "music.old/song.imf", "MUSIC.OLD/SONG.IMF"},
        {"", "./song.mus", "./song.imf", "./SONG.IMF"},
        {"sub", "../song.mus", "../song.imf", "../SONG.IMF"},
        {"", ".song.mus", ".song.imf", ".SONG.IMF"},
        {"", "sub/.mus", "sub/.mus.imf", "SUB/.MUS.IMF"},
        {"", "s\xC3\xB3ng.mus", "s\xC3\xB3ng.imf", "S\xC3\xB3NG.IMF"},
    };
    const Bytes body = {End};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        TempDir dir;
        const std::filesystem::path runIn = std::filesystem::path(dir.path) / c.runIn;
        std::filesystem::create_directories(runIn / "sub");
        std::filesystem::create_directories(runIn / "music.old");
        testsupport::writeFile((runIn / "genmidi.op2").string(), bankFile());
        testsupport::writeFile((runIn / c.input).string(), musFile(body));

        const testsupport::ProgramRun run = testsupport::runProgram(Program, {c.input}, runIn.string());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, Banner + "Reading input file " + c.input + "...\n" + scoreSummary(1) +
                                  conversionReport("00:00 ", 0) + "Opening " + c.output + " for output...\n" +
                                  "Music chunk length is 0\n\n");
        EXPECT_EQ(testsupport::readFile((runIn / c.output).string()), chunkFile({}, c.tagName));
    }
}

// ---------------------------------------------------------------------------------
// Usage and failures.

TEST(TolvaneEndToEnd, WrongArgumentCountPrintsUsageAndTouchesNoFile) {
    const Bytes body = {End};
    const std::vector<std::string> argumentLists[] = {{}, {"song.mus", "song.mus"}};
    for (const std::vector<std::string>& args : argumentLists) {
        SCOPED_TRACE(args.size());
        const Workplace place(&body);
        const testsupport::ProgramRun run = place.run(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, Banner + Usage);
        EXPECT_EQ(testsupport::listDirectory(place.dir.path), (std::vector<std::string>{"genmidi.op2", "song.mus"}));
    }
}

// As the one argument they are options; "--help --version" is two arguments.
TEST(TolvaneEndToEnd, HelpAndVersionAloneAnswerAndTouchNoFile) {
    const Bytes body = {End};
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--help"}, Banner + Usage},
        {{"--version"}, std::string("tolvane ") + BRENNOCK_VERSION + "\n"},
        {{"--help", "--version"}, Banner + Usage},
    };
    for (const auto& [args, output] : cases) {
        SCOPED_TRACE(args[0]);
        const Workplace place(&body);
        const testsupport::ProgramRun run = place.run(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, output);
        EXPECT_EQ(testsupport::listDirectory(place.dir.path), (std::vector<std::string>{"genmidi.op2", "song.mus"}));
    }
}

TEST(TolvaneEndToEnd, InputFailuresEndTheRunWithoutOutput) {
    const Bytes body = {End};
    const Bytes score = musFile(body);
    Bytes wrongSignature = score;
    wrongSignature[3] = 0x1B;
    Bytes badBank = bankFile();
    badBank[7] = '$';
    Bytes shortBank = bankFile();
    shortBank.resize(6307);
    const std::string reading = "Reading input file song.mus...\n";
    const std::string loaded = reading + scoreSummary(1);
    struct Case {
        const char* name;
        const Bytes* score;  // null: no song.mus
        const Bytes* bank;   // null: no genmidi.op2
        std::string printed;
    };
    const Bytes fullBank = bankFile();
    const Bytes shortScore(score.begin(), score.begin() + 10);
    const Case cases[] = {
        {"missing score", nullptr, &fullBank, reading + "Can't open file\n\nError reading input file.\n"},
        {"not a MUS file", &wrongSignature, &fullBank, reading + "Not a MUS file\n\nError reading input file.\n"},
        {"short header", &shortScore, &fullBank, reading + "Unexpected end of file\n\nError reading input file.\n"},
        {"missing bank", &score, nullptr, loaded + "Can't open instrument file\n\nError reading instrument file.\n"},
        {"bad bank signature", &score, &badBank, loaded + "Bad instrument file.\n\nError reading instrument file.\n"},
        {"bank one byte short", &score, &shortBank,
         loaded + "Unexpected end of instrument file.\n\nError reading instrument file.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.score != nullptr) testsupport::writeFile(dir.file("song.mus"), *c.score);
        if (c.bank != nullptr) testsupport::writeFile(dir.file("genmidi.op2"), *c.bank);
        const testsupport::ProgramRun run = testsupport::runProgram(Program, {"song.mus"}, dir.path);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, Banner + c.printed);
        EXPECT_FALSE(testsupport::fileExists(dir.file("song.imf")));
    }
}

TEST(TolvaneEndToEnd, OutputThatCannotBeCreated) {
    const Bytes body = {End};
    const Workplace place(&body);
    std::filesystem::create_directory(place.dir.file("song.imf"));
    const testsupport::ProgramRun run = place.run({"song.mus"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, Banner + "Reading input file song.mus...\n" + scoreSummary(1) +
                              conversionReport("00:00 ", 0) +
                              "Opening song.imf for output...\nError opening output file.\n");
}

TEST(TolvaneEndToEnd, FailedWriteIsReportedAndThePartialFileRemoved) {
    const Bytes body = {End};
    const Workplace place(&body);
    std::filesystem::create_symlink("/dev/full", place.dir.file("song.imf"));
    const testsupport::ProgramRun run = place.run({"song.mus"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, Banner + "Reading input file song.mus...\n" + scoreSummary(1) +
                              conversionReport("00:00 ", 0) +
                              "Opening song.imf for output...\nError writing output file.\n");
    EXPECT_FALSE(std::filesystem::is_symlink(place.dir.file("song.imf")));
}

// ---------------------------------------------------------------------------------
// The size limit.

// Notes that change instrument on every group, so that every note reprograms its voice.
Bytes longScore() {
    musicformats::ScoreBody score;
    for (uint8_t channel = 0; channel < 15; ++channel) {
        musicformats::addEvent(score, musicformats::Controller, channel, {0, static_cast<uint8_t>(channel * 7)});
    }
    for (int group = 0; group < 4000; ++group) {
        const auto channel = static_cast<uint8_t>(group % 15);
        musicformats::addNote(score, channel, static_cast<uint8_t>(40 + group % 30), 100);
        musicformats::addRelease(score, channel, static_cast<uint8_t>(40 + (group + 29) % 30));
        musicformats::endGroup(score, 3);
    }
    musicformats::addEvent(score, musicformats::ScoreEnd, 0, {});
    return score.body;
}

TEST(TolvaneEndToEnd, LongScoreIsCutAtTheSizeLimitAndMarked) {
    const Bytes body = longScore();
    const Workplace place(&body);
    const testsupport::ProgramRun run = place.run({"song.mus"});
    EXPECT_EQ(run.status, 1);
    const Bytes chunk = testsupport::readFile(place.dir.file("song.imf"));
    ASSERT_GT(chunk.size(), 2u);
    const size_t length = chunk[0] | chunk[1] << 8;
    ASSERT_GE(length, 64000u);
    ASSERT_LT(length, 0xFFFCu);
    ASSERT_EQ(chunk.size(), 2 + length + 1 + 8 + 1 + Credit.size());
    EXPECT_EQ(chunk[2 + length], '_');
    EXPECT_EQ(std::string(chunk.begin() + 3 + length, chunk.end()), "SONG.IMF1" + Credit);
    // The last records are the hard releases, each with delay 0; the last one silences
    // a carrier.
    EXPECT_EQ(chunk[2 + length - 3], 63);
    EXPECT_EQ(chunk[2 + length - 2], 0);
    EXPECT_EQ(chunk[2 + length - 1], 0);
    EXPECT_NE(run.output.find(
                  "[truncated]\nPlaying peak is 1\n\nOpening song.imf for output...\nMusic chunk length is " +
                  std::to_string(length) + "\n\n"),
              std::string::npos)
        << run.output;
}

// ---------------------------------------------------------------------------------
// The user's files under limits, signals and links.

TEST(TolvaneEndToEnd, NeverWritesOverItsInput) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        const char* score;  // the argument, a file holding the score
        const char* other;  // the output name, made from the score as below; null: none
        bool symlink;       // other is a symbolic link to the score, else a hard link
        bool reversed;      // the score is the link, other the file
    };
    const Case cases[] = {
        {"score named like its output", "song.imf", nullptr, false, false},
        {"output name a hard link to the score", "song.mus", "song.imf", false, false},
        {"output name a symbolic link to the score", "song.mus", "song.imf", true, false},
        {"score a symbolic link to the output name", "song.mus", "song.imf", true, true},
    };
    const Bytes body = {End};
    const Bytes score = musFile(body);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testsupport::writeFile(dir.file("genmidi.op2"), bankFile());
        const std::string file = dir.file(c.reversed ? c.other : c.score);
        testsupport::writeFile(file, score);
        if (c.other != nullptr) {
            const std::string link = dir.file(c.reversed ? c.score : c.other);
            if (c.symlink) fs::create_symlink(fs::path(file).filename(), link);
            else fs::create_hard_link(file, link);
        }
        const auto before = testsupport::listDirectory(dir.path);
        const testsupport::ProgramRun run = testsupport::runProgram(Program, {c.score}, dir.path);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, Banner + "Reading input file " + c.score + "...\n" + scoreSummary(1) +
                                  conversionReport("00:00 ", 0) + "Opening song.imf for output...\n" +
                                  "Error opening output file.\n");
        EXPECT_EQ(testsupport::readFile(file), score);
        EXPECT_EQ(testsupport::listDirectory(dir.path), before);
    }
}

TEST(TolvaneEndToEnd, FailedStandardOutputIsReportedOnStandardErrorAndKeepsTheStatus) {
    const Bytes body = {End};
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {{"conversion", {"song.mus"}, 1}, {"usage", {}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Workplace place(&body);
        testsupport::RunOptions conditions;
        conditions.output = "/dev/full";
        const testsupport::ProgramRun run = place.runUnder(c.args, conditions);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.errors, "tolvane: error writing standard output: No space left on device\n");
        EXPECT_EQ(testsupport::fileExists(place.dir.file("song.imf")), c.status == 1);
    }
    // A console that takes the lines hears nothing on standard error.
    const Workplace place(&body);
    const testsupport::ProgramRun run = place.runUnder({"song.mus"}, {});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "");
}

TEST(TolvaneEndToEnd, FileSizeLimitEndsInTheWriteErrorWithoutAPartialFile) {
    const Bytes body = longScore();
    const Workplace place(&body);
    testsupport::RunOptions conditions;
    conditions.limits = {{RLIMIT_FSIZE, 1000}};
    const testsupport::ProgramRun run = place.runUnder({"song.mus"}, conditions);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("Opening song.imf for output...\nError writing output file.\n"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.errors, "");
    EXPECT_FALSE(testsupport::fileExists(place.dir.file("song.imf")));
}

TEST(TolvaneEndToEnd, StopSignalDuringTheWriteRemovesThePartialFile) {
    const Bytes body = longScore();
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal);
        const Workplace place(&body);
        testsupport::RunOptions conditions;
        conditions.signalAt = testsupport::signalAtFirstFileWrite(signal);
        const testsupport::ProgramRun run = place.runUnder({"song.mus"}, conditions);
        if (run.traceRefused) GTEST_SKIP() << "the system does not let a test trace its child (ptrace)";
        ASSERT_TRUE(run.signalSent);
        EXPECT_EQ(run.signal, signal);
        EXPECT_EQ(testsupport::listDirectory(place.dir.path), (std::vector<std::string>{"genmidi.op2", "song.mus"}));
        EXPECT_EQ(testsupport::readFile(place.dir.file("song.mus")), musFile(body));
    }
}

TEST(TolvaneEndToEnd, HangupIgnoredByTheCallerStaysIgnored) {
    const Bytes body = {End};
    const Workplace place(&body);
    testsupport::RunOptions conditions;
    conditions.signalAt = testsupport::signalAtFirstFileWrite(SIGHUP);
    conditions.hangupIgnored = true;
    const testsupport::ProgramRun run = place.runUnder({"song.mus"}, conditions);
    if (run.traceRefused) GTEST_SKIP() << "the system does not let a test trace its child (ptrace)";
    ASSERT_TRUE(run.signalSent);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(testsupport::readFile(place.dir.file("song.imf")), chunkFile({}, "SONG.IMF"));
}

}  // namespace

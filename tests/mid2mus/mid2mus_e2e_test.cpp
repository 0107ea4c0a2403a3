// SPDX-License-Identifier: MIT
// Runs the built mid2mus on small MIDI files: its output file, report, messages and
// exit statuses (the common convention: 0 success, 1 failure, 2 usage).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "midi_fixtures.h"
#include "program_runner.h"
#include "test_support.h"

namespace {

using namespace midifixtures;
using testsupport::TempDir;

using Mid2musRun = testsupport::ProgramRun;

Mid2musRun runMid2mus(const std::vector<std::string>& args, const std::string& dir) {
    return testsupport::runProgram(MID2MUS_PATH, args, dir);
}

uint16_t u16At(const Bytes& bytes, size_t at) { return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Mid2musProgram, ConvertsAMidiFileAndReportsWhatItDid) {
    TempDir dir;
    Bytes track = concat({event(0, {0xC0, 5}), event(0, {0xB0, 6, 1}), event(0, {0x90, 60, 100}),
                          event(96, {0x80, 60, 0}), event(0, {0xFF, 0x01, 0x01, 'x'}), endOfTrack(96)});
    testsupport::writeFile(dir.file("song.mid"), midiFile(0, 96, {track}));
    Mid2musRun run = runMid2mus({"song.mid", "song.mus"}, dir.path);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output,
              "mid2mus: song.mid -> song.mus\n"
              "MIDI: format 0, 1 track, division 96, 0 tempo events, length 00:01.000\n"
              "MUS: 4 events, 1 instrument, body 11 bytes, length 00:01 (128 ticks)\n"
              "Dropped 1 event: controller 6: 1\n"
              "Skipped 0 SysEx and 1 meta event\n");
    // Program 5 and the note at 0, its release half a second later, the end at 1 s.
    EXPECT_EQ(testsupport::readFile(dir.file("song.mus")),
              (Bytes{'M', 'U', 'S', 0x1A, 11,   0,    18,   0,    1,    0,    0,    0,    1,    0,   0,
                     0,   5,   0,   0x40, 0x00, 0x05, 0x90, 0xBC, 0x64, 0x40, 0x80, 0x3C, 0x40, 0x60}));
}

TEST(Mid2musProgram, UsageErrorsExitWithTwoAndWriteNothing) {
    const std::vector<std::vector<std::string>> argLists = {{}, {"song.mid"}, {"a.mid", "b.mus", "c"}};
    for (const auto& args : argLists) {
        TempDir dir;
        Mid2musRun run = runMid2mus(args, dir.path);
        EXPECT_EQ(run.status, 2) << args.size() << " arguments";
        EXPECT_EQ(run.errors, "Usage: mid2mus input.mid output.mus\n");
        EXPECT_TRUE(testsupport::listDirectory(dir.path).empty());
    }
}

// --help and --version are options only as the one argument; with another they are
// file names as ever.
TEST(Mid2musProgram, HelpAndVersionAloneAnswerOnStandardOutput) {
    struct Case {
        std::vector<std::string> args;
        std::string output;
        std::string errors;
        int status;
    };
    const Case cases[] = {
        {{"--help"}, "Usage: mid2mus input.mid output.mus\n", "", 0},
        {{"--version"}, std::string("mid2mus ") + BRENNOCK_VERSION + "\n", "", 0},
        {{"--help", "out.mus"}, "", "mid2mus: cannot read --help\n", 1},
        {{"--version", "--help", "x"}, "", "Usage: mid2mus input.mid output.mus\n", 2},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Mid2musRun run = runMid2mus(c.args, dir.path);
        EXPECT_EQ(run.output, c.output) << c.args[0] << ", " << c.args.size() << " arguments";
        EXPECT_EQ(run.errors, c.errors) << c.args[0] << ", " << c.args.size() << " arguments";
        EXPECT_EQ(run.status, c.status) << c.args[0] << ", " << c.args.size() << " arguments";
        EXPECT_TRUE(testsupport::listDirectory(dir.path).empty());
    }
}

struct FailureCase {
    const char* name;
    Bytes input;          // none: the input is missing
    const char* output;   // output argument
    const char* message;  // on standard error
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class Mid2musFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(Mid2musFailure, ExitsWithOneAndSaysWhy) {
    const FailureCase& c = GetParam();
    TempDir dir;
    if (!c.input.empty()) testsupport::writeFile(dir.file("in.mid"), c.input);
    Mid2musRun run = runMid2mus({"in.mid", c.output}, dir.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, c.message);
    EXPECT_EQ(run.output, "");
    EXPECT_FALSE(testsupport::fileExists(dir.file("out.mus")));
}

const FailureCase failureCases[] = {
    {"MissingInput", {}, "out.mus", "mid2mus: cannot read in.mid\n"},
    {"BrokenMidi", midiFile(0, 96, {Bytes{0x00, 0x90, 0x3C, 0x90}}), "out.mus",
     "mid2mus: in.mid: track 1, byte 25: data byte expected, found the status byte 0x90\n"},
    {"NotMidi", Bytes{'M', 'U', 'S', 0x1A}, "out.mus",
     "mid2mus: in.mid: not a MIDI file: it does not begin with an \"MThd\" header\n"},
    {"OutputCannotBeCreated", midiFile(0, 96, {endOfTrack()}), "no-such-dir/out.mus",
     "mid2mus: cannot write no-such-dir/out.mus\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Mid2musFailure, testing::ValuesIn(failureCases),
                         [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(Mid2musProgram, WarnsWhenTheBodyLimitCutsTheScore) {
    TempDir dir;
    // 15625 us a quarter in 2 parts: one MIDI tick per score tick; every group plays
    // or releases one note, 3 bytes with its delay, 22000 of them.
    Bytes track = concat({tempo(0, 15625), event(0, {0x90, 60, 100})});
    for (int i = 1; i < 22000; ++i) {
        Bytes next = event(1, {60, static_cast<uint8_t>(i % 2 == 1 ? 0 : 100)});
        track.insert(track.end(), next.begin(), next.end());
    }
    track = concat({track, endOfTrack()});
    testsupport::writeFile(dir.file("long.mid"), midiFile(0, 2, {track}));
    Mid2musRun run = runMid2mus({"long.mid", "long.mus"}, dir.path);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(
        contains(run.errors, "mid2mus: warning: the score body would exceed 65535 bytes; it ends at 02:50 of 02:51"))
        << run.errors;
    Bytes mus = testsupport::readFile(dir.file("long.mus"));
    uint16_t bodyLength = u16At(mus, 4);
    EXPECT_GT(bodyLength, 65500);
    EXPECT_EQ(mus.size(), size_t{u16At(mus, 6)} + bodyLength);
    EXPECT_EQ(mus.back(), 0x60);
}

// ---------------------------------------------------------------------------------
// The user's files under limits, signals and links.

// A note a tick apart for each of count groups: a score of about 3 * count bytes.
Bytes manyNotes(int count) {
    Bytes track = event(0, {0x90, 60, 100});
    for (int i = 1; i < count; ++i) {
        Bytes next = event(1, {static_cast<uint8_t>(40 + i % 40), static_cast<uint8_t>(i % 2 == 1 ? 0 : 100)});
        track.insert(track.end(), next.begin(), next.end());
    }
    return midiFile(0, 96, {concat({track, endOfTrack()})});
}

testsupport::ProgramRun runUnder(const std::vector<std::string>& args, const std::string& dir,
                                 const testsupport::RunOptions& conditions) {
    return testsupport::runProgram(MID2MUS_PATH, args, dir, conditions);
}

TEST(Mid2musProgram, NeverWritesOverItsInput) {
    namespace fs = std::filesystem;
    enum Link { NoLink, HardLink, SymbolicLink };
    struct Case {
        const char* name;
        const char* output;
        Link link;  // output made a link of this kind to the input
    };
    const Case cases[] = {
        {"one name twice", "song.mid", NoLink},
        {"the same file by another path", "./song.mid", NoLink},
        {"output a hard link to the input", "song.mus", HardLink},
        {"output a symbolic link to the input", "song.mus", SymbolicLink},
    };
    const Bytes midi = manyNotes(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testsupport::writeFile(dir.file("song.mid"), midi);
        if (c.link == HardLink) fs::create_hard_link(dir.file("song.mid"), dir.file(c.output));
        if (c.link == SymbolicLink) fs::create_symlink("song.mid", dir.file(c.output));
        const auto before = testsupport::listDirectory(dir.path);
        const testsupport::ProgramRun run = runUnder({"song.mid", c.output}, dir.path, {});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, std::string("mid2mus: cannot write ") + c.output + ": it is the input file\n");
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(testsupport::readFile(dir.file("song.mid")), midi);
        EXPECT_EQ(testsupport::listDirectory(dir.path), before);
    }
}

TEST(Mid2musProgram, FailedStandardOutputIsReportedOnStandardErrorAndKeepsTheStatus) {
    TempDir dir;
    testsupport::writeFile(dir.file("song.mid"), manyNotes(10));
    testsupport::RunOptions conditions;
    conditions.output = "/dev/full";
    const testsupport::ProgramRun run = runUnder({"song.mid", "song.mus"}, dir.path, conditions);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "mid2mus: error writing standard output: No space left on device\n");
    EXPECT_TRUE(testsupport::fileExists(dir.file("song.mus")));
}

TEST(Mid2musProgram, FailedWritesLeaveNoPartialScore) {
    TempDir dir;
    testsupport::writeFile(dir.file("song.mid"), manyNotes(2000));
    testsupport::RunOptions conditions;
    conditions.limits = {{RLIMIT_FSIZE, 1000}};  // ulimit -f
    const testsupport::ProgramRun run = runUnder({"song.mid", "song.mus"}, dir.path, conditions);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "mid2mus: cannot write song.mus\n");
    EXPECT_EQ(testsupport::listDirectory(dir.path), std::vector<std::string>{"song.mid"});
}

TEST(Mid2musProgram, FailedWriteToADeviceLeavesTheDeviceAlone) {
    TempDir dir;
    testsupport::writeFile(dir.file("song.mid"), manyNotes(10));
    std::filesystem::create_symlink("/dev/full", dir.file("full.mus"));
    const testsupport::ProgramRun run = runUnder({"song.mid", "full.mus"}, dir.path, {});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "mid2mus: cannot write full.mus\n");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("full.mus")));
}

TEST(Mid2musProgram, StopSignalDuringTheWriteRemovesThePartialScore) {
    const Bytes midi = manyNotes(2000);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        testsupport::writeFile(dir.file("song.mid"), midi);
        testsupport::RunOptions conditions;
        conditions.signalAt = testsupport::signalAtFirstFileWrite(signal);
        const testsupport::ProgramRun run = runUnder({"song.mid", "song.mus"}, dir.path, conditions);
        if (run.traceRefused) GTEST_SKIP() << "the system does not let a test trace its child (ptrace)";
        ASSERT_TRUE(run.signalSent);
        EXPECT_EQ(run.signal, signal);
        EXPECT_EQ(testsupport::listDirectory(dir.path), std::vector<std::string>{"song.mid"});
    }
}

// A FIFO that nobody reads blocks the write once its buffer is full: a stop signal
// must still end the run, and the FIFO, no file of mid2mus's own, stays.
TEST(Mid2musProgram, StopSignalEndsAWriteToAFifoAndLeavesTheFifo) {
    TempDir dir;
    testsupport::writeFile(dir.file("song.mid"), manyNotes(4000));
    ASSERT_EQ(mkfifo(dir.file("out.mus").c_str(), 0600), 0);
    const int reader = open(dir.file("out.mus").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_GT(fcntl(reader, F_SETPIPE_SZ, 4096), 0);
    testsupport::RunOptions conditions;
    conditions.signalAt = testsupport::signalAtFirstFileWrite(SIGTERM);
    const testsupport::ProgramRun run = runUnder({"song.mid", "out.mus"}, dir.path, conditions);
    close(reader);
    if (run.traceRefused) GTEST_SKIP() << "the system does not let a test trace its child (ptrace)";
    ASSERT_TRUE(run.signalSent);
    EXPECT_EQ(run.signal, SIGTERM);
    struct stat fifo;
    ASSERT_EQ(stat(dir.file("out.mus").c_str(), &fifo), 0);
    EXPECT_TRUE(S_ISFIFO(fifo.st_mode));
}

}  // namespace

// SPDX-License-Identifier: MIT
// brennock play, run as a user runs it, on SDL's disk driver, which writes the samples
// the device is given to a file: what it plays is what render writes into its WAV
// file, sample for sample, for each kind, emulator, rate and source; the keys and the
// status line on a pseudo-terminal, the terminal as it was after q, Ctrl-C or SIGTERM;
// and the one line said where there is no sound device.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "brennock_runs.h"
#include "program_runner.h"

namespace brennocktest {
namespace {

using testsupport::TempDir;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The samples of a 16-bit PCM WAV file, read by its chunks.
Bytes wavData(const Bytes& wav) {
    for (size_t at = 12; at + 8 <= wav.size();) {
        const uint32_t size = wav[at + 4] | wav[at + 5] << 8 | wav[at + 6] << 16 | uint32_t{wav[at + 7]} << 24;
        if (std::string(wav.begin() + static_cast<long>(at), wav.begin() + static_cast<long>(at) + 4) == "data")
            return Bytes(wav.begin() + static_cast<long>(at) + 8,
                         wav.begin() + static_cast<long>(at + 8 + std::min<size_t>(size, wav.size() - at - 8)));
        at += 8 + size + (size & 1);
    }
    return {};
}

// SDL's disk driver into the file raw, as fast as it takes the samples.
std::vector<std::string> diskDevice(const std::string& raw, bool realTime = false) {
    std::vector<std::string> environment = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw};
    if (!realTime) environment.push_back("SDL_DISKAUDIODELAY=0");
    return environment;
}

struct PlayDir : testing::Test {
    TempDir dir;
    void SetUp() override { makeSamples(dir.path); }
    std::string file(const std::string& name) const { return dir.file(name); }
    BrennockRun run(const std::vector<std::string>& args, const std::vector<std::string>& environment = {}) const {
        return runBrennock(args, dir.path, BRENNOCK_PATH, "/usr/bin:/bin", environment);
    }
};

struct PlayCase {
    const char* name;
    std::string source;               // what play is given
    std::vector<std::string> render;  // what render is given for the same samples, before its WAV
    std::vector<std::string> options;
    std::string kindWords;  // in the line play prints
};

void PrintTo(const PlayCase& c, std::ostream* out) { *out << c.name; }

class PlaysWhatRenderWrites : public PlayDir, public testing::WithParamInterface<PlayCase> {};

// The samples without the silence before the first sound: SDL plays silence for as
// long as a device it opened is paused, which it is until play lets it go, a buffer
// or two that the machine's load decides.
Bytes fromTheFirstSound(const Bytes& samples) {
    size_t at = 0;
    while (at + 1 < samples.size() && samples[at] == 0 && samples[at + 1] == 0) at += 2;
    return Bytes(samples.begin() + static_cast<long>(at), samples.end());
}

// The device gets render's samples, then only silence: nothing but silence before
// them, no gap, no sample lost at the end.
TEST_P(PlaysWhatRenderWrites, SampleForSample) {
    const PlayCase& c = GetParam();
    ASSERT_EQ(run({"export", "WL6:adlib:SELECTWPNSND", "selectwpn.txt", "--dir", "wolf3d"}).status, 0);
    // The tunes' chunks as import makes them, by hand: mid2mus, then tolvane.
    ASSERT_EQ(testsupport::runProgram(MID2MUS_PATH, {"sample.mid", "frommidi.mus"}, dir.path).status, 0);
    ASSERT_EQ(testsupport::runProgram(TOLVANE_PATH, {"frommidi.mus"}, dir.path).status, 1);
    ASSERT_EQ(testsupport::runProgram(TOLVANE_PATH, {"sample.mus"}, dir.path).status, 1);

    std::vector<std::string> renderArgs = {"render"};
    renderArgs.insert(renderArgs.end(), c.render.begin(), c.render.end());
    renderArgs.push_back("expected.wav");
    renderArgs.insert(renderArgs.end(), c.options.begin(), c.options.end());
    BrennockRun render = run(renderArgs);
    ASSERT_EQ(render.status, 0) << render.errors;
    const Bytes expected = fromTheFirstSound(wavData(testsupport::readFile(file("expected.wav"))));
    ASSERT_GT(expected.size(), 1000u);

    std::vector<std::string> playArgs = {"play", c.source};
    playArgs.insert(playArgs.end(), c.options.begin(), c.options.end());
    BrennockRun play = run(playArgs, diskDevice(file("device.raw")));
    ASSERT_EQ(play.status, 0) << play.errors;
    EXPECT_EQ(play.errors, "");
    EXPECT_EQ(play.output.rfind("Played " + c.source + " (" + c.kindWords, 0), 0u) << play.output;
    EXPECT_TRUE(contains(play.output, " on disk)\n")) << play.output;

    const Bytes device = fromTheFirstSound(testsupport::readFile(file("device.raw")));
    ASSERT_GE(device.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), device.begin())) << "the samples differ";
    EXPECT_TRUE(std::all_of(device.begin() + static_cast<long>(expected.size()), device.end(), [](uint8_t byte) {
        return byte == 0;
    })) << "not silence after the end";
}

const PlayCase PlayCases[] = {
    {"APcSpeakerSound", "WL6:pc:NAZIHITPLAYERSND", {"WL6:pc:NAZIHITPLAYERSND"}, {"--dir", "wolf3d"}, "PC speaker"},
    {"AnAdLibSoundOnEachEmulator",
     "WL6:adlib:PLAYERDEATHSND",
     {"WL6:adlib:PLAYERDEATHSND"},
     {"--dir", "wolf3d", "--emulator", "dosbox"},
     "AdLib sound"},
    {"AnAdLibSoundOnKen",
     "WL6:adlib:PLAYERDEATHSND",
     {"WL6:adlib:PLAYERDEATHSND"},
     {"--dir", "wolf3d", "--emulator", "ken"},
     "AdLib sound"},
    {"MusicLoopedAtTheDosRateOnMame",
     "sample.imf",
     {"sample.imf"},
     {"--loops", "3", "--rate", "1193182/1702", "--emulator", "mame"},
     "music, 3 loops at 701.047 Hz"},
    {"OneVoiceAloneWithAShortRingOut",
     "sample.imf",
     {"sample.imf"},
     {"--voice", "2", "--ring-out", "0.5"},
     "music, 1 loop"},
    {"ThePcSpeakersSquareWave",
     "WL6:pc:PLAYERDEATHSND",
     {"WL6:pc:PLAYERDEATHSND"},
     {"--dir", "wolf3d", "--pc-speaker", "square"},
     "PC speaker"},
    {"MusicAtAnotherSampleRate",
     "WL6:CORNER_MUS",
     {"WL6:CORNER_MUS"},
     {"--dir", "wolf3d", "--sample-rate", "22050"},
     "music, 1 loop at 700 Hz"},
    {"ASoundText", "selectwpn.txt", {"selectwpn.txt"}, {}, "AdLib sound"},
    {"AChunkFile", "sample.imf", {"sample.imf"}, {"--loops", "2"}, "music, 2 loops"},
    {"AMusScoreAsImportMakesIt", "sample.mus", {"sample.imf"}, {}, "music, 1 loop at 700 Hz"},
    {"AMidiTuneAsImportMakesIt", "sample.mid", {"frommidi.imf"}, {"--emulator", "nuked"}, "music"},
};

INSTANTIATE_TEST_SUITE_P(Play, PlaysWhatRenderWrites, testing::ValuesIn(PlayCases),
                         [](const testing::TestParamInfo<PlayCase>& info) { return std::string(info.param.name); });

// ---- What it refuses ---------------------------------------------------------------

struct RefusalCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> environment;
    int status;
    std::string errors;  // the whole of standard error
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class PlayRefuses : public PlayDir, public testing::WithParamInterface<RefusalCase> {};

TEST_P(PlayRefuses, InOneLineAndLeavesNothing) {
    const RefusalCase& c = GetParam();
    const auto before = filesOf(dir.path);
    BrennockRun play = run(c.args, c.environment);
    EXPECT_EQ(play.status, c.status);
    EXPECT_EQ(play.output, "");
    EXPECT_EQ(play.errors, c.errors);
    EXPECT_EQ(filesOf(dir.path), before);
}

const RefusalCase RefusalCases[] = {
    {"NoSoundDevice",
     {"play", "WL6:pc:HITWALLSND", "--dir", "wolf3d"},
     {"SDL_AUDIODRIVER=none_such"},
     1,
     "brennock: cannot play: there is no sound device to play on (Audio target 'none_such' not available); "
     "'brennock render' writes a WAV file instead\n"},
    {"ADiskDeviceThatCannotBeWritten",
     {"play", "WL6:pc:HITWALLSND", "--dir", "wolf3d"},
     {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=no/such/dir/device.raw"},
     1,
     "brennock: cannot play: there is no sound device to play on (Couldn't open no/such/dir/device.raw); "
     "'brennock render' writes a WAV file instead\n"},
    {"MusicOptionsForASound",
     {"play", "WL6:pc:HITWALLSND", "--dir", "wolf3d", "--loops", "2"},
     {"SDL_AUDIODRIVER=dummy"},
     2,
     "brennock: play: --rate and --loops are for music, not for the PC speaker sound WL6:pc:HITWALLSND\n"
     "Try 'brennock play --help' for more information.\n"},
    {"AnUnknownEmulator",
     {"play", "WL6:CORNER_MUS", "--dir", "wolf3d", "--emulator", "fm"},
     {"SDL_AUDIODRIVER=dummy"},
     2,
     "brennock: play: unknown emulator 'fm' (the emulators are nuked, dosbox, mame, ken)\n"
     "Try 'brennock play --help' for more information.\n"},
    {"ATuneWithoutItsBank",
     {"play", "sample.mus", "--bank", "missing.op2"},
     {"SDL_AUDIODRIVER=dummy"},
     1,
     "brennock: cannot open missing.op2: No such file or directory\n"},
    {"AChunkOfNoKind",
     {"play", "note.bin"},
     {"SDL_AUDIODRIVER=dummy"},
     1,
     "brennock: note.bin is neither a sound nor a music chunk (a PC speaker or AdLib sound, or a length word and "
     "4-byte OPL register writes)\n"},
};

INSTANTIATE_TEST_SUITE_P(Play, PlayRefuses, testing::ValuesIn(RefusalCases),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// ---- On a terminal -----------------------------------------------------------------

struct OnATerminal : PlayDir {
    testsupport::StartedRun player;
    termios before{};
    int terminal = -1;  // the terminal's side the test holds, to read its settings once brennock has ended
    ~OnATerminal() override {
        if (terminal >= 0) close(terminal);
    }

    // A tune of half a minute played in real time on the disk driver, on a terminal.
    void start() {
        testsupport::RunOptions options;
        options.terminal = true;
        options.keyboard = true;
        options.environment = diskDevice(file("device.raw"), true);
        options.environment.push_back("PATH=" TOOL_DIRECTORIES ":/usr/bin:/bin");
        testsupport::startProgram(&player, BRENNOCK_PATH, {"play", "sample.mus", "--loops", "4"}, dir.path, options);
        ASSERT_TRUE(testsupport::waitForOutput(&player, "(Space pauses, q stops)")) << player.output;
        ASSERT_EQ(tcgetattr(player.outputEnd, &before), 0);
        if (terminal >= 0) close(terminal);
        terminal = dup(player.outputEnd);
    }
    void type(const std::string& keys) const {
        ASSERT_EQ(write(player.outputEnd, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // Lines and echo as the terminal had them before brennock took its keys.
    void expectTerminalPutBack() const {
        termios after{};
        ASSERT_EQ(tcgetattr(terminal, &after), 0);
        EXPECT_TRUE((after.c_lflag & ICANON) != 0 && (after.c_lflag & ECHO) != 0) << std::hex << after.c_lflag;
    }
};

TEST_F(OnATerminal, SpacePausesAndQStopsWithTheTerminalPutBack) {
    start();
    // While brennock plays, its keys come one at a time and unechoed.
    EXPECT_EQ(before.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_TRUE(contains(player.output, "\rPlaying sample.mus  00:00 / 00:36  notes ")) << player.output;
    type(" ");
    ASSERT_TRUE(testsupport::waitForOutput(&player, "(paused: Space plays on)")) << player.output;
    type(" ");
    // The line is drawn again only when it changes: the pause keeps it still.
    ASSERT_TRUE(testsupport::waitForOutput(&player, "(paused: Space plays on)\rPlaying")) << player.output;
    type("q");
    testsupport::ProgramRun end = testsupport::finishRun(&player);
    EXPECT_EQ(end.status, 0) << end.output;
    // The status line cleared before the result line.
    EXPECT_TRUE(contains(end.output, " \rStopped sample.mus at 00:0")) << end.output;
    EXPECT_TRUE(contains(end.output, " of 00:36 (music, 4 loops at 700 Hz")) << end.output;
    expectTerminalPutBack();
}

TEST_F(OnATerminal, CtrlCAndSigtermPutTheTerminalBackAndStopAsSignals) {
    for (const int signalNumber : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signalNumber));
        start();
        if (signalNumber == SIGINT) type("\x03");  // the terminal's own SIGINT
        testsupport::ProgramRun end = testsupport::finishRun(&player, 20, signalNumber == SIGINT ? 0 : SIGTERM);
        EXPECT_EQ(end.signal, signalNumber) << end.output;
        // The status line cleared before the signal acted, and no result line.
        EXPECT_TRUE(contains(end.output, "q stops)\r       ")) << end.output;
        EXPECT_FALSE(contains(end.output, "Stopped")) << end.output;
        expectTerminalPutBack();
    }
}

// The sound device module is found and judged as the audio module is, beside a copy of
// brennock that has its audio module: missing, or a library without its symbol (the
// audio module itself in its place), it is refused in one line and nothing plays.
TEST_F(PlayDir, ASoundDeviceModuleMissingOrNotBrennocksIsRefused) {
    namespace fs = std::filesystem;
    const fs::path bin = fs::path(BRENNOCK_PATH).parent_path();
    const std::string audioFromBin = fs::path(AUDIO_MODULE_PATH).lexically_relative(bin).string();
    const std::string deviceFromBin = fs::path(DEVICE_MODULE_PATH).lexically_relative(bin).string();
    const fs::path copy = fs::path(file("bin"));
    fs::create_directories((copy / deviceFromBin).parent_path());
    fs::copy_file(BRENNOCK_PATH, copy / "brennock");
    fs::copy_file(AUDIO_MODULE_PATH, copy / audioFromBin);
    struct Case {
        const char* name;
        bool placed;
    };
    for (const Case& c : {Case{"missing", false}, Case{"not brennock's", true}}) {
        SCOPED_TRACE(c.name);
        if (c.placed) fs::copy_file(AUDIO_MODULE_PATH, copy / deviceFromBin);
        BrennockRun play =
            testsupport::runProgram((copy / "brennock").string(), {"play", "WL6:pc:HITWALLSND", "--dir", "wolf3d"},
                                    dir.path, {.environment = {"SDL_AUDIODRIVER=dummy"}});
        EXPECT_EQ(play.status, 1);
        EXPECT_EQ(play.output, "");
        const std::string module = (copy / deviceFromBin).string();
        EXPECT_EQ(play.errors.rfind("brennock: cannot load the sound device module: " + module, 0), 0u) << play.errors;
        if (c.placed) {
            EXPECT_TRUE(contains(play.errors, module + " is not brennock's\n")) << play.errors;
        }
    }
}

// Without a terminal there are no keys and no status line, and the tune plays to its end.
TEST_F(PlayDir, WithoutATerminalPrintsOnlyTheResult) {
    BrennockRun play = run({"play", "WL6:adlib:HITWALLSND", "--dir", "wolf3d"}, {"SDL_AUDIODRIVER=dummy"});
    EXPECT_EQ(play.status, 0);
    EXPECT_EQ(play.output,
              "Played WL6:adlib:HITWALLSND (AdLib sound, a 2.98 s ring-out, 3.03 s, Nuked OPL3, 49716 Hz on dummy)\n");
    EXPECT_EQ(play.errors, "");
}

}  // namespace
}  // namespace brennocktest

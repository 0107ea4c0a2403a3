// SPDX-License-Identifier: MIT
// Every command that writes a file, against everything that may already stand at the
// output's name: a file is replaced whole, a character device written in place, a link
// written through and kept, a FIFO and a link to nothing refused; never a node renamed
// over, never a work directory left. Root may rename over anything, so the table runs
// as root (on device nodes of its own, never the system's) and as an ordinary user.
// Then what a file size limit, a terminal and a name with control bytes do to the
// outputs and their lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "brennock_runs.h"
#include "byte_fixtures.h"
#include "program_runner.h"
#include "robustness_support.h"
#include "sample_data.h"

namespace {

namespace fs = std::filesystem;
using namespace brennocktest;
using testsupport::TempDir;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A game-shaped pair audiohed.WL6 / audiot.WL6, a WAD with a bank and one tune, and
// the directory tunes for wad --music.
void makeInputs(const TempDir& dir) {
    makeSamples(dir.path);
    const sampledata::AudioPairBytes pair =
        sampledata::gameShapedPair(sampledata::Wolf3dSounds, sampledata::Wolf3dTunes);
    testsupport::writeFile(dir.file("audiohed.WL6"), pair.header);
    testsupport::writeFile(dir.file("audiot.WL6"), pair.data);
    testsupport::writeFile(dir.file("music.wad"),
                           wadFile("PWAD", {{"GENMIDI", testsupport::readFile(dir.file("genmidi.op2"))},
                                            {"D_ONE", testsupport::readFile(dir.file("sample.mus"))}}));
    fs::create_directory(dir.file("tunes"));
}

// A command that writes one file; OUT stands for its name.
struct Writer {
    const char* name;
    std::vector<std::string> args;
    std::string output;
};

const Writer Writers[] = {
    {"render", {"render", "WL6:262", "OUT"}, "out.wav"},
    {"preview", {"preview", "WL6:3", "OUT"}, "out.wav"},
    {"show", {"show", "WL6:262", "--svg", "OUT"}, "out.svg"},
    {"extract", {"extract", "WL6:262", "OUT", "--force"}, "out.imf"},
    {"export", {"export", "WL6:3", "OUT", "--force"}, "out.txt"},
    {"wad --bank", {"wad", "music.wad", "--bank", "OUT"}, "out.op2"},
    {"wad --music", {"wad", "music.wad", "--music", "tunes"}, "tunes/d_one.mus"},
};

enum class Standing { Nothing, RegularFile, NullDevice, FullDevice, Fifo, LinkToAFile, LinkToNothing, LinkToADevice };

struct StandingCase {
    const char* name;
    Standing standing;
    int status;
    std::string message;  // a part of the error, empty when none is wanted
};

const StandingCase Standings[] = {
    {"nothing", Standing::Nothing, 0, ""},  // every success is silent on standard error
    {"a regular file", Standing::RegularFile, 0, ""},
    {"the null device", Standing::NullDevice, 0, ""},
    {"the full device", Standing::FullDevice, 1, ": No space left on device\n"},
    {"a FIFO", Standing::Fifo, 1, ": it is a named pipe (FIFO); brennock writes only regular files and character"},
    {"a link to a file", Standing::LinkToAFile, 0, ""},
    {"a link to nothing", Standing::LinkToNothing, 1, ": it is a symbolic link that leads to no file"},
    {"a link to the null device", Standing::LinkToADevice, 0, ""},
};

// Where the runs find their character devices: nodes of the test's own as root (so
// that a run that renamed over one would not take the system's /dev/null), the
// system's own for another user, who could not rename over them.
struct Devices {
    std::string null;
    std::string full;
};

bool makeNode(const std::string& path, unsigned minor) {
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) != 0) return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);  // a file system mounted nodev refuses it
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool isKind(const std::string& path, mode_t kind) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && (status.st_mode & S_IFMT) == kind;
}

std::vector<std::string> workDirectoriesIn(const std::string& dir) {
    std::vector<std::string> found;
    for (const std::string& name : testsupport::listDirectory(dir))
        if (name.rfind(".brennock-", 0) == 0) found.push_back(name);
    return found;
}

// Puts what the case wants at out, and names the output as the command line will
// give it; false when this run cannot (the system's device is no name of wad's music
// directory).
bool placeStanding(Standing standing, const std::string& out, bool outArgument, const Devices& devices,
                   const TempDir& dir, std::string& named) {
    named = out;
    switch (standing) {
        case Standing::Nothing: return true;
        case Standing::RegularFile: testsupport::writeFile(out, Bytes{} + "old bytes"); return true;
        case Standing::NullDevice:
        case Standing::FullDevice: {
            const std::string& device = standing == Standing::NullDevice ? devices.null : devices.full;
            if (device.rfind(dir.path, 0) == 0)
                return ::mknod(out.c_str(), S_IFCHR | 0666, makedev(1, standing == Standing::NullDevice ? 3 : 7)) == 0;
            named = device;  // the system's own, given as the output's name
            return outArgument;
        }
        case Standing::Fifo: return ::mkfifo(out.c_str(), 0666) == 0;
        case Standing::LinkToAFile:
            testsupport::writeFile(dir.file("target"), Bytes{} + "old bytes");
            return ::symlink(dir.file("target").c_str(), out.c_str()) == 0;
        case Standing::LinkToNothing: return ::symlink(dir.file("nowhere").c_str(), out.c_str()) == 0;
        case Standing::LinkToADevice: return ::symlink(devices.null.c_str(), out.c_str()) == 0;
    }
    return false;
}

// What stands at the name after the run: as the case says it must.
void expectStandingKept(Standing standing, const std::string& named, const TempDir& dir) {
    switch (standing) {
        case Standing::Nothing:
        case Standing::RegularFile:
            EXPECT_TRUE(isKind(named, S_IFREG));
            EXPECT_NE(testsupport::readFile(named), Bytes{} + "old bytes");
            break;
        case Standing::NullDevice:
        case Standing::FullDevice: EXPECT_TRUE(isKind(named, S_IFCHR)) << "no longer a device"; break;
        case Standing::Fifo: EXPECT_TRUE(isKind(named, S_IFIFO)) << "no longer a FIFO"; break;
        case Standing::LinkToAFile:
            EXPECT_TRUE(isKind(named, S_IFLNK)) << "no longer a link";
            EXPECT_NE(testsupport::readFile(dir.file("target")), Bytes{} + "old bytes") << "not written through";
            break;
        case Standing::LinkToNothing:
            EXPECT_TRUE(isKind(named, S_IFLNK)) << "no longer a link";
            EXPECT_FALSE(fs::exists(dir.file("nowhere"))) << "its target made";
            break;
        case Standing::LinkToADevice: EXPECT_TRUE(isKind(named, S_IFLNK)) << "no longer a link"; break;
    }
}

// The whole table, as the test's own user or as another one (uid), the program
// being brennock or a copy that user can reach.
void runEveryWriterOnEveryStanding(const std::string& program, int uid, const Devices& devices) {
    for (const Writer& writer : Writers) {
        for (const StandingCase& c : Standings) {
            SCOPED_TRACE(std::string(writer.name) + " onto " + c.name);
            TempDir dir;
            makeInputs(dir);
            const bool outArgument = writer.output.find('/') == std::string::npos;
            std::string named;
            if (!placeStanding(c.standing, dir.file(outArgument ? "OUT" : writer.output), outArgument, devices, dir,
                               named)) {
                EXPECT_FALSE(outArgument);
                continue;
            }
            std::vector<std::string> args = writer.args;
            for (std::string& arg : args)
                if (arg == "OUT") arg = named.rfind(dir.path, 0) == 0 ? "OUT" : named;
            if (uid != testsupport::NoUserChange) {
                fs::permissions(dir.path, fs::perms::all);
                fs::permissions(dir.file("tunes"), fs::perms::all);
            }
            const testsupport::ProgramRun run =
                testsupport::runProgram(program, args, dir.path, {.uid = uid, .seconds = 20});
            EXPECT_FALSE(run.timedOut);
            EXPECT_EQ(run.status, c.status) << run.errors;
            if (c.message.empty()) {
                EXPECT_EQ(run.errors, "");
            } else {
                EXPECT_TRUE(contains(run.errors, c.message)) << run.errors;
            }
            expectStandingKept(c.standing, named, dir);
            EXPECT_EQ(workDirectoriesIn(dir.path), std::vector<std::string>{});
            EXPECT_EQ(workDirectoriesIn(dir.file("tunes")), std::vector<std::string>{});
        }
    }
}

TEST(Outputs, EveryWriterWritesInPlaceThroughOrRefusesWhatIsNotAFileAsItsOwnUser) {
    TempDir nodes;
    Devices devices{"/dev/null", "/dev/full"};
    if (geteuid() == 0) {
        // Root could rename over the system's nodes: it gets nodes of its own.
        devices = {nodes.file("null"), nodes.file("full")};
        if (!makeNode(devices.null, 3) || !makeNode(devices.full, 7))
            GTEST_SKIP() << "no usable device node can be made in " << nodes.path << " (a nodev mount?)";
    }
    // The device rows put their nodes in each run's directory, which lies in TMPDIR too.
    runEveryWriterOnEveryStanding(BRENNOCK_PATH, testsupport::NoUserChange, devices);
}

// Ordinary users meet the system's own /dev/null and /dev/full.
TEST(Outputs, EveryWriterWritesInPlaceThroughOrRefusesWhatIsNotAFileAsAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "run as root, which can run brennock as another user";
    TempDir tools;
    const fs::path program(BRENNOCK_PATH);
    // brennock finds its audio module by one path from its own directory.
    const fs::path module = fs::relative(BRENNOCK_AUDIO_MODULE_PATH, program.parent_path());
    const fs::path moduleCopy = (fs::path(tools.file("bin")) / module).lexically_normal();
    fs::create_directories(moduleCopy.parent_path());
    fs::create_directories(tools.file("bin"));
    const std::string copy = robustness::copyForAnotherUser(BRENNOCK_PATH, tools.file("bin"));
    fs::copy_file(BRENNOCK_AUDIO_MODULE_PATH, moduleCopy);
    for (fs::path at = moduleCopy; at != fs::path(tools.path); at = at.parent_path())
        fs::permissions(at, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(tools.path, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    for (fs::path above = fs::path(tools.path).parent_path(); above != above.root_path(); above = above.parent_path())
        if ((fs::status(above).permissions() & fs::perms::others_exec) == fs::perms::none)
            GTEST_SKIP() << "the unprivileged user cannot pass through " << above << "; set TMPDIR elsewhere";
    runEveryWriterOnEveryStanding(copy, robustness::NobodyId, {"/dev/null", "/dev/full"});
}

// A file size limit makes the write fail with EFBIG instead of killing the run.
TEST(Outputs, AFileSizeLimitIsAWriteErrorAndLeavesNoWorkFile) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"render", "WL6:262", "--loops", "3", "r.wav"}, "r.wav"},
        {{"show", "WL6:262", "--svg", "r.svg"}, "r.svg"},
        {{"wad", "music.wad", "--music", "tunes"}, "tunes/d_one.mus"},
    };
    for (const auto& [args, output] : cases) {
        SCOPED_TRACE(args[0]);
        TempDir dir;
        makeInputs(dir);
        const testsupport::ProgramRun run =
            testsupport::runProgram(BRENNOCK_PATH, args, dir.path, {.limits = {{RLIMIT_FSIZE, 512}}, .seconds = 20});
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, "brennock: cannot write " + output + ": File too large\n");
        EXPECT_FALSE(fs::exists(dir.file(output)));
        EXPECT_EQ(workDirectoriesIn(dir.path), std::vector<std::string>{});
        EXPECT_EQ(workDirectoriesIn(dir.file("tunes")), std::vector<std::string>{});
    }
}

// On a terminal the progress line is gone before the result line is printed, so the
// result starts a line of its own.
TEST(Outputs, TheProgressLineIsClearedBeforeTheResultLine) {
    TempDir dir;
    makeInputs(dir);
    testsupport::StartedRun started;
    // 100 loops of half a second: long enough for the progress line to show.
    testsupport::startProgram(&started, BRENNOCK_PATH,
                              {"render", "WL6:262", "--loops", "100", "--sample-rate", "8000", "long.wav"}, dir.path,
                              {.terminal = true});
    const testsupport::ProgramRun run = testsupport::finishRun(&started, 60);
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_TRUE(contains(run.output, "Rendering WL6:262: 100%")) << run.output;
    const size_t result = run.output.find("WL6:262 -> long.wav (");
    ASSERT_NE(result, std::string::npos) << run.output;
    EXPECT_EQ(run.output[result - 1], '\r') << run.output;
    EXPECT_EQ(run.output.find('\r', result), std::string::npos) << "something after the result line";
    EXPECT_EQ(run.output.back(), '\n');
}

// A terminal is a device too: a picture goes onto it, a WAV, whose sizes are written
// last, cannot, and says why.
TEST(Outputs, ATerminalTakesAPictureButNoWave) {
    TempDir dir;
    makeInputs(dir);
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"show", "WL6:3", "--svg", "/dev/stdout"}, 0},
        {{"render", "WL6:3", "/dev/stdout"}, 1},
    };
    for (const auto& [args, status] : cases) {
        testsupport::StartedRun started;
        testsupport::startProgram(&started, BRENNOCK_PATH, args, dir.path, {.terminal = true});
        const testsupport::ProgramRun run = testsupport::finishRun(&started, 20);
        EXPECT_EQ(run.status, status) << run.output;
        if (status == 0) {
            EXPECT_TRUE(contains(run.output, "<svg")) << run.output;
        } else {
            EXPECT_TRUE(contains(run.output,
                                 "brennock: cannot write /dev/stdout: a WAV file's sizes are written after "
                                 "its samples, and this device cannot go back to them"))
                << run.output;
        }
    }
}

// The names in the success lines of standard output are shown as the errors show them.
TEST(Outputs, NamesInTheResultLinesAreEscaped) {
    TempDir dir;
    makeInputs(dir);
    const std::string name = "\x1B]0;X\x07";
    const std::string shown = "\\x1B]0;X\\x07";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"render", "WL6:3", name + ".wav"}, "WL6:3 -> " + shown + ".wav ("},
        {{"show", "WL6:3", "--svg", name + ".svg"}, "WL6:3 -> " + shown + ".svg ("},
        {{"extract", "WL6:3", name + ".pcs"}, " of audiohed.WL6 and audiot.WL6 -> " + shown + ".pcs ("},
        {{"export", "WL6:3", name + ".txt"}, " of audiohed.WL6 and audiot.WL6 -> " + shown + ".txt ("},
        {{"extract", name + ":3", "x.pcs"}, " of audiohed." + shown + " and audiot." + shown + " -> x.pcs ("},
        {{"check", name}, "audiohed." + shown + " and audiot." + shown + ": 289 chunks checked"},
    };
    fs::copy_file(dir.file("audiohed.WL6"), dir.file("audiohed." + name));
    fs::copy_file(dir.file("audiot.WL6"), dir.file("audiot." + name));
    for (const auto& [args, line] : cases) {
        const BrennockRun run = runBrennock(args, dir.path);
        ASSERT_EQ(run.status, 0) << args[0] << ": " << run.errors;
        EXPECT_TRUE(contains(run.output, line)) << run.output;
        EXPECT_FALSE(contains(run.output, "\x1B")) << run.output;
    }
}

TEST(Outputs, ARangeIntoAMissingDirectorySaysItDoesNotExist) {
    TempDir dir;
    makeInputs(dir);
    testsupport::writeFile(dir.file("afile"), Bytes{} + "a file");
    const std::pair<std::string, std::string> cases[] = {
        {"../no-such-chunks",
         "brennock: ../no-such-chunks does not exist: the chunks of a range go into a directory; "
         "make it first\n"},
        {"afile", "brennock: afile is not a directory: the chunks of a range go into one\n"},
    };
    for (const auto& [out, message] : cases) {
        const BrennockRun run = runBrennock({"extract", "WL6:0-3", out}, dir.path);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, message);
    }
}

}  // namespace

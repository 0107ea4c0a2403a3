// SPDX-License-Identifier: MIT
// Bad input of the kinds that the tools' own tests leave out: directories and
// unreadable files where the inputs should be, names too long for the file system,
// and offsets at the ends of the signed 32-bit range. Every run must end within
// seconds with a clear message and the tool's failure status, and leave every file
// as it was.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "music_formats.h"
#include "program_runner.h"
#include "robustness_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;

enum class Kind { File, Directory, LinkLoop, Unreadable };

struct Entry {
    std::string name;
    Kind kind;
    Bytes bytes;
};

Entry file(const std::string& name, const Bytes& bytes) { return {name, Kind::File, bytes}; }
Entry directory(const std::string& name) { return {name, Kind::Directory, {}}; }
// A symbolic link to itself: opening it fails whoever runs the tool.
Entry linkLoop(const std::string& name) { return {name, Kind::LinkLoop, {}}; }
// A file without read permission; the tool then runs as an unprivileged user.
Entry unreadable(const std::string& name, const Bytes& bytes) { return {name, Kind::Unreadable, bytes}; }

struct BadInput {
    std::string name;
    const char* program;
    std::vector<std::string> args;
    std::vector<Entry> entries;
    std::string printed;  // everything after the banner
    int status;
};

void PrintTo(const BadInput& c, std::ostream* out) { *out << c.name; }

using robustness::NobodyId;

bool needsOtherUser(const BadInput& c) {
    for (const Entry& entry : c.entries) {
        if (entry.kind == Kind::Unreadable) return true;
    }
    return false;
}

void makeEntries(const testsupport::TempDir& dir, const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) {
        const std::string path = dir.file(entry.name);
        switch (entry.kind) {
            case Kind::File: testsupport::writeFile(path, entry.bytes); break;
            case Kind::Directory: fs::create_directory(path); break;
            case Kind::LinkLoop: fs::create_symlink(entry.name, path); break;
            case Kind::Unreadable:
                testsupport::writeFile(path, entry.bytes);
                fs::permissions(path, fs::perms::none);
                break;
        }
    }
}

// Every name in the directory with the bytes of each regular file.
std::map<std::string, Bytes> snapshot(const std::string& dir) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // Links are not followed: a link loop has no status to follow to.
        const fs::file_status status = entry.symlink_status();
        const bool readable =
            fs::is_regular_file(status) && (status.permissions() & fs::perms::owner_read) != fs::perms::none;
        files[name] = readable ? testsupport::readFile(entry.path().string()) : Bytes{};
    }
    return files;
}

class BadInputRun : public testing::TestWithParam<BadInput> {};

// The first directory above path that other users cannot pass through, or "".
std::string closedAncestor(const fs::path& path) {
    for (fs::path above = path.parent_path(); !above.empty(); above = above.parent_path()) {
        if ((fs::status(above).permissions() & fs::perms::others_exec) == fs::perms::none) return above.string();
        if (above == above.root_path()) break;
    }
    return "";
}

// Others may enter the directory or run the program, and nothing more.
constexpr fs::perms PassThrough = fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec;

TEST_P(BadInputRun, EndsWithAClearMessageAndChangesNothing) {
    const BadInput& c = GetParam();
    testsupport::TempDir dir;
    testsupport::TempDir tools;
    makeEntries(dir, c.entries);
    int uid = testsupport::NoUserChange;
    std::string program = c.program;
    if (needsOtherUser(c) && geteuid() == 0) {
        // Root reads any file: the unreadable file has to be tried by someone else,
        // who may not reach the build tree (a clone in a private home directory),
        // so the program runs from a copy beside the test's files.
        const std::string closed = closedAncestor(dir.path);
        if (!closed.empty())
            GTEST_SKIP() << "the unprivileged user (uid " << NobodyId << ") cannot pass through " << closed
                         << ", above the temporary directory; set TMPDIR to a directory it can reach";
        program = robustness::copyForAnotherUser(c.program, tools.path);
        fs::permissions(dir.path, PassThrough);
        uid = NobodyId;
    }
    const auto before = snapshot(dir.path);
    const testsupport::ProgramRun run = testsupport::runProgram(program, c.args, dir.path, {.uid = uid, .seconds = 20});
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(robustness::afterBanner(run.output), c.printed);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(snapshot(dir.path), before);
}

std::string caseName(const testing::TestParamInfo<BadInput>& info) { return info.param.name; }

// ---------------------------------------------------------------------------------
// kestrum

Bytes header(const std::vector<uint32_t>& entries) {
    Bytes bytes;
    for (uint32_t entry : entries) testsupport::appendU32(bytes, entry);
    return bytes;
}

const Bytes TenBytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
const Bytes TwoChunks = header({0, 4});

std::string kestrumOpening(const std::string& ext, int action, int n1, const std::string& file) {
    return "Checking Command Line Arguments...\nDEBUG: ext=" + ext + ", action=" + std::to_string(action) +
           ", n1=" + std::to_string(n1) + ", n2=-1, file=" + file + "\n\nOpening data files...\n";
}

std::string summary(const std::string& ext, int chunks) {
    return "FileIO: Audio Files:\n-> head: audiohed." + ext + "\n-> main: audiot." + ext +
           "\n-> Total Chunks: " + std::to_string(chunks) + "\n";
}

BadInput kestrumInfo(const std::string& name, const std::vector<Entry>& entries, const std::string& message) {
    return {name, KESTRUM_PATH, {"WL6"}, entries, kestrumOpening("WL6", 1, -1, "") + message, 0};
}

BadInput kestrumInsert(const std::string& name, const std::string& source, const std::vector<Entry>& entries,
                       const std::string& message) {
    std::vector<Entry> all = {file("audiohed.WL6", TwoChunks), file("audiot.WL6", TenBytes)};
    all.insert(all.end(), entries.begin(), entries.end());
    return {name,
            KESTRUM_PATH,
            {"WL6", "-i", source},
            all,
            kestrumOpening("WL6", 3, -1, source) + summary("WL6", 2) + message,
            1};
}

const std::string DataNotFound = "FileIO: Audio file not found: audiot.WL6\n";
const std::string HeaderError = "FileIO: Error opening header file: audiohed.WL6\n";

std::vector<BadInput> kestrumCases() {
    const std::string longName(300, 's');
    const std::string ext250(250, 'x');
    return {
        kestrumInfo("DataFileIsADirectory", {file("audiohed.WL6", TwoChunks), directory("audiot.WL6")}, DataNotFound),
        kestrumInfo("HeaderIsADirectory", {directory("audiohed.WL6"), file("audiot.WL6", TenBytes)}, HeaderError),
        kestrumInsert("SourceIsADirectory", "song", {directory("song")}, "Error: cann't open file song\n"),
        kestrumInfo("DataFileIsALinkLoop", {file("audiohed.WL6", TwoChunks), linkLoop("audiot.WL6")}, DataNotFound),
        kestrumInfo("HeaderIsALinkLoop", {linkLoop("audiohed.WL6"), file("audiot.WL6", TenBytes)}, HeaderError),
        kestrumInsert("SourceIsALinkLoop", "song", {linkLoop("song")}, "Error: cann't open file song\n"),
        kestrumInfo("DataFileWithoutReadPermission",
                    {file("audiohed.WL6", TwoChunks), unreadable("audiot.WL6", TenBytes)}, DataNotFound),
        kestrumInfo("HeaderWithoutReadPermission",
                    {unreadable("audiohed.WL6", TwoChunks), file("audiot.WL6", TenBytes)}, HeaderError),
        kestrumInsert("SourceWithoutReadPermission", "song", {unreadable("song", TenBytes)},
                      "Error: cann't open file song\n"),
        kestrumInsert("SourceNameTooLongForTheFileSystem", longName, {}, "Error: cann't open file " + longName + "\n"),
        {"ExtensionTooLongForTheFileSystem",
         KESTRUM_PATH,
         {ext250},
         {},
         kestrumOpening(ext250, 1, -1, "") + "FileIO: Audio file not found: audiot." + ext250 + "\n",
         0},
        {"ExtensionInAMissingDirectory",
         KESTRUM_PATH,
         {"nowhere/WL6"},
         {},
         kestrumOpening("nowhere/WL6", 1, -1, "") + "FileIO: Audio file not found: audiot.nowhere/WL6\n",
         0},
        // The largest entry and the most negative one: neither chunk lies in the data.
        {"EntriesAtTheEndsOfTheSigned32BitRange",
         KESTRUM_PATH,
         {"WL6", "-e"},
         {file("audiohed.WL6", header({0x80000000u, 0x7FFFFFFFu})), file("audiot.WL6", TenBytes)},
         kestrumOpening("WL6", 2, -1, "") + summary("WL6", 2) + "Error with chunk 0\nError with chunk 1\n",
         1},
    };
}
INSTANTIATE_TEST_SUITE_P(Kestrum, BadInputRun, testing::ValuesIn(kestrumCases()), caseName);

// ---------------------------------------------------------------------------------
// tolvane

const Bytes EmptyScore = musicformats::musFile({0x60}, {}, 1);

std::string reading(const std::string& path) { return "Reading input file " + path + "...\n"; }

const std::string ScoreSummary =
    " File info:\n ----------\nInstrument count   0\nPrimary   channels 1\nSecondary channels 0\n"
    "Score start 16 (size 1)\n";
const std::string CannotOpenScore = "Can't open file\n\nError reading input file.\n";
const std::string CannotOpenBank = "Can't open instrument file\n\nError reading instrument file.\n";
const std::string EmptyConversion = "\nConversion done!\nOutput tune length: 00:00 \nPlaying peak is 0\n\n";

BadInput tolvaneScore(const std::string& name, const std::string& path, const std::vector<Entry>& entries) {
    std::vector<Entry> all = {file("genmidi.op2", musicformats::blankBank())};
    all.insert(all.end(), entries.begin(), entries.end());
    return {name, TOLVANE_PATH, {path}, all, reading(path) + CannotOpenScore, 0};
}

BadInput tolvaneBank(const std::string& name, const Entry& bank) {
    return {name,
            TOLVANE_PATH,
            {"song.mus"},
            {file("song.mus", EmptyScore), bank},
            reading("song.mus") + ScoreSummary + CannotOpenBank,
            0};
}

std::vector<BadInput> tolvaneCases() {
    const std::string longName(300, 's');
    // A name the file system takes, with no room left for ".imf".
    const std::string longestInput(252, 's');
    return {
        tolvaneScore("ScoreIsADirectory", "song.mus", {directory("song.mus")}),
        tolvaneBank("BankIsADirectory", directory("genmidi.op2")),
        tolvaneScore("ScoreIsALinkLoop", "song.mus", {linkLoop("song.mus")}),
        tolvaneBank("BankIsALinkLoop", linkLoop("genmidi.op2")),
        tolvaneScore("ScoreWithoutReadPermission", "song.mus", {unreadable("song.mus", EmptyScore)}),
        tolvaneBank("BankWithoutReadPermission", unreadable("genmidi.op2", musicformats::blankBank())),
        tolvaneScore("ScoreNameTooLongForTheFileSystem", longName, {}),
        tolvaneScore("ScoreInAMissingDirectory", "nowhere/song.mus", {}),
        {"OutputNameTooLongForTheFileSystem",
         TOLVANE_PATH,
         {longestInput},
         {file(longestInput, EmptyScore), file("genmidi.op2", musicformats::blankBank())},
         reading(longestInput) + ScoreSummary + EmptyConversion + "Opening " + longestInput +
             ".imf for output...\nError opening output file.\n",
         0},
    };
}
INSTANTIATE_TEST_SUITE_P(Tolvane, BadInputRun, testing::ValuesIn(tolvaneCases()), caseName);

}  // namespace

// ---------------------------------------------------------------------------------
// kestrum with an extension that holds a directory: the names beside the pair that a
// rewrite works with must not be the files of another pair in that directory.

TEST(KestrumExtensionWithADirectory, ListingLeavesTheOtherPairsOfTheDirectoryAlone) {
    testsupport::TempDir dir;
    fs::create_directory(dir.file("audiohed.d"));
    fs::create_directory(dir.file("audiot.d"));
    // The pair "d/p" and two more pairs of that directory whose names start with a dot.
    const std::map<std::string, Bytes> pairs = {
        {"audiohed.d/p", TwoChunks},         {"audiot.d/p", TenBytes},
        {"audiohed.d/.p.new", header({0})},  {"audiot.d/.p.new", {7, 7, 7}},
        {"audiohed.d/.p.done", header({0})}, {"audiot.d/.p.done", {9}},
    };
    for (const auto& [name, bytes] : pairs) testsupport::writeFile(dir.file(name), bytes);
    const testsupport::ProgramRun run = testsupport::runProgram(KESTRUM_PATH, {"d/p"}, dir.path);
    EXPECT_EQ(robustness::afterBanner(run.output), kestrumOpening("d/p", 1, -1, "") + summary("d/p", 2));
    EXPECT_EQ(run.status, 1);
    for (const auto& [name, bytes] : pairs) {
        ASSERT_TRUE(fs::exists(dir.file(name))) << name;
        EXPECT_EQ(testsupport::readFile(dir.file(name)), bytes) << name;
    }
}

// A rewrite whose new data file cannot take the data file's place, while the new header
// can take the header's: in a shared directory with the sticky bit, a user may replace
// only the files he owns, here the header and not the data file. The run must find
// that out before it changes anything.
TEST(KestrumStickyDirectory, RewriteThatCannotReplaceTheDataFileLeavesThePairAsItWas) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the pair's files two owners";
    testsupport::TempDir dir;
    const std::map<std::string, Bytes> pair = {{"audiohed.WL6", TwoChunks}, {"audiot.WL6", TenBytes}};
    for (const auto& [name, bytes] : pair) {
        testsupport::writeFile(dir.file(name), bytes);
        fs::permissions(dir.file(name), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                            fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    }
    testsupport::writeFile(dir.file("song"), Bytes{1, 2, 3});
    fs::permissions(dir.path, fs::perms::all | fs::perms::sticky_bit);
    ASSERT_EQ(chown(dir.file("audiohed.WL6").c_str(), NobodyId, NobodyId), 0);
    ASSERT_EQ(chown(dir.file("song").c_str(), NobodyId, NobodyId), 0);

    // The user runs a copy of kestrum it can reach, wherever the build tree lies.
    testsupport::TempDir bin;
    const std::string program = robustness::copyForAnotherUser(KESTRUM_PATH, bin.path);
    const testsupport::ProgramRun run =
        testsupport::runProgram(program, {"WL6", "-i", "song", "0"}, dir.path, {.uid = NobodyId, .seconds = 20});
    EXPECT_EQ(robustness::afterBanner(run.output),
              kestrumOpening("WL6", 3, 0, "song") + summary("WL6", 2) + "Error: cannot write audiot.WL6\n");
    EXPECT_EQ(run.status, 1);
    for (const auto& [name, bytes] : pair) EXPECT_EQ(testsupport::readFile(dir.file(name)), bytes) << name;
    EXPECT_EQ(testsupport::listDirectory(dir.path), (std::vector<std::string>{"audiohed.WL6", "audiot.WL6", "song"}));
}

// An insert from a FIFO waits for the FIFO's writer; that must not hold up the other
// runs on the pair, which the insert has not touched yet.
TEST(KestrumSourceFifo, AnInsertWaitingForItsSourceDoesNotHoldUpAListing) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("audiohed.WL6"), TwoChunks);
    testsupport::writeFile(dir.file("audiot.WL6"), TenBytes);
    ASSERT_EQ(mkfifo(dir.file("song").c_str(), 0600), 0);
    testsupport::StartedRun insert;
    testsupport::startProgram(&insert, KESTRUM_PATH, {"WL6", "-i", "song", "0"}, dir.path);
    // The insert sleeps in the open of its source until a writer comes.
    std::string sleepsIn;
    const bool waits = testsupport::waitUntil([&] {
        sleepsIn = testsupport::waitChannel(insert.pid);
        return sleepsIn == "fifo_open" || sleepsIn == "wait_for_partner";
    });
    ASSERT_TRUE(waits) << "the insert sleeps in \"" << sleepsIn
                       << "\", running: " << testsupport::isRunning(insert.pid);
    const testsupport::ProgramRun listing = testsupport::runProgram(KESTRUM_PATH, {"WL6"}, dir.path, {.seconds = 3});
    EXPECT_FALSE(listing.timedOut);
    EXPECT_EQ(robustness::afterBanner(listing.output), kestrumOpening("WL6", 1, -1, "") + summary("WL6", 2));
    EXPECT_EQ(testsupport::waitChannel(insert.pid), sleepsIn) << "the insert still waits for its source";
    EXPECT_EQ(testsupport::finishRun(&insert, 20, SIGKILL).signal, SIGKILL);
}

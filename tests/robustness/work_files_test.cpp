// SPDX-License-Identifier: MIT
// The files a rewrite works with beside the pair (.audiohed.EXT.new, .audiot.EXT.new
// and the marker .audiot.EXT.done) are made by the
// rewrite alone: something already standing at one of those names (a link, a
// directory, a FIFO) is never followed or written through, and the rewrite fails with
// the pair unchanged. Recovery of a killed rewrite touches regular files of exactly
// those names and nothing else; the names of the past (audiohed.EXT.tmp,
// audiot.EXT.commit) are the user's files like any other, for example another pair.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kestrum_model.h"
#include "program_runner.h"
#include "robustness_support.h"
#include "test_support.h"

namespace {

using namespace robustness;
using testsupport::ProgramRun;
using testsupport::runProgram;

namespace fs = std::filesystem;

enum class Kind { File, Link, Directory, Fifo };

struct Entry {
    std::string name;
    Kind kind;
    std::string content;  // a file's bytes, a link's target
};

Entry file(const std::string& name, const std::string& content) { return {name, Kind::File, content}; }
Entry link(const std::string& name, const std::string& target) { return {name, Kind::Link, target}; }
Entry directory(const std::string& name) { return {name, Kind::Directory, ""}; }
Entry fifo(const std::string& name) { return {name, Kind::Fifo, ""}; }

void makeEntry(const std::string& dir, const Entry& entry) {
    const std::string path = dir + "/" + entry.name;
    switch (entry.kind) {
        case Kind::File: testsupport::writeFile(path, entry.content); break;
        case Kind::Link: fs::create_symlink(entry.content, path); break;
        case Kind::Directory: fs::create_directory(path); break;
        case Kind::Fifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
    }
}

// Every name in the directory with what it is; links are not followed.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        const fs::file_status status = entry.symlink_status();
        if (fs::is_symlink(status)) {
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_directory(status)) {
            entries[name] = "directory";
        } else if (fs::is_fifo(status)) {
            entries[name] = "fifo";
        } else {
            const Bytes bytes = testsupport::readFile(entry.path().string());
            entries[name] = "file: " + std::string(bytes.begin(), bytes.end());
        }
    }
    return entries;
}

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

const Pair Three = pairOf({bytesOf("first chunk"), bytesOf("second"), bytesOf("third chunk")});
const Pair AfterDelete = *applied(Three, {Update::Delete, 0, "", {}});
const Pair Another = pairOf({bytesOf("another pair's chunk"), bytesOf("and its last")});
const Pair Newer = pairOf({bytesOf("the new pair")});

// A pair's two files as entries, for pairs that stand beside the one the run is on.
std::vector<Entry> pairEntries(const std::string& ext, const Pair& pair) {
    return {file("audiohed." + ext, text(pair.header)), file("audiot." + ext, text(pair.data))};
}

const std::string HeaderWork = headerWorkFile("WL6");
const std::string DataWork = dataWorkFile("WL6");
const std::string Marker = commitMarker("WL6");
const std::string OpenJournal = ".audiot.WL6.open";
const std::string Victim = "victim";
const Entry VictimFile = file(Victim, "the user's own file");

const std::string CannotWriteHeader = "Error: cannot write audiohed.WL6\n";
const std::string CannotWriteData = "Error: cannot write audiot.WL6\n";

const std::string InTheWay =
    "Error: .audiot.WL6.open is in the way and is no journal of this pair: move it elsewhere, then try again\n";

std::string removed(const std::string& name) { return "FileIO: Removed " + name + ", left by an unfinished rewrite\n"; }
std::string leftAlone(const std::string& name) {
    return "FileIO: Left " + name + " alone: beside the empty " + commitMarker("WL6") +
           ", the work files read as no pair\n";
}
const std::string FinishedRewrite = "FileIO: Finished an interrupted rewrite of audiohed.WL6 and audiot.WL6\n";

// A header's bytes from its entries, which may be negative offsets.
std::string headerText(const std::vector<uint32_t>& entries) {
    Bytes bytes;
    for (uint32_t entry : entries) testsupport::appendU32(bytes, entry);
    return text(bytes);
}

// Entries 0, 1, 2 ... of more than one block of the reading (16 KiB), the last one
// changed to last.
std::vector<uint32_t> manyEntries(uint32_t last) {
    std::vector<uint32_t> entries(5000);
    for (uint32_t i = 0; i < entries.size(); ++i) entries[i] = i;
    entries.back() = last;
    return entries;
}

struct WorkFileCase {
    std::string name;
    std::vector<std::string> args;
    std::vector<Entry> beside;      // what stands beside the pair WL6 before the run
    std::string recovery;           // printed before the summary
    std::string message;            // printed after it
    std::optional<Pair> after;      // the pair WL6 after the run; nothing: unchanged
    std::vector<std::string> gone;  // names the run removes or renames
};

void PrintTo(const WorkFileCase& c, std::ostream* out) { *out << c.name; }

const std::vector<std::string> Delete = {"WL6", "-d", "0"};
const std::vector<std::string> Listing = {"WL6"};

std::vector<WorkFileCase> workFileCases() {
    std::vector<WorkFileCase> cases = {
        // Something at a work file's name: the rewrite fails and nothing is followed.
        {"LinkAtTheHeaderWorkFile", Delete, {VictimFile, link(HeaderWork, Victim)}, "", CannotWriteHeader, {}, {}},
        {"LinkAtTheDataWorkFile", Delete, {VictimFile, link(DataWork, Victim)}, "", CannotWriteData, {}, {}},
        {"LinkAtTheMarker", Delete, {VictimFile, link(Marker, Victim)}, "", CannotWriteData, {}, {}},
        {"DanglingLinkAtTheHeaderWorkFile", Delete, {link(HeaderWork, Victim)}, "", CannotWriteHeader, {}, {}},
        {"DanglingLinkAtTheDataWorkFile", Delete, {link(DataWork, Victim)}, "", CannotWriteData, {}, {}},
        {"DanglingLinkAtTheMarker", Delete, {link(Marker, Victim)}, "", CannotWriteData, {}, {}},
        {"DirectoryAtTheHeaderWorkFile", Delete, {directory(HeaderWork)}, "", CannotWriteHeader, {}, {}},
        {"DirectoryAtTheMarker", Delete, {directory(Marker)}, "", CannotWriteData, {}, {}},
        {"FifoAtTheDataWorkFile", Delete, {fifo(DataWork)}, "", CannotWriteData, {}, {}},
        // A file of the user's at the journal's name: the message names it.
        {"UsersFileAtTheJournalsName",
         Delete,
         {file(OpenJournal, "the user's notes")},
         "",
         CannotWriteHeader + InTheWay,
         {},
         {}},
        // A link at a name of the past is the user's: the rewrite goes ahead beside it.
        {"LinkAtTheOldHeaderTemporaryName",
         Delete,
         {VictimFile, link("audiohed.WL6.tmp", Victim)},
         "",
         "",
         AfterDelete,
         {}},
        {"LinkAtTheOldDataTemporaryName",
         Delete,
         {VictimFile, link("audiot.WL6.tmp", Victim)},
         "",
         "",
         AfterDelete,
         {}},
        {"LinkAtTheOldMarkerName", Delete, {VictimFile, link("audiot.WL6.commit", Victim)}, "", "", AfterDelete, {}},
    };
    // Pairs whose files have the names of the past: neither a listing nor a rewrite
    // of WL6 takes them for its own.
    for (const char* ext : {"WL6.tmp", "WL6.commit"}) {
        const std::string suffix = std::string(ext).substr(4) == "tmp" ? "Tmp" : "Commit";
        cases.push_back({"ListingBesideThePairWL6" + suffix, Listing, pairEntries(ext, Another), "", "", {}, {}});
        cases.push_back(
            {"RewriteBesideThePairWL6" + suffix, Delete, pairEntries(ext, Another), "", "", AfterDelete, {}});
    }
    // Leftovers of a killed rewrite: regular files of exactly the work files' names.
    const std::vector<Entry> lookAlikes = {file(HeaderWork.substr(1), "no dot"),
                                           file(headerWorkFile("wl6"), "lower case"),
                                           file(HeaderWork + "~", "a backup"), file(Marker + ".old", "another name"),
                                           file(DataWork.substr(0, DataWork.size() - 1), "shorter")};
    std::vector<Entry> leftovers = lookAlikes;
    leftovers.push_back(file(HeaderWork, "unfinished header"));
    leftovers.push_back(file(DataWork, "unfinished data"));
    // Without the journal of the rewrite that made them, they are nobody's leftovers.
    cases.push_back({"WorkFilesWithoutAJournalAreLeftAlone", Listing, leftovers, "", "", {}, {}});
    leftovers.push_back(file(OpenJournal, ""));
    cases.push_back({"UnfinishedWorkFilesAreRemovedAndLookAlikesKept",
                     Listing,
                     leftovers,
                     removed(HeaderWork) + removed(DataWork),
                     "",
                     {},
                     {HeaderWork, DataWork, OpenJournal}});
    std::vector<Entry> committed = lookAlikes;
    committed.push_back(file(HeaderWork, text(Newer.header)));
    committed.push_back(file(DataWork, text(Newer.data)));
    committed.push_back(file(Marker, ""));
    cases.push_back({"ACommittedRewriteIsFinished",
                     Listing,
                     committed,
                     "FileIO: Finished an interrupted rewrite of audiohed.WL6 and audiot.WL6\n",
                     "",
                     Newer,
                     {HeaderWork, DataWork, Marker}});
    // An empty marker (the journal of the earlier versions) names no data file: only
    // work files that read as a pair with each other (or with the file of the pair they
    // would join) are put in place; others are nobody's, and stay with the pair as it is.
    const Entry emptyMarker = file(Marker, "");
    const std::string stray = "stray";  // 5 bytes
    struct NoPair {
        const char* name;
        std::string header;
        std::string data;
    };
    const NoPair noPairs[] = {
        {"NineBytes", "123456789", stray},
        {"Empty", "", stray},
        {"AnOffsetBeyondTheNewData", headerText({0, 6}), stray},
        {"ANegativeOffset", headerText({0, 0xFFFFFFFF}), stray},
        {"AnOffsetBeyondTheNewDataInALaterBlock", headerText(manyEntries(5001)), std::string(5000, '.')},
    };
    for (const NoPair& noPair : noPairs) {
        cases.push_back({std::string("AnEmptyMarkersHeaderOf") + noPair.name + "IsLeftAlone",
                         Listing,
                         {file(HeaderWork, noPair.header), file(DataWork, noPair.data), emptyMarker},
                         leftAlone(HeaderWork) + leftAlone(DataWork),
                         "",
                         {},
                         {}});
    }
    // The very leftovers of the finding: a rewrite beside them says so and fails before
    // anything is written.
    cases.push_back({"ARewriteBesideAnEmptyMarkersStrayFiles",
                     Delete,
                     {file(HeaderWork, "123456789"), file(DataWork, stray), emptyMarker},
                     leftAlone(HeaderWork) + leftAlone(DataWork),
                     CannotWriteHeader,
                     {},
                     {}});
    // A new data file alone (a rewrite killed between its renames) joins the pair's header.
    cases.push_back({"AnEmptyMarkersDataFileTooShortForThePairsHeaderIsLeftAlone",
                     Listing,
                     {file(DataWork, "tiny"), emptyMarker},
                     leftAlone(DataWork),
                     "",
                     {},
                     {}});
    const std::string longerData = text(Three.data) + " and more";
    cases.push_back({"AnEmptyMarkersDataFileThatFitsThePairsHeaderIsPutInPlace",
                     Listing,
                     {file(DataWork, longerData), emptyMarker},
                     FinishedRewrite,
                     "",
                     Pair{Three.header, bytesOf(longerData)},
                     {DataWork, Marker}});
    // An offset at the very end of the new data file is an empty last chunk.
    cases.push_back({"AnEmptyMarkersPairWithAnOffsetAtTheEndIsPutInPlace",
                     Listing,
                     {file(HeaderWork, headerText({0, 12})), file(DataWork, "the new pair"), emptyMarker},
                     FinishedRewrite,
                     "",
                     Pair{bytesOf(headerText({0, 12})), bytesOf("the new pair")},
                     {HeaderWork, DataWork, Marker}});
    cases.push_back(
        {"AnEmptyMarkersPairOfManyBlocksIsPutInPlace",
         Listing,
         {file(HeaderWork, headerText(manyEntries(5000))), file(DataWork, std::string(5000, '.')), emptyMarker},
         FinishedRewrite,
         "",
         Pair{bytesOf(headerText(manyEntries(5000))), bytesOf(std::string(5000, '.'))},
         {HeaderWork, DataWork, Marker}});
    // A link at the marker's name is no marker: beside the open journal, the work files
    // are unfinished.
    cases.push_back({"ALinkAtTheMarkerMarksNothing",
                     Listing,
                     {VictimFile, file(HeaderWork, text(Newer.header)), file(DataWork, text(Newer.data)),
                      link(Marker, Victim), file(OpenJournal, "")},
                     removed(HeaderWork) + removed(DataWork),
                     "",
                     {},
                     {HeaderWork, DataWork, OpenJournal}});
    return cases;
}

class WorkFiles : public testing::TestWithParam<WorkFileCase> {};

TEST_P(WorkFiles, AreTheRewritesOwnAndNothingElse) {
    const WorkFileCase& c = GetParam();
    testsupport::TempDir dir;
    writePair(dir.path, "WL6", Three);
    for (const Entry& entry : c.beside) ASSERT_NO_FATAL_FAILURE(makeEntry(dir.path, entry));
    std::map<std::string, std::string> expected = snapshot(dir.path);
    for (const std::string& name : c.gone) expected.erase(name);
    if (c.after) {
        expected["audiohed.WL6"] = "file: " + text(c.after->header);
        expected["audiot.WL6"] = "file: " + text(c.after->data);
    }

    const ProgramRun run = runProgram(KESTRUM_PATH, c.args, dir.path, {.seconds = 10});
    const bool rewrite = c.args.size() > 1;
    // A listing shows the pair that recovery left; a rewrite, the pair it started from.
    const int chunks = !rewrite && c.after ? static_cast<int>(c.after->header.size() / 4) : 3;
    EXPECT_EQ(afterBanner(run.output), openingLines("WL6", rewrite ? 5 : 1, rewrite ? 0 : -1, -1, "") + c.recovery +
                                           summaryLines("WL6", chunks) + c.message);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "");
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(snapshot(dir.path), expected);
}

INSTANTIATE_TEST_SUITE_P(Names, WorkFiles, testing::ValuesIn(workFileCases()),
                         [](const testing::TestParamInfo<WorkFileCase>& info) { return info.param.name; });

// An extension with a directory part names pairs whose files may have the names of
// another pair's work files: with pairs sub/x, sub/.x.new and sub/.x.done, the data
// file of the last is where the journal of sub/x would be. Only a journal that holds
// the signature and the numbers of this pair's data file settles anything.
enum class JournalKind { OfThisPair, OfAnotherFile, Unsigned };

std::string journalFor(const std::string& dataFile, JournalKind kind) {
    struct stat status {};
    if (stat(dataFile.c_str(), &status) != 0) return "";
    const auto inode = static_cast<unsigned long long>(status.st_ino) + (kind == JournalKind::OfAnotherFile ? 1 : 0);
    const std::string line = "data " + std::to_string(status.st_dev) + " " + std::to_string(inode) + "\n";
    return (kind == JournalKind::Unsigned ? "" : "kestrum rewrite journal\n") + line;
}

struct SubDirectoryCase {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> otherPairs;  // extensions of pairs beside sub/x, each with the pair Another
    std::vector<std::string> emptyData;   // of those, the ones whose data file is empty
    std::optional<JournalKind> journal;   // a journal at audiot.sub/.x.done, beside new files of Newer
    std::string recovery;
    std::string message;
    bool finished;  // the rewrite of Newer put in place
};

void PrintTo(const SubDirectoryCase& c, std::ostream* out) { *out << c.name; }

const std::string AtOpen = "audiot.sub/.x.open";

const std::vector<std::string> SubListing = {"sub/x"};

const SubDirectoryCase subDirectoryCases[] = {
    {"AnotherPairsEmptyDataFileAtTheDoneJournalsName",
     SubListing,
     {"sub/.x.new", "sub/.x.done"},
     {"sub/.x.done"},
     {},
     "",
     "",
     false},
    {"AnotherPairsEmptyDataFileAtTheOpenJournalsName",
     SubListing,
     {"sub/.x.new", "sub/.x.open"},
     {"sub/.x.open"},
     {},
     "",
     "",
     false},
    {"ARewriteNamesAnotherPairsDataFileInItsWay",
     {"sub/x", "-d", "0"},
     {"sub/.x.open"},
     {"sub/.x.open"},
     {},
     "",
     "Error: cannot write audiohed.sub/x\nError: " + AtOpen +
         " is in the way and is no journal of this pair: move it elsewhere, then try again\n",
     false},
    {"AJournalOfThisPairIsFinished",
     SubListing,
     {},
     {},
     JournalKind::OfThisPair,
     "FileIO: Finished an interrupted rewrite of audiohed.sub/x and audiot.sub/x\n",
     "",
     true},
    {"AJournalOfAnotherDataFileSettlesNothing", SubListing, {}, {}, JournalKind::OfAnotherFile, "", "", false},
    {"AJournalWithoutTheSignatureSettlesNothing", SubListing, {}, {}, JournalKind::Unsigned, "", "", false},
};

std::map<std::string, std::string> subDirectories(const std::string& dir) {
    std::map<std::string, std::string> entries;
    for (const char* sub : {"audiohed.sub", "audiot.sub"}) {
        for (const auto& [name, what] : snapshot(dir + "/" + sub)) entries[std::string(sub) + "/" + name] = what;
    }
    return entries;
}

class SubDirectoryPairs : public testing::TestWithParam<SubDirectoryCase> {};

TEST_P(SubDirectoryPairs, SettleOnlyTheirOwnLeftovers) {
    const SubDirectoryCase& c = GetParam();
    testsupport::TempDir dir;
    fs::create_directory(dir.file("audiohed.sub"));
    fs::create_directory(dir.file("audiot.sub"));
    writePair(dir.path, "sub/x", Three);
    for (const std::string& ext : c.otherPairs) writePair(dir.path, ext, Another);
    for (const std::string& ext : c.emptyData) testsupport::writeFile(dir.file("audiot." + ext), "");
    if (c.journal) {
        testsupport::writeFile(dir.file("audiohed.sub/.x.new"), text(Newer.header));
        testsupport::writeFile(dir.file("audiot.sub/.x.new"), text(Newer.data));
        testsupport::writeFile(dir.file("audiot.sub/.x.done"), journalFor(dir.file("audiot.sub/x"), *c.journal));
    }
    std::map<std::string, std::string> expected = subDirectories(dir.path);
    if (c.finished) {
        expected.erase("audiohed.sub/.x.new");
        expected.erase("audiot.sub/.x.new");
        expected.erase("audiot.sub/.x.done");
        expected["audiohed.sub/x"] = "file: " + text(Newer.header);
        expected["audiot.sub/x"] = "file: " + text(Newer.data);
    }

    const ProgramRun run = runProgram(KESTRUM_PATH, c.args, dir.path, {.seconds = 10});
    const bool rewrite = c.args.size() > 1;
    EXPECT_EQ(afterBanner(run.output), openingLines("sub/x", rewrite ? 5 : 1, rewrite ? 0 : -1, -1, "") + c.recovery +
                                           summaryLines("sub/x", c.finished ? 1 : 3) + c.message);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(subDirectories(dir.path), expected);
}

INSTANTIATE_TEST_SUITE_P(Journals, SubDirectoryPairs, testing::ValuesIn(subDirectoryCases),
                         [](const testing::TestParamInfo<SubDirectoryCase>& info) { return info.param.name; });

// A pair name that is a symbolic link (a game directory linked to where the files
// are): the rewrite replaces the file the link leads to, with its work files beside
// that file, and the link stays as it was. A hard link is a name like the others: it
// is the one replaced, and the file's other name keeps the old bytes.
struct LinkedPairCase {
    std::string name;
    std::vector<std::string> directories;
    std::vector<Entry> names;  // the pair's names and what they are
    std::string header;        // where the pair's files are
    std::string data;
    std::vector<std::string> oldBytes;  // files that keep the old bytes (other names of a hard link)
};

void PrintTo(const LinkedPairCase& c, std::ostream* out) { *out << c.name; }

const LinkedPairCase linkedPairCases[] = {
    {"BothNamesAreLinks",
     {},
     {link("audiohed.WL6", "AUDIOHED.WL6"), link("audiot.WL6", "AUDIOT.WL6")},
     "AUDIOHED.WL6",
     "AUDIOT.WL6",
     {}},
    {"TheDataFileIsALink", {}, {link("audiot.WL6", "AUDIOT.WL6")}, "audiohed.WL6", "AUDIOT.WL6", {}},
    {"LinksIntoAnotherDirectory",
     {"game"},
     {link("audiohed.WL6", "game/AUDIOHED.WL6"), link("audiot.WL6", "game/AUDIOT.WL6")},
     "game/AUDIOHED.WL6",
     "game/AUDIOT.WL6",
     {}},
    {"AChainOfLinks",
     {"game"},
     {link("audiohed.WL6", "game/audiohed.WL6"), link("audiot.WL6", "game/audiot.WL6"),
      link("game/audiohed.WL6", "AUDIOHED.WL6"), link("game/audiot.WL6", "AUDIOT.WL6")},
     "game/AUDIOHED.WL6",
     "game/AUDIOT.WL6",
     {}},
    {"HardLinksAreReplaced", {}, {}, "audiohed.WL6", "audiot.WL6", {"AUDIOHED.WL6", "AUDIOT.WL6"}},
};

class LinkedPair : public testing::TestWithParam<LinkedPairCase> {};

TEST_P(LinkedPair, RewritesTheFilesTheLinksLeadTo) {
    const LinkedPairCase& c = GetParam();
    testsupport::TempDir dir;
    for (const std::string& directory : c.directories) fs::create_directory(dir.file(directory));
    testsupport::writeFile(dir.file(c.header), Three.header);
    testsupport::writeFile(dir.file(c.data), Three.data);
    for (const Entry& entry : c.names) ASSERT_NO_FATAL_FAILURE(makeEntry(dir.path, entry));
    for (const std::string& other : c.oldBytes) {
        const std::string& original = other == "AUDIOHED.WL6" ? c.header : c.data;
        ASSERT_EQ(::link(dir.file(original).c_str(), dir.file(other).c_str()), 0);
    }
    std::map<std::string, std::string> expected = snapshot(dir.path);
    std::map<std::string, std::string> expectedGame;
    if (!c.directories.empty()) expectedGame = snapshot(dir.file("game"));
    const auto setExpected = [&](const std::string& path, const Bytes& bytes) {
        const bool inGame = path.rfind("game/", 0) == 0;
        (inGame ? expectedGame : expected)[inGame ? path.substr(5) : path] = "file: " + text(bytes);
    };
    setExpected(c.header, AfterDelete.header);
    setExpected(c.data, AfterDelete.data);

    const ProgramRun run = runProgram(KESTRUM_PATH, Delete, dir.path, {.seconds = 10});
    EXPECT_EQ(afterBanner(run.output), openingLines("WL6", 5, 0, -1, "") + summaryLines("WL6", 3));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(snapshot(dir.path), expected);
    if (!c.directories.empty()) {
        EXPECT_EQ(snapshot(dir.file("game")), expectedGame);
    }
    EXPECT_EQ(readPair(dir.path, "WL6"), AfterDelete);
}

INSTANTIATE_TEST_SUITE_P(Names, LinkedPair, testing::ValuesIn(linkedPairCases),
                         [](const testing::TestParamInfo<LinkedPairCase>& info) { return info.param.name; });

// Two names of one file: every rewrite would take the exclusive lock on the file whose
// turnstile it already holds, and wait for itself. It is refused at once, the file and
// the names untouched; a listing and an extraction read the file as a pair, as they
// always did, and only leftovers that would have to be settled refuse them too. The
// run is in game/, the file in store/.
struct OneFileCase {
    std::string name;
    std::vector<Entry> links;                                    // in the run's directory
    std::vector<std::pair<std::string, std::string>> hardLinks;  // name, the file it is
};

void PrintTo(const OneFileCase& c, std::ostream* out) { *out << c.name; }

const OneFileCase oneFileCases[] = {
    {"BothNamesLinkToIt", {link("audiohed.WL6", "../store/BOTH.WL6"), link("audiot.WL6", "../store/BOTH.WL6")}, {}},
    {"HardLinksOfIt", {}, {{"audiohed.WL6", "store/BOTH.WL6"}, {"audiot.WL6", "store/BOTH.WL6"}}},
    {"AChainOfLinks", {link("audiohed.WL6", "audiot.WL6"), link("audiot.WL6", "../store/chain.WL6")}, {}},
    {"ALinkToAHardLink", {link("audiot.WL6", "audiohed.WL6")}, {{"audiohed.WL6", "store/BOTH.WL6"}}},
};

std::string oneFile(const std::string& what) {
    return "FileIO: Cannot " + what + " audiohed.WL6 and audiot.WL6: the two names are one file\n";
}

class OneFilePair : public testing::TestWithParam<OneFileCase> {
protected:
    testsupport::TempDir dir;
    std::string game = dir.file("game");
    std::map<std::string, std::string> before;

    void SetUp() override {
        fs::create_directory(game);
        fs::create_directory(dir.file("store"));
        // Three entries, the last two beyond the data: a file read as a pair.
        testsupport::writeFile(dir.file("store/BOTH.WL6"), headerText({0, 4, 40}));
        fs::create_symlink("BOTH.WL6", dir.file("store/chain.WL6"));
        testsupport::writeFile(dir.file("game/src.bin"), "new chunk");
        for (const Entry& entry : GetParam().links) ASSERT_NO_FATAL_FAILURE(makeEntry(game, entry));
        for (const auto& [name, target] : GetParam().hardLinks)
            ASSERT_EQ(::link(dir.file(target).c_str(), dir.file("game/" + name).c_str()), 0);
        before = everything();
    }
    std::map<std::string, std::string> everything() const {
        std::map<std::string, std::string> all;
        for (const char* sub : {"game", "store"}) {
            for (const auto& [name, what] : snapshot(dir.file(sub))) all[std::string(sub) + "/" + name] = what;
        }
        return all;
    }
    ProgramRun run(const std::vector<std::string>& args) const {
        return runProgram(KESTRUM_PATH, args, game, {.seconds = 10});
    }
};

TEST_P(OneFilePair, IsRefusedForARewriteAndReadForAListing) {
    const struct {
        std::vector<std::string> args;
        std::string opening;
    } rewrites[] = {
        {Delete, openingLines("WL6", 5, 0, -1, "")},
        {{"WL6", "-i", "src.bin", "1"}, openingLines("WL6", 3, 1, -1, "src.bin")},
        {{"WL6", "-r", "src.bin", "0"}, openingLines("WL6", 4, 0, -1, "src.bin")},
    };
    for (const auto& rewrite : rewrites) {
        SCOPED_TRACE(rewrite.args[1]);
        const ProgramRun refused = run(rewrite.args);
        EXPECT_FALSE(refused.timedOut);
        EXPECT_EQ(afterBanner(refused.output), rewrite.opening + oneFile("rewrite"));
        EXPECT_EQ(refused.status, 0);
        EXPECT_EQ(everything(), before);
    }
    const ProgramRun listing = run(Listing);
    EXPECT_EQ(afterBanner(listing.output), openingLines("WL6", 1, -1, -1, "") + summaryLines("WL6", 3));
    EXPECT_EQ(listing.status, 1);
    const ProgramRun extraction = run({"WL6", "-e", "0"});
    EXPECT_EQ(extraction.status, 1);
    EXPECT_EQ(testsupport::readFile(dir.file("game/aud_000.WL6")), bytesOf(headerText({0})));
    fs::remove(dir.file("game/aud_000.WL6"));
    EXPECT_EQ(everything(), before);
}

TEST_P(OneFilePair, LeftoversBesideItAreNotSettled) {
    testsupport::writeFile(dir.file("game/" + HeaderWork), headerText({0}));
    testsupport::writeFile(dir.file("game/" + DataWork), "new data");
    testsupport::writeFile(dir.file("game/" + Marker), "");
    before = everything();
    const ProgramRun listing = run(Listing);
    EXPECT_FALSE(listing.timedOut);
    EXPECT_EQ(afterBanner(listing.output),
              openingLines("WL6", 1, -1, -1, "") + oneFile("settle an interrupted rewrite of"));
    EXPECT_EQ(listing.status, 0);
    EXPECT_EQ(everything(), before);
}

INSTANTIATE_TEST_SUITE_P(Names, OneFilePair, testing::ValuesIn(oneFileCases),
                         [](const testing::TestParamInfo<OneFileCase>& info) { return info.param.name; });

// Two files alike to the byte are two files: the rewrite goes ahead.
TEST(TwoFilesAlike, AreNoOneFileAndAreRewritten) {
    testsupport::TempDir dir;
    const Pair alike{bytesOf(headerText({0, 4, 8})), bytesOf(headerText({0, 4, 8}))};
    writePair(dir.path, "WL6", alike);
    const ProgramRun run = runProgram(KESTRUM_PATH, Delete, dir.path, {.seconds = 10});
    EXPECT_EQ(afterBanner(run.output), openingLines("WL6", 5, 0, -1, "") + summaryLines("WL6", 3));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(readPair(dir.path, "WL6"), *applied(alike, {Update::Delete, 0, "", {}}));
}

}  // namespace

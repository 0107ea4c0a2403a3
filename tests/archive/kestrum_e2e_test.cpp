// SPDX-License-Identifier: MIT
// Runs the built kestrum in a fresh directory on small pairs made here, and checks what
// it prints, its exit status and every file it leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "archive_fixtures.h"
#include "program_runner.h"
#include "test_support.h"

namespace {

using namespace archivetest;
namespace fs = std::filesystem;

// 2147483648, one more than int32_t can hold. The cases use this size and the one a byte below it
// to test both sides of the limit for the data file.
constexpr int64_t TwoGiB = int64_t{1} << 31;

// Everything a directory holds. Files past LargeFile are the sparse ones a test made;
// they are compared by size.
struct Tree {
    // Keyed by path relative to the root, with the whole contents as the value, so one changed
    // byte makes a comparison fail.
    std::map<std::string, Bytes> files;
    // Holds sizes alone. A change inside such a file that keeps its length is not noticed.
    std::map<std::string, int64_t> sparseFiles;
    std::set<std::string> directories;
    // The target is the text stored in the link, not the file it leads to, so a link to nothing
    // can be described and compared too.
    std::map<std::string, std::string> links;
};

// One MiB. readTree sorts files by this limit, so an expected tree must list anything larger under
// sparseFiles, while a file of exactly this size still belongs in files.
constexpr uintmax_t LargeFile = uintmax_t{1} << 20;

// The left tree is taken by value, so the shared trees such as Three are not altered by adding to
// them. Where both sides hold the same name in the same map, the right side wins.
Tree operator+(Tree tree, const Tree& more) {
    for (const auto& [name, bytes] : more.files) tree.files[name] = bytes;
    for (const auto& [name, size] : more.sparseFiles) tree.sparseFiles[name] = size;
    tree.directories.insert(more.directories.begin(), more.directories.end());
    for (const auto& [name, target] : more.links) tree.links[name] = target;
    return tree;
}

// This and the next three builders make a tree of one entry. Their braces follow the order of
// Tree's members, so reordering the members means changing all four.
Tree file(const std::string& name, const Bytes& bytes) { return Tree{{{name, bytes}}, {}, {}, {}}; }
Tree sparseFile(const std::string& name, int64_t size) { return Tree{{}, {{name, size}}, {}, {}}; }
Tree directory(const std::string& name) { return Tree{{}, {}, {name}, {}}; }
Tree link(const std::string& name, const std::string& target) { return Tree{{}, {}, {}, {{name, target}}}; }

// Entries and data are given separately, so a case can describe a header that does not fit its
// data, such as an entry of 50 over 40 bytes. pairOf is the form for pairs that do fit.
Tree pair(const std::vector<int32_t>& entries, const Bytes& data, const std::string& ext = "WL6") {
    return file("audiohed." + ext, headerOf(entries)) + file("audiot." + ext, data);
}

// The pair that holds these chunks back to back, as every rewrite leaves it.
Tree pairOf(const std::vector<Bytes>& chunks, const std::string& ext = "WL6") {
    // Chunks of 10, 15 and 15 bytes give the entries 0, 10 and 25 and 40 bytes of data. An empty
    // chunk gets the same entry as the chunk that follows it.
    return pair(entriesOf(chunks), concat(chunks), ext);
}

// Builds the starting state on disk. The order matters: directories come first because files may
// lie inside them, and links come last so that no file is written through one.
void makeTree(const std::string& root, const Tree& tree) {
    for (const std::string& name : tree.directories) fs::create_directories(root + "/" + name);
    for (const auto& [name, bytes] : tree.files) testsupport::writeFile(root + "/" + name, bytes);
    for (const auto& [name, size] : tree.sparseFiles) makeSparseFile(root + "/" + name, size);
    // The target is stored as given and need not exist. A relative target is resolved from the
    // directory the link is in, so "audiot.WL6" means the file beside it.
    for (const auto& [name, target] : tree.links) fs::create_symlink(target, root + "/" + name);
}

// Takes stock of everything under the root, including names that no case expects, so a forgotten
// work file shows up as a difference.
Tree readTree(const std::string& root) {
    Tree tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        // Works on the path's text alone. A link therefore keeps its own name instead of being
        // replaced by the file it leads to.
        std::string name = entry.path().lexically_relative(root).string();
        // Must be asked first, because is_directory and file_size follow links. A link to a file
        // would be recorded as that file, and file_size would throw on a link to nothing.
        if (entry.is_symlink()) {
            tree.links[name] = fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            tree.directories.insert(name);
        } else if (entry.file_size() > LargeFile) {
            // Recording the size spares the test from reading a file of 2 GiB into memory.
            tree.sparseFiles[name] = static_cast<int64_t>(entry.file_size());
        } else {
            tree.files[name] = testsupport::readFile(entry.path().string());
        }
    }
    return tree;
}

// The build gives this test and kestrum the same date.
std::string banner() {
    // Expected in front of the output of each run that is checked here, except the one with
    // --version alone. It ends with an empty line, and the comparison is exact down to the line
    // breaks.
    return std::string("Vantrel v2.0 for Wolf3D build from ") + BRENNOCK_BUILD_DATE + "\n" +
           "Written by Tamsk for the Brennock project\n" + std::string(57, '-') + "\n" +
           "Brennock Home Page:  https://brennock.example/\n" + "Tamsk's e-mail:   tamsk@brennock.example\n\n";
}

// Compared character for character, spelling included, so any change of wording must be made in
// the program and here together.
const std::string Usage =
    "Usage:\n"
    "kestrum.exe <ext> [param]\n\n"
    "<ext>: data files' extension (audiohed.EXT). WL6 for example\n"
    "param: parameters can be one of the following:\n"
    "       -e [{n | first last}]\n"
    "       -i <filename> [n]\n"
    "       -r <filename> [n]\n"
    "       -d n\n"
    "       if ommited info about <ext> files is displayed\n"
    "   -e: extracts chunk n or chunks form first till last\n"
    "       default is all chunks in data files\n"
    "       you will get files aud_xxx.ext, where xxx is a chunk number\n"
    "   -i: inserts chunk form <filename> before chunk [n](default is last chunk)\n"
    "       it do NOT overwrites chunks\n"
    "   -r: inserts chunk from <filename> replacing chunk [n](default last chunk)\n"
    "       it DO overwrites chunk\n"
    "   -d: delete chunk n\n";

// Printed before the arguments are judged, so it also precedes argument errors. Runs that end in
// the usage text do not print it.
const std::string Checking = "Checking Command Line Arguments...\n";

// The numbers are part of the expected output: the debug line prints the action as a number, so a
// delete must show action=5. Renumbering these breaks the comparisons.
enum Action { Info = 1, Extract = 2, Insert = 3, Replace = 4, Delete = 5 };

// What the program should have understood from its arguments. Cases fill in the leading members
// and leave the rest to the defaults: {Extract, 1} means n1=1, n2=-1, no file and the extension
// WL6.
struct Parsed {
    Action action;
    // -1 is also what the debug line shows for a number left out, so typing -1 and typing nothing
    // look the same in the output.
    int n1 = -1;
    int n2 = -1;
    std::string file = "";
    std::string ext = "WL6";
};

// The debug line and the opening line, up to where the pair is opened.
std::string opening(const Parsed& p) {
    // For {Delete, 1} this gives "DEBUG: ext=WL6, action=5, n1=1, n2=-1, file=", then an empty
    // line, then "Opening data files...". Whatever follows depends on whether the pair opens.
    return "DEBUG: ext=" + p.ext + ", action=" + std::to_string(p.action) + ", n1=" + std::to_string(p.n1) +
           ", n2=" + std::to_string(p.n2) + ", file=" + p.file + "\n\nOpening data files...\n";
}

// Printed once the pair is open. For an info run it is the last of the output.
std::string summary(int chunks, const std::string& ext = "WL6") {
    return "FileIO: Audio Files:\n-> head: audiohed." + ext + "\n-> main: audiot." + ext +
           "\n-> Total Chunks: " + std::to_string(chunks) + "\n";
}

// Output of a run that opened a pair of that many chunks, before the action's own lines.
std::string opened(const Parsed& p, int chunks = 3) { return Checking + opening(p) + summary(chunks, p.ext); }

// The counterpart of opened for a pair that is refused: the message stands where the summary would
// be, and no line from the action may follow.
std::string notOpened(const Parsed& p, const std::string& message) { return Checking + opening(p) + message; }

// Takes the highest valid index, not the count: three chunks and index -2 give "[0, 2]: -2".
std::string outOfBounds(int last, int index) {
    return "FileIO: AUD chunk index out of bounds [0, " + std::to_string(last) + "]: " + std::to_string(index) + "\n";
}

// Also the one message expected when both files are missing. It is fixed to WL6, so cases with
// another extension spell out their own.
const std::string DataNotFound = "FileIO: Audio file not found: audiot.WL6\n";
const std::string HeaderError = "FileIO: Error opening header file: audiohed.WL6\n";

// One whole run: the directory before it, the arguments, and what must be printed, returned and
// left behind. Most failing cases use the same tree for before and after, which states that
// nothing was touched.
struct RunCase {
    std::string name;
    // The arguments after the program's name, one string each. Empty strings and strings with
    // spaces are passed as they are, with no shell quoting in the tables.
    std::vector<std::string> args;
    Tree before;
    std::string printed;  // everything after the banner
    // 1 is expected once the pair has been opened, even if the action then reports an error. 0 is
    // expected for the usage text, for argument errors and for a pair that is refused.
    int status;
    Tree after;
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

// Carries no state of its own. The tables below all feed this one fixture, each under its own
// suite name.
class KestrumRun : public testing::TestWithParam<RunCase> {};

// Sets up the tree, runs the program once and compares everything. The checks are EXPECT rather
// than ASSERT, so a run with wrong output still shows what it did to the files.
TEST_P(KestrumRun, OutputStatusAndFiles) {
    const RunCase& c = GetParam();
    testsupport::TempDir dir;
    makeTree(dir.path, c.before);
    // The temporary directory is the working directory of the run. That matters because the
    // program is given an extension, not a path, and the names it builds from it are relative.
    testsupport::ProgramRun run = testsupport::runProgram(KESTRUM_PATH, c.args, dir.path);
    EXPECT_EQ(run.output, banner() + c.printed);
    EXPECT_EQ(run.status, c.status);
    Tree after = readTree(dir.path);
    // The members are compared one by one, so a failure says at once whether contents, sizes,
    // directories or links differ.
    EXPECT_EQ(after.files, c.after.files);
    EXPECT_EQ(after.sparseFiles, c.after.sparseFiles);
    EXPECT_EQ(after.directories, c.after.directories);
    EXPECT_EQ(after.links, c.after.links);
}

// GoogleTest builds the test's name from this, so case names must be unique within their table and
// free of spaces and punctuation.
std::string caseName(const testing::TestParamInfo<RunCase>& info) { return info.param.name; }

// The three-chunk pair most cases start from, and the file they insert.
const Bytes A = patternBytes(10, 1);
// As long as C but with other bytes. Deleting chunk 1 or chunk 2 from Three leaves the same header
// entries, 0 and 10, so the contents are what shows that the right one went.
const Bytes B = patternBytes(15, 2);
const Bytes C = patternBytes(15, 3);
// Seven bytes, a length none of the three chunks has, so entries written with the wrong length do
// not match by chance.
const Bytes Song = patternBytes(7, 9);
// Stands for contents that were there before the run. Its 30 bytes are more than the chunk that
// gets written over it, so a file that is not cut to its new length shows the rest of the old one.
const Bytes Old = patternBytes(30, 99);
// Objects at this level are initialized in the order they are written, so this must stay below A,
// B and C.
const Tree Three = pairOf({A, B, C});
const Tree SongFile = file("song.bin", Song);

// A pair long enough for ranges that start in the middle. No two chunks have the same length, so a
// chunk in the wrong file is noticed by size as well.
std::vector<Bytes> tenChunks() {
    std::vector<Bytes> chunks;
    // The lengths run from 3 to 12 bytes, so none is empty and none triggers the message for
    // zero-sized chunks. Chunk 7, for example, has 10 bytes.
    for (uint8_t i = 0; i < 10; ++i) chunks.push_back(patternBytes(i + 3u, static_cast<uint8_t>(20 + i)));
    return chunks;
}

// The file an extraction must leave for one chunk: number 7 gives aud_007.WL6.
Tree chunkFile(int number, const Bytes& bytes, const std::string& ext = "WL6") {
    char name[32];
    // The width of three is a minimum, so 1000 gives aud_1000 with no digit lost. The extension is
    // added outside the buffer and may be of any length.
    std::snprintf(name, sizeof name, "aud_%03d.", number);
    return file(name + ext, bytes);
}

// One case or more for each form of the command line. An unknown parameter prints its error and
// the run goes on as info, ending in 1 like any run that opened the pair. Inserting without a
// number goes before the last chunk, so A, B, C becomes A, B, Song, C, while replacing without one
// overwrites the last.
std::vector<RunCase> commandFormCases() {
    // The song lies in the directory even for cases that do not name it, so a run that touched it
    // would be caught.
    Tree start = Three + SongFile;
    // An extraction adds files and leaves the pair itself as it was, hence start plus one file for
    // each chunk.
    Tree extracted = start + chunkFile(0, A) + chunkFile(1, B) + chunkFile(2, C);
    return {
        {"NoArgumentsPrintsTheUsage", {}, start, Usage, 0, start},
        {"HelpAlonePrintsTheUsage", {"--help"}, start, Usage, 0, start},
        // With a parameter, --help and --version are extensions as any other word.
        {"HelpWithAParameterNamesAPair",
         {"--help", "-e"},
         start,
         Checking + opening({Extract, -1, -1, "", "--help"}) + "FileIO: Audio file not found: audiot.--help\n",
         0,
         start},
        {"VersionWithAParameterNamesAPair",
         {"--version", "-d", "1"},
         start,
         Checking + opening({Delete, 1, -1, "", "--version"}) + "FileIO: Audio file not found: audiot.--version\n",
         0,
         start},
        {"ExtensionAloneShowsTheSummary", {"WL6"}, start, opened({Info}), 1, start},
        {"UnknownParameterRunsAsInfo",
         {"WL6", "x"},
         start,
         Checking + "Error: unknown parameter x\n" + opening({Info}) + summary(3),
         1,
         start},
        {"UnknownParameterIgnoresTheRest",
         {"WL6", "x", "abc"},
         start,
         Checking + "Error: unknown parameter x\n" + opening({Info}) + summary(3),
         1,
         start},
        {"UpperCaseLetterIsUnknown",
         {"WL6", "-E"},
         start,
         Checking + "Error: unknown parameter -E\n" + opening({Info}) + summary(3),
         1,
         start},
        {"LoneDashIsUnknown",
         {"WL6", "-"},
         start,
         Checking + "Error: unknown parameter -\n" + opening({Info}) + summary(3),
         1,
         start},
        {"EmptyParameterIsUnknown",
         {"WL6", ""},
         start,
         Checking + "Error: unknown parameter \n" + opening({Info}) + summary(3),
         1,
         start},
        {"ExtractEveryChunk", {"WL6", "-e"}, start, opened({Extract}), 1, extracted},
        {"OnlyTheSecondCharacterCounts", {"WL6", "-extract"}, start, opened({Extract}), 1, extracted},
        {"ExtractOneChunk", {"WL6", "-e", "1"}, start, opened({Extract, 1}), 1, start + chunkFile(1, B)},
        {"ExtractRangeIgnoresExtraArguments",
         {"WL6", "-e", "0", "1", "extra"},
         start,
         opened({Extract, 0, 1}),
         1,
         start + chunkFile(0, A) + chunkFile(1, B)},
        {"ExtensionIsUsedAsTyped",
         {"wl6", "-e", "0"},
         pairOf({A, B, C}, "wl6"),
         opened({Extract, 0, -1, "", "wl6"}),
         1,
         pairOf({A, B, C}, "wl6") + chunkFile(0, A, "wl6")},
        {"InsertBeforeTheLastByDefault",
         {"WL6", "-i", "song.bin"},
         start,
         opened({Insert, -1, -1, "song.bin"}),
         1,
         pairOf({A, B, Song, C}) + SongFile},
        {"InsertBeforeChunk0",
         {"WL6", "-i", "song.bin", "0"},
         start,
         opened({Insert, 0, -1, "song.bin"}),
         1,
         pairOf({Song, A, B, C}) + SongFile},
        {"InsertBeforeChunk1",
         {"WL6", "-i", "song.bin", "1"},
         start,
         opened({Insert, 1, -1, "song.bin"}),
         1,
         pairOf({A, Song, B, C}) + SongFile},
        {"ReplaceTheLastByDefault",
         {"WL6", "-r", "song.bin"},
         start,
         opened({Replace, -1, -1, "song.bin"}),
         1,
         pairOf({A, B, Song}) + SongFile},
        {"ReplaceChunk1",
         {"WL6", "-r", "song.bin", "1"},
         start,
         opened({Replace, 1, -1, "song.bin"}),
         1,
         pairOf({A, Song, C}) + SongFile},
        {"DeleteChunk1", {"WL6", "-d", "1"}, start, opened({Delete, 1}), 1, pairOf({A, C}) + SongFile},
        {"DeleteIgnoresExtraArguments",
         {"WL6", "-d", "0", "junk"},
         start,
         opened({Delete, 0}),
         1,
         pairOf({B, C}) + SongFile},
    };
}
INSTANTIATE_TEST_SUITE_P(CommandForms, KestrumRun, testing::ValuesIn(commandFormCases()), caseName);

// For arguments refused before the pair is opened: the error comes straight after the checking
// line, with no debug line, and the files stay as they were.
RunCase argumentError(const std::string& name, const std::vector<std::string>& args, const std::string& message) {
    Tree start = Three + SongFile;
    return {name, args, start, Checking + message, 0, start};
}

// The text is expected back exactly as typed, so "3 " keeps its trailing space and an empty
// argument leaves nothing after the colon.
RunCase invalidNumber(const std::string& name, const std::vector<std::string>& args, const std::string& typed) {
    return argumentError(name, args, "Error: invalid chunk number: " + typed + "\n");
}

// With two bad numbers the first one is reported. The last case runs in an empty directory and
// still expects the number's error rather than a missing file, which shows that numbers are judged
// before anything is opened.
std::vector<RunCase> argumentErrorCases() {
    return {
        argumentError("DeleteWithoutNumber", {"WL6", "-d"}, "Error: chunk number to delete required\n"),
        argumentError("InsertWithoutFile", {"WL6", "-i"}, "Error: <filename> to insert required\n"),
        argumentError("ReplaceWithoutFile", {"WL6", "-r"}, "Error: <filename> to replace required\n"),
        invalidNumber("DeleteLetters", {"WL6", "-d", "abc"}, "abc"),
        invalidNumber("DeleteTrailingLetter", {"WL6", "-d", "3x"}, "3x"),
        invalidNumber("DeleteEmptyText", {"WL6", "-d", ""}, ""),
        invalidNumber("DeleteBeyondInt32", {"WL6", "-d", "99999999999"}, "99999999999"),
        invalidNumber("DeleteOneAboveInt32", {"WL6", "-d", "2147483648"}, "2147483648"),
        invalidNumber("DeleteSignOnly", {"WL6", "-d", "-"}, "-"),
        invalidNumber("DeleteTwoSigns", {"WL6", "-d", "+-3"}, "+-3"),
        invalidNumber("DeleteTrailingSpace", {"WL6", "-d", "3 "}, "3 "),
        invalidNumber("DeleteSpaceAfterSign", {"WL6", "-d", "- 3"}, "- 3"),
        invalidNumber("DeleteFraction", {"WL6", "-d", "1.5"}, "1.5"),
        invalidNumber("ExtractBadFirst", {"WL6", "-e", "x", "1"}, "x"),
        invalidNumber("ExtractBadLast", {"WL6", "-e", "1", "y"}, "y"),
        invalidNumber("ExtractTwoBadReportsTheFirst", {"WL6", "-e", "x", "y"}, "x"),
        invalidNumber("InsertBadNumber", {"WL6", "-i", "song.bin", "2x"}, "2x"),
        invalidNumber("ReplaceBadNumber", {"WL6", "-r", "song.bin", "0x1"}, "0x1"),
        {"BadNumberOpensNothing",
         {"WL6", "-d", "abc"},
         Tree{},
         Checking + "Error: invalid chunk number: abc\n",
         0,
         Tree{}},
    };
}
INSTANTIATE_TEST_SUITE_P(ArgumentErrors, KestrumRun, testing::ValuesIn(argumentErrorCases()), caseName);

// Unusual spellings that count as numbers, followed through to their effect. In a range, -1 as the
// first number means not given, so "-1 1" extracts chunks 0 and 1. A delete has no default, so -1
// is refused there, after the pair was opened and therefore with status 1.
std::vector<RunCase> acceptedNumberCases() {
    Tree start = Three + SongFile;
    return {
        {"DeletePlusSign", {"WL6", "-d", "+2"}, start, opened({Delete, 2}), 1, pairOf({A, B}) + SongFile},
        {"DeleteLeadingSpace", {"WL6", "-d", " 1"}, start, opened({Delete, 1}), 1, pairOf({A, C}) + SongFile},
        {"DeleteLeadingTab", {"WL6", "-d", "\t0"}, start, opened({Delete, 0}), 1, pairOf({B, C}) + SongFile},
        {"ExtractSignAndZeros",
         {"WL6", "-e", "+0", "0001"},
         start,
         opened({Extract, 0, 1}),
         1,
         start + chunkFile(0, A) + chunkFile(1, B)},
        {"ExtractMinusOneMeansNotGiven",
         {"WL6", "-e", "-1", "1"},
         start,
         opened({Extract, -1, 1}),
         1,
         start + chunkFile(0, A) + chunkFile(1, B)},
        {"DeleteMinusOneIsNoChunk",
         {"WL6", "-d", "-1"},
         start,
         opened({Delete, -1}) + "Error: Invalid chunk number: -1\n",
         1,
         start},
        {"DeleteLowestNumber",
         {"WL6", "-d", "-2147483648"},
         start,
         opened({Delete, INT32_MIN}) + "Error: Invalid chunk number: -2147483648\n",
         1,
         start},
        {"DeleteHighestNumber",
         {"WL6", "-d", "2147483647"},
         start,
         opened({Delete, INT32_MAX}) + "Error: Invalid chunk number: 2147483647\n",
         1,
         start},
    };
}
INSTANTIATE_TEST_SUITE_P(AcceptedNumbers, KestrumRun, testing::ValuesIn(acceptedNumberCases()), caseName);

// An info run on a pair that must not open: the message replaces the summary, the status is 0 and
// the tree is the same afterwards.
RunCase refusedPair(const std::string& name, const Tree& before, const std::string& message) {
    return {name, {"WL6"}, before, notOpened({Info}, message), 0, before};
}

// What it takes to open a pair. A header entry has four bytes and an incomplete one at the end is
// ignored: 7 bytes make one chunk and 9 make two. The other cases deal with missing files, sizes
// around 2 GiB and long extensions.
std::vector<RunCase> openingCases() {
    // 2 + 248 is 250 characters, the longest extension allowed. The slash is needed because
    // "audiohed." plus 250 characters in one name would be 259, past the 255 a file name may have.
    // Split this way, the last part has 248.
    const std::string ext250 = "d/" + std::string(248, 'x');
    // One character past the limit. No files can or need be made for it, since the extension is
    // refused before the pair is looked for.
    const std::string ext251 = std::string(251, 'x');
    // The slash turns "audiohed.d" and "audiot.d" into directories that must exist before the pair
    // can be written into them.
    Tree longPair = directory("audiohed.d") + directory("audiot.d") + pairOf({A, B, C}, ext250);
    std::vector<RunCase> cases = {
        refusedPair("BothFilesMissingNamesOnlyTheData", Tree{}, DataNotFound),
        refusedPair("DataMissing", file("audiohed.WL6", headerOf({0})), DataNotFound),
        refusedPair("HeaderMissing", file("audiot.WL6", A), HeaderError),
        refusedPair("HeaderOf2GiB", sparseFile("audiohed.WL6", TwoGiB) + file("audiot.WL6", A), HeaderError),
        refusedPair("DataOf2GiB", file("audiohed.WL6", headerOf({0})) + sparseFile("audiot.WL6", TwoGiB),
                    "FileIO: Audio file too large: audiot.WL6\n"),
        {"DataJustUnder2GiB",
         {"WL6"},
         file("audiohed.WL6", headerOf({0})) + sparseFile("audiot.WL6", TwoGiB - 1),
         opened({Info}, 1),
         1,
         file("audiohed.WL6", headerOf({0})) + sparseFile("audiot.WL6", TwoGiB - 1)},
        {"HeaderOf7BytesHasOneChunk",
         {"WL6"},
         file("audiohed.WL6", Bytes{0, 0, 0, 0, 9, 9, 9}) + file("audiot.WL6", A),
         opened({Info}, 1),
         1,
         file("audiohed.WL6", Bytes{0, 0, 0, 0, 9, 9, 9}) + file("audiot.WL6", A)},
        {"HeaderOf9BytesHasTwoChunks",
         {"WL6"},
         file("audiohed.WL6", concat({headerOf({0, 4}), Bytes{1}})) + file("audiot.WL6", A),
         opened({Info}, 2),
         1,
         file("audiohed.WL6", concat({headerOf({0, 4}), Bytes{1}})) + file("audiot.WL6", A)},
        {"MissingPairStopsTheAction", {"WL6", "-d", "0"}, Tree{}, notOpened({Delete, 0}, DataNotFound), 0, Tree{}},
        {"ExtensionOf251CharactersIsRefused",
         {ext251},
         Tree{},
         notOpened({Info, -1, -1, "", ext251}, "FileIO: Extension too long (at most 250 characters)\n"),
         0,
         Tree{}},
        {"ExtensionOf250CharactersIsUsed", {ext250}, longPair, opened({Info, -1, -1, "", ext250}), 1, longPair},
        // The temporaries' names are longer than the pair's path buffers.
        {"ExtensionOf250CharactersInARewrite",
         {ext250, "-d", "1"},
         longPair,
         opened({Delete, 1, -1, "", ext250}),
         1,
         directory("audiohed.d") + directory("audiot.d") + pairOf({A, C}, ext250)},
    };
    // Past 241 characters the work files' names would pass the 255 a file name may have.
    for (size_t size : {241, 242, 246}) {
        // The longest work file name here is ".audiohed." + extension + ".new", which adds 14
        // characters: 241 gives exactly 255 and 242 gives 256. At 246 the header's own name,
        // "audiohed." plus the extension, reaches 255, so a longer one could not be created for
        // the test.
        const std::string ext(size, 'y');
        const Tree before = pairOf({A, B, C}, ext);
        const std::string name = "ExtensionOf" + std::to_string(size) + "Characters";
        // Listing makes no work files, so it must succeed at all three lengths, including those
        // where a rewrite is refused.
        cases.push_back({name + "IsListed", {ext}, before, opened({Info, -1, -1, "", ext}), 1, before});
        if (size <= 241) {
            cases.push_back({name + "IsRewritten",
                             {ext, "-d", "1"},
                             before,
                             opened({Delete, 1, -1, "", ext}),
                             1,
                             pairOf({A, C}, ext)});
        } else {
            // The refusal comes in place of the summary and with status 0, so a rewrite that
            // cannot succeed stops before it has changed anything.
            cases.push_back({name + "IsRefusedForARewrite",
                             {ext, "-d", "1"},
                             before,
                             notOpened({Delete, 1, -1, "", ext},
                                       "FileIO: Extension too long for a rewrite (at most 241 characters)\n"),
                             0,
                             before});
        }
    }
    // The rewrite follows the link to that file, and its work files would need longer names.
    const std::string longTarget(255, 'z');
    // The extension is short here, so the length check on it lets the run through. The trouble is
    // the target's name, which already has 255 characters and leaves no room for anything added to
    // it.
    const Tree linkedToALongName = file("audiohed.WL6", headerOf({0, 1, 2})) + file(longTarget, concat({A, B, C})) +
                                   link("audiot.WL6", longTarget);
    // The pair opens, so the summary is printed and the status is 1. The message names audiot.WL6,
    // the name the user knows, and not the link's target. Both the link and its target must
    // survive.
    cases.push_back({"DataLinkedToAFileWithA255CharacterName",
                     {"WL6", "-d", "1"},
                     linkedToALongName,
                     opened({Delete, 1}) + "Error: cannot write audiot.WL6\n",
                     1,
                     linkedToALongName});
    // Sizes 0 to 3 hold no complete four-byte entry. Such a header counts as an error, not as a
    // pair with no chunks.
    for (size_t size = 0; size < 4; ++size) {
        cases.push_back(refusedPair("HeaderOf" + std::to_string(size) + "Bytes",
                                    file("audiohed.WL6", Bytes(size, 0)) + file("audiot.WL6", A), HeaderError));
    }
    return cases;
}
INSTANTIATE_TEST_SUITE_P(OpeningThePair, KestrumRun, testing::ValuesIn(openingCases()), caseName);

// A chunk that fails is reported and the run goes on with the next one. An output name that is a
// link to a regular file, or to nothing, is an error and the link stays. A link to /dev/null is
// written through, and one to /dev/full is gone after the failed write.
std::vector<RunCase> extractionCases() {
    std::vector<Bytes> ten = tenChunks();
    Tree tenPair = pairOf(ten);
    Tree tenFrom2;
    // Chunks 2 to 9, the eight files expected when the range 2 to 100 is clipped to ten chunks.
    for (int i = 2; i < 10; ++i) tenFrom2 = tenFrom2 + chunkFile(i, ten[static_cast<size_t>(i)]);
    // The third entry, 25, is also the length of the data, so the last chunk is empty. The older
    // aud_002.WL6 must keep its 30 bytes: an empty chunk is reported and does not overwrite or
    // remove it.
    Tree emptyLast = pair({0, 10, 25}, concat({A, B})) + chunkFile(2, Old);
    const Bytes forty = patternBytes(40, 7);
    // Over 40 bytes, chunk 0 is 0 to 30, chunk 1 would end at 50 and chunk 2 would start there, so
    // both are errors. Chunk 3 is the last and runs from 10 to the end of the data. The older file
    // of chunk 1 must outlive the failure.
    Tree pastEnd = pair({0, 30, 50, 10}, forty) + chunkFile(1, Old);
    std::vector<Bytes> bytes1001(1001, Bytes{42});
    // The two chunks the case extracts get bytes of their own. If they were 42 like the rest, a
    // wrong chunk in the file would go unnoticed.
    bytes1001[999] = Bytes{9};
    bytes1001[1000] = Bytes{10};
    std::string negatives;
    // Numbers below zero are tried one at a time from -3 up to -1, each giving the bounds message
    // and then the chunk error. The valid part of the range, 0 and 1, is still extracted
    // afterwards.
    for (int i = -3; i < 0; ++i) negatives += outOfBounds(2, i) + "Error with chunk " + std::to_string(i) + "\n";
    return {
        {"EmptyLastChunkIsReportedAndWritesNothing",
         {"WL6", "-e"},
         emptyLast,
         opened({Extract}) + "Chunk 2 iz zero-sized\n",
         1,
         emptyLast + chunkFile(0, A) + chunkFile(1, B)},
        {"OneNumberAtTheCountDoesNothing", {"WL6", "-e", "3"}, Three, opened({Extract, 3}), 1, Three},
        {"OneNumberBeyondTheCountDoesNothing", {"WL6", "-e", "5"}, Three, opened({Extract, 5}), 1, Three},
        {"RangeIsClippedToTheLastChunk",
         {"WL6", "-e", "2", "100"},
         tenPair,
         opened({Extract, 2, 100}, 10),
         1,
         tenPair + tenFrom2},
        {"NegativeNumbersFailOneByOne",
         {"WL6", "-e", "-3", "1"},
         Three,
         opened({Extract, -3, 1}) + negatives,
         1,
         Three + chunkFile(0, A) + chunkFile(1, B)},
        {"NegativeNumberAlone",
         {"WL6", "-e", "-2"},
         Three,
         opened({Extract, -2}) + outOfBounds(2, -2) + "Error with chunk -2\n",
         1,
         Three},
        {"DescendingRangeDoesNothing", {"WL6", "-e", "4", "2"}, tenPair, opened({Extract, 4, 2}, 10), 1, tenPair},
        {"ChunkFileReplacesAnOlderOne",
         {"WL6", "-e", "7"},
         tenPair + chunkFile(7, Old),
         opened({Extract, 7}, 10),
         1,
         tenPair + chunkFile(7, ten[7])},
        {"ChunksOutsideTheDataAreErrors",
         {"WL6", "-e"},
         pastEnd,
         opened({Extract}, 4) + "Error with chunk 1\nError with chunk 2\n",
         1,
         pastEnd + chunkFile(0, slice(forty, 0, 30)) + chunkFile(3, slice(forty, 10, 40))},
        {"OutputNameTakenByADirectory",
         {"WL6", "-e"},
         Three + directory("aud_001.WL6"),
         opened({Extract}) + "Error with chunk 1\n",
         1,
         Three + directory("aud_001.WL6") + chunkFile(0, A) + chunkFile(2, C)},
        {"OutputOnAFullDeviceIsRemoved",
         {"WL6", "-e"},
         Three + link("aud_001.WL6", "/dev/full"),
         opened({Extract}) + "Error with chunk 1\n",
         1,
         Three + chunkFile(0, A) + chunkFile(2, C)},
        // Opening it for the chunk would cut the data file short before its chunks were read.
        {"OutputNameLinkedToTheDataFileIsLeftAlone",
         {"WL6", "-e"},
         Three + link("aud_001.WL6", "audiot.WL6"),
         opened({Extract}) + "Error with chunk 1\n",
         1,
         Three + link("aud_001.WL6", "audiot.WL6") + chunkFile(0, A) + chunkFile(2, C)},
        {"OutputNameLinkedToTheHeaderIsLeftAlone",
         {"WL6", "-e", "2"},
         Three + link("aud_002.WL6", "audiohed.WL6"),
         opened({Extract, 2}) + "Error with chunk 2\n",
         1,
         Three + link("aud_002.WL6", "audiohed.WL6")},
        // A link to a regular file may lead to any file of the user's: never written through.
        {"OutputNameLinkedToAnotherFileIsLeftAlone",
         {"WL6", "-e", "1"},
         Three + file("notes.txt", Old) + link("aud_001.WL6", "notes.txt"),
         opened({Extract, 1}) + "Error with chunk 1\n",
         1,
         Three + file("notes.txt", Old) + link("aud_001.WL6", "notes.txt")},
        {"OutputNameLinkedToAnotherPairsDataIsLeftAlone",
         {"WL6", "-e", "1"},
         Three + pairOf({Old}, "WL1") + link("aud_001.WL6", "audiot.WL1"),
         opened({Extract, 1}) + "Error with chunk 1\n",
         1,
         Three + pairOf({Old}, "WL1") + link("aud_001.WL6", "audiot.WL1")},
        {"OutputNameLinkedToNothingMakesNothing",
         {"WL6", "-e", "1"},
         Three + directory("sub") + link("aud_001.WL6", "sub/made.txt"),
         opened({Extract, 1}) + "Error with chunk 1\n",
         1,
         Three + directory("sub") + link("aud_001.WL6", "sub/made.txt")},
        {"OutputNameLinkedToTheNullDeviceIsWrittenThrough",
         {"WL6", "-e", "1"},
         Three + link("aud_001.WL6", "/dev/null"),
         opened({Extract, 1}),
         1,
         Three + link("aud_001.WL6", "/dev/null")},
        {"NumbersAboveNineHundredNinetyNineKeepAllDigits",
         {"WL6", "-e", "999", "1000"},
         pairOf(bytes1001),
         opened({Extract, 999, 1000}, 1001),
         1,
         pairOf(bytes1001) + chunkFile(999, {9}) + chunkFile(1000, {10})},
    };
}
// The cases with /dev/full and /dev/null need a system that has these devices, such as Linux.
INSTANTIATE_TEST_SUITE_P(Extraction, KestrumRun, testing::ValuesIn(extractionCases()), caseName);

// A rewrite lays the chunks out anew from offset 0, so the expected pair is nearly always a
// pairOf, whatever gaps or overlaps the old one had. Insert and replace take the last chunk when
// the number is negative or too high, while delete refuses such a number. Failed runs must leave
// the tree unchanged.
std::vector<RunCase> rewritingCases() {
    Tree start = Three + SongFile;
    // An empty source is valid. Replacing chunk 1 by it keeps three chunks with the entries 0, 10
    // and 10.
    Tree emptySource = Three + file("empty.bin", {});
    // The last chunk is empty but still counts as the last, so the song goes in before it and the
    // new entries are 0, 10, 25 and 32.
    Tree emptyLast = pair({0, 10, 25}, concat({A, B})) + SongFile;
    // One entry and no data at all. The pair opens and lists one chunk, but insert, replace and
    // delete all end in an error. The source file is checked before that, as the case with a
    // missing source shows.
    Tree emptyData = pair({0}, {}) + SongFile;
    const Bytes d45 = patternBytes(45, 4);
    // The first entry is 5, so the first five bytes belong to no chunk. The chunks are 5 to 20, 20
    // to 30 and 30 to 45, and a rewrite drops the five bytes in front of them.
    Tree aboveZero = pair({5, 20, 30}, d45) + SongFile;
    const Bytes d40 = patternBytes(40, 6);
    // Chunk 1 would run from 10 to 50 and chunk 2 starts at 50, but there are 40 bytes. A rewrite
    // keeps both as empty chunks, so replacing chunk 0 leaves the entries 0, 7 and 7.
    Tree pastEnd = pair({0, 10, 50}, d40) + SongFile;
    const Bytes d100 = patternBytes(100, 8);
    // Chunk 0 is 0 to 60, chunk 1 starts at 60 and would end at 20, and chunk 2 is 20 to 100.
    // Without chunk 1 the new data has 60 + 80 = 140 bytes, so a size taken from the old 100 would
    // be too small.
    Tree decreasing = pair({0, 60, 20}, d100) + SongFile;
    // The chunks are 50 to 100, an empty one whose end lies before its start, and the whole 100
    // bytes. With the song in front, the new data has 7 + 50 + 0 + 100 = 157 bytes.
    Tree decreasingFromAbove = pair({50, 100, 0}, d100) + SongFile;
    // The journal of a rewrite that never got to its commit, and its new files.
    Tree stale = start + file(".audiot.WL6.open", {}) + file(".audiohed.WL6.new", Old) + file(".audiot.WL6.new", Old);
    // The source's reported size alone must be enough to refuse it. As a sparse file it needs
    // hardly any disk space.
    Tree bigSource = Three + sparseFile("big.bin", TwoGiB);
    return {
        {"InsertBeforeAnEmptyLastChunk",
         {"WL6", "-i", "song.bin"},
         emptyLast,
         opened({Insert, -1, -1, "song.bin"}),
         1,
         pairOf({A, B, Song, {}}) + SongFile},
        {"InsertWithTheCountTakesTheLast",
         {"WL6", "-i", "song.bin", "3"},
         start,
         opened({Insert, 3, -1, "song.bin"}),
         1,
         pairOf({A, B, Song, C}) + SongFile},
        {"InsertWithANegativeNumberTakesTheLast",
         {"WL6", "-i", "song.bin", "-5"},
         start,
         opened({Insert, -5, -1, "song.bin"}),
         1,
         pairOf({A, B, Song, C}) + SongFile},
        {"ReplaceWithTheCountTakesTheLast",
         {"WL6", "-r", "song.bin", "3"},
         start,
         opened({Replace, 3, -1, "song.bin"}),
         1,
         pairOf({A, B, Song}) + SongFile},
        {"ReplaceWithANegativeNumberTakesTheLast",
         {"WL6", "-r", "song.bin", "-2"},
         start,
         opened({Replace, -2, -1, "song.bin"}),
         1,
         pairOf({A, B, Song}) + SongFile},
        {"ReplaceByAnEmptySource",
         {"WL6", "-r", "empty.bin", "1"},
         emptySource,
         opened({Replace, 1, -1, "empty.bin"}),
         1,
         pairOf({A, {}, C}) + file("empty.bin", {})},
        {"InsertAnEmptySource",
         {"WL6", "-i", "empty.bin", "0"},
         emptySource,
         opened({Insert, 0, -1, "empty.bin"}),
         1,
         pairOf({{}, A, B, C}) + file("empty.bin", {})},
        {"DeleteTheOnlyChunk", {"WL6", "-d", "0"}, pairOf({A}), opened({Delete, 0}, 1), 1, pair({}, {})},
        {"DeleteWithTheCountIsRefused",
         {"WL6", "-d", "3"},
         start,
         opened({Delete, 3}) + "Error: Invalid chunk number: 3\n",
         1,
         start},
        {"InsertIntoAnEmptyDataFile",
         {"WL6", "-i", "song.bin"},
         emptyData,
         opened({Insert, -1, -1, "song.bin"}, 1) + "Error: Fatal error!\n",
         1,
         emptyData},
        {"ReplaceInAnEmptyDataFile",
         {"WL6", "-r", "song.bin", "0"},
         emptyData,
         opened({Replace, 0, -1, "song.bin"}, 1) + "Error: Fatal error!\n",
         1,
         emptyData},
        {"DeleteFromAnEmptyDataFile",
         {"WL6", "-d", "0"},
         emptyData,
         opened({Delete, 0}, 1) + "Error: Fatal error!\n",
         1,
         emptyData},
        {"MissingSourceForInsert",
         {"WL6", "-i", "nosuch.bin"},
         start,
         opened({Insert, -1, -1, "nosuch.bin"}) + "Error: cann't open file nosuch.bin\n",
         1,
         start},
        {"MissingSourceForReplace",
         {"WL6", "-r", "nosuch.bin", "1"},
         start,
         opened({Replace, 1, -1, "nosuch.bin"}) + "Error: cann't open file nosuch.bin\n",
         1,
         start},
        {"SourceIsCheckedBeforeTheData",
         {"WL6", "-i", "nosuch.bin"},
         emptyData,
         opened({Insert, -1, -1, "nosuch.bin"}, 1) + "Error: cann't open file nosuch.bin\n",
         1,
         emptyData},
        {"SourceOf2GiBIsTooLarge",
         {"WL6", "-i", "big.bin"},
         bigSource,
         opened({Insert, -1, -1, "big.bin"}) + "Error: Result too large\n",
         1,
         bigSource},
        {"InsertDropsBytesBeforeTheFirstEntry",
         {"WL6", "-i", "song.bin", "1"},
         aboveZero,
         opened({Insert, 1, -1, "song.bin"}),
         1,
         pairOf({slice(d45, 5, 20), Song, slice(d45, 20, 30), slice(d45, 30, 45)}) + SongFile},
        {"ReplaceDropsBytesBeforeTheFirstEntry",
         {"WL6", "-r", "song.bin", "0"},
         aboveZero,
         opened({Replace, 0, -1, "song.bin"}),
         1,
         pairOf({Song, slice(d45, 20, 30), slice(d45, 30, 45)}) + SongFile},
        {"DeleteDropsBytesBeforeTheFirstEntry",
         {"WL6", "-d", "2"},
         aboveZero,
         opened({Delete, 2}),
         1,
         pairOf({slice(d45, 5, 20), slice(d45, 20, 30)}) + SongFile},
        {"ChunksOutsideTheDataBecomeEmpty",
         {"WL6", "-r", "song.bin", "0"},
         pastEnd,
         opened({Replace, 0, -1, "song.bin"}),
         1,
         pairOf({Song, {}, {}}) + SongFile},
        // Overlapping chunks add up to more than the old data file: all of them are kept.
        {"DecreasingOffsetsDelete",
         {"WL6", "-d", "1"},
         decreasing,
         opened({Delete, 1}),
         1,
         pairOf({slice(d100, 0, 60), slice(d100, 20, 100)}) + SongFile},
        {"DecreasingOffsetsReplace",
         {"WL6", "-r", "song.bin", "1"},
         decreasing,
         opened({Replace, 1, -1, "song.bin"}),
         1,
         pairOf({slice(d100, 0, 60), Song, slice(d100, 20, 100)}) + SongFile},
        {"DecreasingOffsetsInsert",
         {"WL6", "-i", "song.bin", "0"},
         decreasingFromAbove,
         opened({Insert, 0, -1, "song.bin"}),
         1,
         pairOf({Song, slice(d100, 50, 100), {}, d100}) + SongFile},
        {"TemporariesOfAKilledRunAreRemovedFirst",
         {"WL6", "-d", "0"},
         stale,
         Checking + opening({Delete, 0}) + "FileIO: Removed .audiohed.WL6.new, left by an unfinished rewrite\n" +
             "FileIO: Removed .audiot.WL6.new, left by an unfinished rewrite\n" + summary(3),
         1,
         pairOf({B, C}) + SongFile},
    };
}
INSTANTIATE_TEST_SUITE_P(Rewriting, KestrumRun, testing::ValuesIn(rewritingCases()), caseName);

// A directory or a link where a work file must go is in the way: the rewrite does not
// go on, and the pair stays as it was.
std::vector<RunCase> safeReplaceCases() {
    // Each blocked tree serves as both before and after, so these cases also demand that a rewrite
    // which stops takes away the work files it had already made.
    Tree start = Three + SongFile;
    // The message names the file of the pair that could not be rewritten, not the work file that
    // was in the way.
    const std::string cannotWriteHeader = "Error: cannot write audiohed.WL6\n";
    const std::string cannotWriteData = "Error: cannot write audiot.WL6\n";
    // A directory cannot be opened for writing as a file, which makes creating the header's work
    // file fail without any change of permissions.
    Tree headerBlocked = start + directory(".audiohed.WL6.new");
    // Blocks the data's work file instead. The header must stay as it was too, since a new header
    // beside old data would describe the wrong chunks.
    Tree dataBlocked = start + directory(".audiot.WL6.new");
    // A link at a work file's name is never written through, nor removed.
    Tree headerLinked = start + link(".audiohed.WL6.new", "victim") + file("victim", Old);
    // The contents of victim are compared after the run, so following the link would be noticed
    // even if the program went on to report an error.
    Tree dataLinked = start + link(".audiot.WL6.new", "victim") + file("victim", Old);
    // Here the marker's name is taken rather than that of a new file. The expected message is the
    // one for the data file, and neither the pair nor the link may change.
    Tree markerLinked = start + link(".audiot.WL6.done", "victim") + file("victim", Old);
    return {
        {"InsertWithTheHeaderTemporaryBlocked",
         {"WL6", "-i", "song.bin", "1"},
         headerBlocked,
         opened({Insert, 1, -1, "song.bin"}) + cannotWriteHeader,
         1,
         headerBlocked},
        {"InsertWithTheDataTemporaryBlocked",
         {"WL6", "-i", "song.bin", "1"},
         dataBlocked,
         opened({Insert, 1, -1, "song.bin"}) + cannotWriteData,
         1,
         dataBlocked},
        {"DeleteWithTheHeaderTemporaryBlocked",
         {"WL6", "-d", "0"},
         headerBlocked,
         opened({Delete, 0}) + cannotWriteHeader,
         1,
         headerBlocked},
        {"DeleteWithTheDataTemporaryBlocked",
         {"WL6", "-d", "0"},
         dataBlocked,
         opened({Delete, 0}) + cannotWriteData,
         1,
         dataBlocked},
        {"DeleteWithALinkAtTheHeaderWorkFile",
         {"WL6", "-d", "1"},
         headerLinked,
         opened({Delete, 1}) + cannotWriteHeader,
         1,
         headerLinked},
        {"ReplaceWithALinkAtTheDataWorkFile",
         {"WL6", "-r", "song.bin", "0"},
         dataLinked,
         opened({Replace, 0, -1, "song.bin"}) + cannotWriteData,
         1,
         dataLinked},
        {"InsertWithALinkAtTheMarker",
         {"WL6", "-i", "song.bin", "0"},
         markerLinked,
         opened({Insert, 0, -1, "song.bin"}) + cannotWriteData,
         1,
         markerLinked},
    };
}
INSTANTIATE_TEST_SUITE_P(SafeReplace, KestrumRun, testing::ValuesIn(safeReplaceCases()), caseName);

// --version is special when it stands alone. With a further argument it is taken as an extension,
// which the command form cases cover. The pair is there to show that the run leaves it alone.
TEST(KestrumVersion, VersionAloneIsOneLineWithoutTheBanner) {
    testsupport::TempDir dir;
    const Tree start = Three;
    makeTree(dir.path, start);
    testsupport::ProgramRun run = testsupport::runProgram(KESTRUM_PATH, {"--version"}, dir.path);
    // The whole output, one line. The version comes from the build, so the test needs no edit when
    // it changes.
    EXPECT_EQ(run.output, std::string("kestrum ") + BRENNOCK_VERSION + "\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(readTree(dir.path).files, start.files);
}

// Deleting the last remaining chunk works but leaves a header of 0 bytes, and a header without a
// complete entry is refused. It takes two runs to show this, which the tables cannot express.
TEST(KestrumRunTwice, DeletingTheOnlyChunkLeavesAPairThatNoLongerOpens) {
    testsupport::TempDir dir;
    makeTree(dir.path, pairOf({A}));
    // ASSERT, because the second run proves nothing unless the first one got as far as the pair. 1
    // is the status of a run that opened it.
    ASSERT_EQ(testsupport::runProgram(KESTRUM_PATH, {"WL6", "-d", "0"}, dir.path).status, 1);
    testsupport::ProgramRun run = testsupport::runProgram(KESTRUM_PATH, {"WL6"}, dir.path);
    EXPECT_EQ(run.output, banner() + notOpened({Info}, HeaderError));
    EXPECT_EQ(run.status, 0);
}

// The source is shorter when read than its size promised. The insert must notice this and give up,
// as the header's entries would otherwise count bytes that were not there.
TEST(KestrumShortSource, SourceYieldingLessThanItsSizeChangesNothing) {
    std::string shortFile = findShortReadFile();
    // Whether such a file exists depends on the machine, so its absence skips the test instead of
    // failing it.
    if (shortFile.empty()) GTEST_SKIP() << "no file here claims more bytes than it yields";
    testsupport::TempDir dir;
    makeTree(dir.path, Three);
    testsupport::ProgramRun run = testsupport::runProgram(KESTRUM_PATH, {"WL6", "-i", shortFile}, dir.path);
    // The message is about reading, unlike the one for a source that cannot be opened. The pair
    // had been opened by then, so the summary comes first and the status is 1.
    EXPECT_EQ(run.output,
              banner() + opened({Insert, -1, -1, shortFile}) + "Error: cann't read file " + shortFile + "\n");
    EXPECT_EQ(run.status, 1);
    Tree after = readTree(dir.path);
    // Compares all small files by name and contents, so a work file left behind fails the test
    // just as a changed pair does.
    EXPECT_EQ(after.files, Three.files);
}

// A chunk larger than the window an extraction reads through (and no whole number of
// it) comes out whole, over a longer file of its name; Tree compares such files only
// by size, so the bytes are read here.
TEST(KestrumLargeChunk, ComesOutWholeOverALongerFile) {
    // 2621443 bytes: two and a half MiB plus three. The odd remainder makes the last read a
    // partial one, where a wrong length would show.
    const Bytes large = patternBytes((5 << 19) + 3, 11);
    testsupport::TempDir dir;
    // The older aud_000.WL6 has 3145728 bytes, 524285 more than the chunk. If it were overwritten
    // without being cut, that many old bytes would remain at its end.
    makeTree(dir.path, pairOf({large, B}) + chunkFile(0, patternBytes(3 << 20, 5)));
    testsupport::ProgramRun run = testsupport::runProgram(KESTRUM_PATH, {"WL6", "-e"}, dir.path);
    EXPECT_EQ(run.output, banner() + opened({Extract}, 2));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(testsupport::readFile(dir.file("aud_000.WL6")), large);
    // The small chunk behind the large one shows that reading goes on at the right place after a
    // chunk that took several reads.
    EXPECT_EQ(testsupport::readFile(dir.file("aud_001.WL6")), B);
}

}  // namespace

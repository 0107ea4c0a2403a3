// SPDX-License-Identifier: MIT
// Every brennock command that reads the pair reads it through the pair store, so it
// sees the old pair or the new one, never a mix, and settles what a killed rewrite
// left, whichever command it is:
//   - kestrum's rewrite killed at each named moment (the table at the head of
//     pairstore/rewrite.cpp), then each reader as the next run: its result is the one
//     it gives on the pair that row names, it says on standard error what it settled,
//     and no work file is left;
//   - readers run over and over while another process rewrites the pair hundreds of
//     times: every result is the old pair's or the new pair's.
//   - an import after each killed-rewrite state settles the leftovers and rewrites the
//     pair that row names.
// A result is the run's status, standard output and the file it writes, compared with
// the same command run on a clean copy of each pair.
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "program_runner.h"
#include "robustness_support.h"
#include "test_support.h"

namespace {

using testsupport::Bytes;
using testsupport::ProgramRun;
using testsupport::runProgram;
using testsupport::TempDir;

struct Reader {
    const char* name;
    std::vector<std::string> args;
    const char* output;  // the file it writes, or null
};

void PrintTo(const Reader& reader, std::ostream* out) { *out << reader.name; }

// Chunk 1 is the one the rewrite replaces: a PC speaker sound, in the old pair and the new.
const Reader readers[] = {
    {"List", {"list", "WL6"}, nullptr},
    {"ListJson", {"list", "--json", "WL6"}, nullptr},
    {"Extract", {"extract", "WL6:1", "out.bin"}, "out.bin"},
    {"ExtractAll", {"extract", "WL6:0-288", "--dir", "."}, nullptr},
    {"Check", {"check", "WL6"}, nullptr},
    {"CheckJson", {"check", "--json", "WL6"}, nullptr},
    {"Export", {"export", "WL6:1", "out.txt"}, "out.txt"},
    {"Show", {"show", "WL6:1", "--svg", "out.svg"}, "out.svg"},
    {"Render", {"render", "WL6:1", "out.wav"}, "out.wav"},
};

struct Result {
    int status;
    std::string output;
    Bytes file;
    bool operator==(const Result&) const = default;
};

void PrintTo(const Result& result, std::ostream* out) {
    *out << "status " << result.status << ", " << result.output.size() << " bytes out, " << result.file.size()
         << " bytes written";
}

const std::vector<std::string> PairFiles = {"audiohed.WL6", "audiot.WL6", "src.bin"};

// The game-shaped sample pair of wolf3d under the names kestrum takes, and the chunk
// that replaces chunk 1 (the bytes of chunk 2, another PC speaker sound).
struct ReaderPairs {
    TempDir samples;
    Bytes header;
    Bytes data;
    Bytes source;
    Bytes newHeader;
    Bytes newData;
    Bytes soundText;  // chunk 0, a PC speaker sound, as export writes it

    ReaderPairs() {
        if (runProgram(MAKE_SAMPLES_PATH, {samples.path}, samples.path).status != 0)
            throw std::runtime_error("no samples");
        header = testsupport::readFile(samples.file("wolf3d/AUDIOHED.WL6"));
        data = testsupport::readFile(samples.file("wolf3d/AUDIOT.WL6"));
        const auto entry = [&](size_t i) {
            return static_cast<size_t>(header[i * 4] | header[i * 4 + 1] << 8 | header[i * 4 + 2] << 16 |
                                       header[i * 4 + 3] << 24);
        };
        source.assign(data.begin() + static_cast<ptrdiff_t>(entry(2)), data.begin() + static_cast<ptrdiff_t>(entry(3)));
        TempDir made;
        place(made.path);
        if (runProgram(KESTRUM_PATH, {"WL6", "-r", "src.bin", "1"}, made.path).status != 1)
            throw std::runtime_error("kestrum -r failed");
        newHeader = testsupport::readFile(made.file("audiohed.WL6"));
        newData = testsupport::readFile(made.file("audiot.WL6"));
        if (runProgram(BRENNOCK_PATH, {"export", "WL6:0", "sound.txt"}, made.path).status != 0)
            throw std::runtime_error("brennock export failed");
        soundText = testsupport::readFile(made.file("sound.txt"));
    }

    void place(const std::string& dir) const {
        testsupport::writeFile(dir + "/audiohed.WL6", header);
        testsupport::writeFile(dir + "/audiot.WL6", data);
        testsupport::writeFile(dir + "/src.bin", source);
    }
    void placeNew(const std::string& dir) const {
        testsupport::writeFile(dir + "/audiohed.WL6", newHeader);
        testsupport::writeFile(dir + "/audiot.WL6", newData);
        testsupport::writeFile(dir + "/src.bin", source);
    }
};

const ReaderPairs& pairs() {
    static const ReaderPairs made;
    return made;
}

Result resultOf(const ProgramRun& run, const Reader& reader, const std::string& dir) {
    Result result{run.status, run.output, {}};
    if (reader.output != nullptr && run.status == 0) result.file = testsupport::readFile(dir + "/" + reader.output);
    return result;
}

// What reader gives on a clean copy of the old pair (or the new one).
Result cleanResult(const Reader& reader, bool newPair) {
    TempDir dir;
    if (newPair) {
        pairs().placeNew(dir.path);
    } else {
        pairs().place(dir.path);
    }
    return resultOf(runProgram(BRENNOCK_PATH, reader.args, dir.path), reader, dir.path);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

Bytes concatBytes(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The named moments, with the pair the next run must see and what it says it settled.
struct KillPoint {
    const char* name;
    bool committed;
    const char* settling;
};

const KillPoint killPoints[] = {
    {"header-written", false, "brennock: removed .audiohed.WL6.new, left by an unfinished rewrite\n"},
    {"data-written", false, "brennock: removed .audiot.WL6.new, left by an unfinished rewrite\n"},
    {"committed", true, "brennock: finished an interrupted rewrite of audiohed.WL6 and audiot.WL6\n"},
    {"header-renamed", true, "brennock: finished an interrupted rewrite of audiohed.WL6 and audiot.WL6\n"},
    {"data-renamed", true, "brennock: finished an interrupted rewrite of audiohed.WL6 and audiot.WL6\n"},
};

void PrintTo(const KillPoint& point, std::ostream* out) { *out << point.name; }

class ReaderAfterAKill : public testing::TestWithParam<std::tuple<KillPoint, Reader>> {};

TEST_P(ReaderAfterAKill, SeesThePairItsRowNamesAndSettlesTheLeftovers) {
    const auto& [point, reader] = GetParam();
    TempDir dir;
    pairs().place(dir.path);
    const ProgramRun killed = runProgram(KESTRUM_CRASH_POINTS_PATH, {"WL6", "-r", "src.bin", "1"}, dir.path,
                                         {.environment = {std::string("PAIRSTORE_CRASH_AT=") + point.name}});
    ASSERT_EQ(killed.signal, SIGKILL);
    ASSERT_NE(testsupport::listDirectory(dir.path), PairFiles) << "the kill left nothing to settle";

    const ProgramRun next = runProgram(BRENNOCK_PATH, reader.args, dir.path);
    EXPECT_EQ(resultOf(next, reader, dir.path), cleanResult(reader, point.committed)) << next.errors;
    EXPECT_TRUE(contains(next.errors, point.settling)) << next.errors;
    std::vector<std::string> left = testsupport::listDirectory(dir.path);
    // The outputs of the reader are no leftovers.
    std::erase_if(left, [](const std::string& name) {
        return name != "src.bin" && name.find("audiohed.") == std::string::npos &&
               name.find("audiot.") == std::string::npos;
    });
    EXPECT_EQ(left, PairFiles);
    EXPECT_EQ(testsupport::readFile(dir.file("audiohed.WL6")), point.committed ? pairs().newHeader : pairs().header);
    EXPECT_EQ(testsupport::readFile(dir.file("audiot.WL6")), point.committed ? pairs().newData : pairs().data);
}

INSTANTIATE_TEST_SUITE_P(Points, ReaderAfterAKill,
                         testing::Combine(testing::ValuesIn(killPoints), testing::ValuesIn(readers)),
                         [](const testing::TestParamInfo<std::tuple<KillPoint, Reader>>& info) {
                             std::string name = std::get<0>(info.param).name;
                             std::erase(name, '-');
                             return name + "_" + std::get<1>(info.param).name;
                         });

// import holds the pair exclusively through its judgement and rewrite: after a kill it
// settles the leftovers first, then judges and rewrites the pair the row names, so the
// pair it leaves is the one its import gives on a clean copy of that pair.
class ImportAfterAKill : public testing::TestWithParam<KillPoint> {};

Bytes importedInto(bool newPair) {
    TempDir dir;
    if (newPair) {
        pairs().placeNew(dir.path);
    } else {
        pairs().place(dir.path);
    }
    testsupport::writeFile(dir.file("sound.txt"), pairs().soundText);
    const ProgramRun run = runProgram(BRENNOCK_PATH, {"import", "sound.txt", "WL6", "--chunk", "1"}, dir.path);
    if (run.status != 0) throw std::runtime_error("import failed: " + run.errors);
    return concatBytes(testsupport::readFile(dir.file("audiohed.WL6")), testsupport::readFile(dir.file("audiot.WL6")));
}

TEST_P(ImportAfterAKill, SettlesTheLeftoversThenRewritesThePairItsRowNames) {
    const KillPoint& point = GetParam();
    TempDir dir;
    pairs().place(dir.path);
    testsupport::writeFile(dir.file("sound.txt"), pairs().soundText);
    const ProgramRun killed = runProgram(KESTRUM_CRASH_POINTS_PATH, {"WL6", "-r", "src.bin", "1"}, dir.path,
                                         {.environment = {std::string("PAIRSTORE_CRASH_AT=") + point.name}});
    ASSERT_EQ(killed.signal, SIGKILL);
    const ProgramRun next = runProgram(BRENNOCK_PATH, {"import", "sound.txt", "WL6", "--chunk", "1"}, dir.path);
    EXPECT_EQ(next.status, 0) << next.errors;
    EXPECT_TRUE(contains(next.errors, point.settling)) << next.errors;
    EXPECT_EQ(concatBytes(testsupport::readFile(dir.file("audiohed.WL6")),
                          testsupport::readFile(dir.file("audiot.WL6"))),
              importedInto(point.committed));
    EXPECT_EQ(testsupport::listDirectory(dir.path),
              (std::vector<std::string>{"audiohed.WL6", "audiot.WL6", "sound.txt", "src.bin"}));
}

INSTANTIATE_TEST_SUITE_P(Points, ImportAfterAKill, testing::ValuesIn(killPoints),
                         [](const testing::TestParamInfo<KillPoint>& info) {
                             std::string name = info.param.name;
                             std::erase(name, '-');
                             return name;
                         });

// The readers of a stress run: the ones that are quick, so that many of them meet the
// rewrites.
class ReaderBesideRewrites : public testing::TestWithParam<Reader> {};

TEST_P(ReaderBesideRewrites, EveryResultIsTheOldPairsOrTheNewPairs) {
    const Reader& reader = GetParam();
    // The two may be the same (check finds the same in both): a mix of the two would
    // still show, as the findings of a torn pair.
    const Result old = cleanResult(reader, false);
    const Result fresh = cleanResult(reader, true);
    TempDir dir;
    pairs().place(dir.path);
    // The old chunk 1 back again, so that the rewrites go from the old pair to the new
    // and back.
    const Bytes& header = pairs().header;
    const auto entry = [&](size_t i) {
        return static_cast<size_t>(header[i * 4] | header[i * 4 + 1] << 8 | header[i * 4 + 2] << 16 |
                                   header[i * 4 + 3] << 24);
    };
    testsupport::writeFile(dir.file("old.bin"), Bytes(pairs().data.begin() + static_cast<ptrdiff_t>(entry(1)),
                                                      pairs().data.begin() + static_cast<ptrdiff_t>(entry(2))));
    const int rounds = robustness::stressTrials(100);
    const std::string loop =
        "i=0; while [ $i -lt " + std::to_string(rounds) +
        " ]; do \"$0\" WL6 -r src.bin 1 >/dev/null; \"$0\" WL6 -r old.bin 1 >/dev/null; i=$((i+1)); done";
    testsupport::StartedRun writer;
    testsupport::startProgram(&writer, "/bin/sh", {"-c", loop, KESTRUM_PATH}, dir.path);
    int runs = 0, sawOld = 0, sawNew = 0;
    while (testsupport::isRunning(writer.pid)) {
        const ProgramRun run = runProgram(BRENNOCK_PATH, reader.args, dir.path);
        const Result result = resultOf(run, reader, dir.path);
        ++runs;
        if (result == old) {
            ++sawOld;
        } else if (result == fresh) {
            ++sawNew;
        } else {
            ADD_FAILURE() << "run " << runs << " saw neither pair: " << testing::PrintToString(result) << "\n"
                          << run.errors;
            break;
        }
    }
    const ProgramRun ended = testsupport::finishRun(&writer, 120);
    EXPECT_EQ(ended.status, 0);
    std::printf("%s: %d runs beside %d rewrites: %d saw the old pair, %d the new\n", reader.name, runs, 2 * rounds,
                sawOld, sawNew);
    // A floor on what the test exercised: runs that met the rewrites, on both sides.
    EXPECT_GE(runs, 10);
    EXPECT_GT(sawOld + sawNew, 0);
}

// Each writes over its output of the run before.
const Reader quickReaders[] = {
    {"List", {"list", "WL6"}, nullptr},
    {"Extract", {"extract", "--force", "WL6:1", "out.bin"}, "out.bin"},
    {"Check", {"check", "WL6"}, nullptr},
    {"Export", {"export", "--force", "WL6:1", "out.txt"}, "out.txt"},
};

INSTANTIATE_TEST_SUITE_P(Readers, ReaderBesideRewrites, testing::ValuesIn(quickReaders),
                         [](const testing::TestParamInfo<Reader>& info) { return std::string(info.param.name); });

}  // namespace

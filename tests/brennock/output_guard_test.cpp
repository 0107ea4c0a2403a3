// SPDX-License-Identifier: MIT
// An output that is one of the run's inputs, by its name or through a link, or a new
// name that differs from a file of the pair only in case, is refused before anything
// is written; any other output passes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "byte_fixtures.h"
#include "failures.h"
#include "output_guard.h"
#include "test_support.h"

namespace {

using namespace brennocktest;
using testsupport::TempDir;

struct GuardCase {
    const char* name;
    const char* output;
    std::string message;  // empty when the output may be written
};

TEST(OutputGuard, RefusesAnOutputThatIsAnInput) {
    TempDir dir;
    testsupport::writeFile(dir.file("in.wad"), "input");
    testsupport::writeFile(dir.file("other.op2"), "another file");
    ASSERT_EQ(::link(dir.file("in.wad").c_str(), dir.file("hard.wad").c_str()), 0);
    ASSERT_EQ(::symlink("in.wad", dir.file("soft.wad").c_str()), 0);
    ASSERT_EQ(::symlink("missing", dir.file("dangling").c_str()), 0);
    testsupport::writeFile(dir.file("AUDIOT.WL6"), "the pair's data");
    testsupport::writeFile(dir.file("AUDIOHED.WL6"), "the pair's header, no input here");
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
    const GuardCase cases[] = {
        {"TheSameName", "in.wad", "it is an input of this command"},
        {"AHardLink", "hard.wad", "it is the same file as the input "},
        {"ASymbolicLink", "soft.wad", "it is the same file as the input "},
        {"TheSameFileByAnotherPath", "./in.wad", "it is the same file as the input "},
        {"AnotherFile", "other.op2", ""},
        {"AMissingFile", "new.op2", ""},
        {"ALinkToNothing", "dangling", ""},
        {"APairFileButForTheCase", "audiot.wl6", "it would be a second file of the pair's name AUDIOT.WL6"},
        {"APairFileButForTheCaseByAPath", "./Audiot.Wl6", "it would be a second file of the pair's name "},
        {"APairFilesNameElsewhere", "sub/audiot.wl6", ""},
        {"AnotherInputButForTheCase", "IN.WAD", ""},
        {"APairFileButForTheCaseThoughNoInput", "audiohed.wl6",
         "it would be a second file of the pair's name AUDIOHED.WL6"},
        {"APairsNameWithNoFileBesideIt", "audiohed.sod", ""},
    };
    const testsupport::CurrentDirectory inside(dir.path);
    for (const GuardCase& c : cases) {
        const std::vector<std::string> inputs = {"unrelated", "in.wad", "AUDIOT.WL6"};
        if (c.message.empty()) {
            EXPECT_NO_THROW(brennock::refuseAnInputAsOutput(c.output, inputs)) << c.name;
            continue;
        }
        try {
            brennock::refuseAnInputAsOutput(c.output, inputs);
            ADD_FAILURE() << c.name << ": not refused";
        } catch (const brennock::Failure& failure) {
            EXPECT_EQ(std::string(failure.what()).rfind("cannot write " + std::string(c.output) + ": " + c.message, 0),
                      0u)
                << c.name << ": " << failure.what();
        }
    }
    EXPECT_EQ(testsupport::readFile(dir.file("in.wad")), Bytes{} + "input");
}

}  // namespace

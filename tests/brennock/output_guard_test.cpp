// SPDX-License-Identifier: MIT
// An output that is one of the run's inputs, by its name or through a link, or a new
// name that differs from a file of the pair only in case, is refused before anything
// is written; any other output passes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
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

// What stands at an output's name decides how it is written, or that it is refused;
// the commands' runs on devices are in outputs_e2e_test.cpp.
TEST(OutputGuard, JudgesWhatStandsAtTheOutputsName) {
    TempDir dir;
    testsupport::writeFile(dir.file("file"), "bytes");
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("file", dir.file("to-file").c_str()), 0);
    ASSERT_EQ(::symlink("to-file", dir.file("to-link").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", dir.file("to-nothing").c_str()), 0);
    ASSERT_EQ(::symlink("loop", dir.file("loop").c_str()), 0);
    ASSERT_EQ(::symlink("sub", dir.file("to-dir").c_str()), 0);
    ASSERT_EQ(::symlink("fifo", dir.file("to-fifo").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", dir.file("to-null").c_str()), 0);
    struct PlaceCase {
        const char* output;
        brennock::OutputKind kind;
        std::string written;  // the file written, or the message's end when refused
        bool refused;
    };
    using brennock::OutputKind;
    const std::string real = std::filesystem::canonical(dir.path).string();
    const PlaceCase cases[] = {
        {"new", OutputKind::NewFile, "new", false},
        {"file", OutputKind::RegularFile, "file", false},
        {"to-file", OutputKind::RegularFile, real + "/file", false},
        {"to-link", OutputKind::RegularFile, real + "/file", false},
        {"/dev/null", OutputKind::CharacterDevice, "/dev/null", false},
        {"to-null", OutputKind::CharacterDevice, "/dev/null", false},
        {"sub", OutputKind::NewFile, ": it is a directory", true},
        {"fifo", OutputKind::NewFile,
         ": it is a named pipe (FIFO); brennock writes only regular files and character "
         "devices (such as /dev/null)",
         true},
        {"to-fifo", OutputKind::NewFile, ": it leads to " + real + "/fifo, a named pipe (FIFO); ", true},
        {"to-dir", OutputKind::NewFile, ": it leads to " + real + "/sub, a directory; ", true},
        {"to-nothing", OutputKind::NewFile, ": it is a symbolic link that leads to no file", true},
        {"loop", OutputKind::NewFile, ": Too many levels of symbolic links", true},
        {"missing/new", OutputKind::NewFile, ": No such file or directory", true},
        {"file/new", OutputKind::NewFile, ": Not a directory", true},
    };
    const testsupport::CurrentDirectory inside(dir.path);
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.output);
        if (!c.refused) {
            const brennock::OutputPlace place = brennock::placeOfOutput(c.output);
            EXPECT_EQ(place.kind, c.kind);
            EXPECT_EQ(place.file, c.written);
            continue;
        }
        try {
            brennock::placeOfOutput(c.output);
            ADD_FAILURE() << "not refused";
        } catch (const brennock::Failure& failure) {
            const std::string message = failure.what();
            EXPECT_EQ(message.rfind("cannot write " + std::string(c.output) + c.written, 0), 0u) << message;
        }
    }
    EXPECT_EQ(testsupport::readFile(dir.file("file")), Bytes{} + "bytes");
}

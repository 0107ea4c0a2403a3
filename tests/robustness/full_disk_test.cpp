// SPDX-License-Identifier: MIT
// kestrum's rewrites on a file system that runs out of space: a small tmpfs that the
// test mounts (which needs root; elsewhere the test is skipped and says why). With
// the free space cut below what a rewrite needs, so that it runs out while the header
// temporary, the data temporary or the last pages of it are written, the pair stays
// as it was, the message names the file that could not be prepared, and no
// temporary is left; once there is room again the same rewrite succeeds.
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "program_runner.h"
#include "robustness_support.h"
#include "test_support.h"

namespace {

using testsupport::Bytes;

constexpr uint64_t PageSize = 4096;

// 256 chunks of 4 KiB: a header of one page and a data file of 256 pages.
struct Pair {
    Bytes header;
    Bytes data;
    bool operator==(const Pair&) const = default;
};

Pair makePair() {
    Pair pair;
    for (uint32_t chunk = 0; chunk < 256; ++chunk) {
        testsupport::appendU32(pair.header, static_cast<uint32_t>(pair.data.size()));
        for (uint32_t i = 0; i < PageSize; ++i) pair.data.push_back(static_cast<uint8_t>(chunk * 7 + i));
    }
    return pair;
}

// A tmpfs of 4 MiB over a fresh directory, unmounted again when the test ends.
class SmallFileSystem {
public:
    testsupport::TempDir dir;
    std::string failure;

    SmallFileSystem() {
        if (mount("tmpfs", dir.path.c_str(), "tmpfs", 0, "size=4m") != 0) failure = std::strerror(errno);
    }
    ~SmallFileSystem() {
        if (failure.empty()) umount2(dir.path.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    uint64_t freeBytes() const {
        struct statvfs stats {};
        if (statvfs(dir.path.c_str(), &stats) != 0) return 0;
        return uint64_t{stats.f_bavail} * stats.f_frsize;
    }

    // Takes all free space but freePages pages with a file of real (not sparse) bytes.
    void leaveFree(uint64_t freePages) {
        const uint64_t fill = freeBytes() - freePages * PageSize;
        std::ofstream filler(dir.file("filler"), std::ios::binary);
        const std::vector<char> page(PageSize, 'f');
        for (uint64_t written = 0; written < fill; written += PageSize) filler.write(page.data(), PageSize);
        filler.close();
        ASSERT_EQ(freeBytes(), freePages * PageSize);
    }
};

struct FullDiskCase {
    const char* name;
    std::vector<std::string> args;
    int action;
    int n1;
    std::string file;
    uint64_t freePages;
    const char* unwritten;  // the file named in the message
};

void PrintTo(const FullDiskCase& c, std::ostream* out) { *out << c.name; }

// The journal takes a page (it is reported as the header), the header temporary one;
// the insert's data temporary needs 257 pages, the delete's 255.
const FullDiskCase fullDiskCases[] = {
    {"InsertWithNoRoomForTheHeader", {"FUL", "-i", "src.bin", "3"}, 3, 3, "src.bin", 0, "audiohed.FUL"},
    {"InsertWithRoomForTheJournalOnly", {"FUL", "-i", "src.bin", "3"}, 3, 3, "src.bin", 1, "audiohed.FUL"},
    {"InsertWithRoomForTheHeaderOnly", {"FUL", "-i", "src.bin", "3"}, 3, 3, "src.bin", 2, "audiot.FUL"},
    {"InsertRunningOutHalfway", {"FUL", "-i", "src.bin", "3"}, 3, 3, "src.bin", 128, "audiot.FUL"},
    {"InsertRunningOutOnTheLastPage", {"FUL", "-i", "src.bin", "3"}, 3, 3, "src.bin", 2 + 256, "audiot.FUL"},
    {"ReplaceRunningOutHalfway", {"FUL", "-r", "src.bin", "0"}, 4, 0, "src.bin", 100, "audiot.FUL"},
    {"DeleteWithNoRoomForTheHeader", {"FUL", "-d", "9"}, 5, 9, "", 0, "audiohed.FUL"},
    {"DeleteRunningOutOnTheLastPage", {"FUL", "-d", "9"}, 5, 9, "", 2 + 254, "audiot.FUL"},
};

class FullDisk : public testing::TestWithParam<FullDiskCase> {};

std::string openedOutput(const FullDiskCase& c) {
    return "Checking Command Line Arguments...\nDEBUG: ext=FUL, action=" + std::to_string(c.action) +
           ", n1=" + std::to_string(c.n1) + ", n2=-1, file=" + c.file +
           "\n\nOpening data files...\nFileIO: Audio Files:\n-> head: audiohed.FUL\n-> main: audiot.FUL\n"
           "-> Total Chunks: 256\n";
}

TEST_P(FullDisk, LeavesThePairAndNoTemporaryThenSucceedsWithRoom) {
    const FullDiskCase& c = GetParam();
    SmallFileSystem disk;
    if (!disk.failure.empty()) GTEST_SKIP() << "cannot mount a small tmpfs here (it needs root): " << disk.failure;
    const Pair old = makePair();
    testsupport::writeFile(disk.dir.file("audiohed.FUL"), old.header);
    testsupport::writeFile(disk.dir.file("audiot.FUL"), old.data);
    testsupport::writeFile(disk.dir.file("src.bin"), Bytes(PageSize, 's'));
    ASSERT_NO_FATAL_FAILURE(disk.leaveFree(c.freePages));

    testsupport::ProgramRun run = testsupport::runProgram(KESTRUM_PATH, c.args, disk.dir.path);
    EXPECT_EQ(robustness::afterBanner(run.output), openedOutput(c) + "Error: cannot write " + c.unwritten + "\n");
    EXPECT_EQ(run.status, 1);
    const Pair after{testsupport::readFile(disk.dir.file("audiohed.FUL")),
                     testsupport::readFile(disk.dir.file("audiot.FUL"))};
    EXPECT_EQ(after, old);
    const std::vector<std::string> files = {"audiohed.FUL", "audiot.FUL", "filler", "src.bin"};
    EXPECT_EQ(testsupport::listDirectory(disk.dir.path), files);

    std::remove(disk.dir.file("filler").c_str());
    run = testsupport::runProgram(KESTRUM_PATH, c.args, disk.dir.path);
    EXPECT_EQ(robustness::afterBanner(run.output), openedOutput(c));
    EXPECT_NE(testsupport::readFile(disk.dir.file("audiot.FUL")), old.data);
    EXPECT_EQ(testsupport::listDirectory(disk.dir.path),
              (std::vector<std::string>{"audiohed.FUL", "audiot.FUL", "src.bin"}));
}

INSTANTIATE_TEST_SUITE_P(Rewrites, FullDisk, testing::ValuesIn(fullDiskCases),
                         [](const testing::TestParamInfo<FullDiskCase>& info) { return info.param.name; });

}  // namespace

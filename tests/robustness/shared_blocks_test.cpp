// SPDX-License-Identifier: MIT
// kestrum's rewrites on a file system that can share blocks between files: an xfs
// image with reflink that the test makes and mounts over a loop device (which needs
// root, a loop device and xfsprogs; elsewhere the test is skipped and says why). The
// new data file holds exactly the bytes of the new pair, and the kept chunks whose
// place in the old and the new file agree modulo the block are shared with the old
// file, not copied: FIEMAP shows those extents as shared while the old file still
// has a name (a second link, made for the test). Once kestrum has returned, the file
// system unmounts at once: no process of the rewrite is left holding a file of it.
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "program_runner.h"
#include "robustness_support.h"
#include "test_support.h"

namespace {

using testsupport::Bytes;

// Chunks of no whole number of blocks, so that a run's place lines up with its old one
// only modulo the block, never at a block boundary of its own.
constexpr uint32_t Chunks = 256;
constexpr uint32_t ChunkSize = 6000;
// xfs's block unless mkfs is told otherwise.
constexpr int64_t Block = 4096;
// mkfs.xfs makes nothing smaller; the image is sparse and takes little of the disk.
constexpr off_t ImageSize = off_t{300} << 20;

// An xfs image with reflink, mounted over a fresh directory; unmounted when the test
// ends unless the test did it. failure says why it could not be had.
class SharingFileSystem {
public:
    testsupport::TempDir dir;
    std::string mountPoint = dir.file("mnt");
    std::string failure;
    bool mounted = false;

    SharingFileSystem() {
        const std::string mkfs = robustness::findProgram("mkfs.xfs");
        const std::string mountProgram = robustness::findProgram("mount");
        if (geteuid() != 0) {
            failure = "not root, so no loop device can be mounted";
        } else if (mkfs.empty() || mountProgram.empty()) {
            failure = "mkfs.xfs (xfsprogs) or mount is not installed";
        } else if (access("/dev/loop-control", F_OK) != 0) {
            failure = "no loop devices here";
        } else {
            make(mkfs, mountProgram);
        }
    }
    ~SharingFileSystem() {
        if (mounted) umount2(mountPoint.c_str(), MNT_DETACH);
    }
    SharingFileSystem(const SharingFileSystem&) = delete;
    SharingFileSystem& operator=(const SharingFileSystem&) = delete;

    std::string file(const std::string& name) const { return mountPoint + "/" + name; }

private:
    void make(const std::string& mkfs, const std::string& mountProgram) {
        const std::string image = dir.file("xfs.img");
        int made = open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (made < 0 || ftruncate(made, ImageSize) != 0 || close(made) != 0 || mkdir(mountPoint.c_str(), 0755) != 0) {
            failure = std::string("cannot make the image: ") + std::strerror(errno);
            return;
        }
        const testsupport::ProgramRun formatted =
            testsupport::runProgram(mkfs, {"-q", "-m", "reflink=1", image}, dir.path, {.seconds = 60});
        if (formatted.status != 0) {
            failure = "mkfs.xfs -m reflink=1 failed: " + formatted.output + formatted.errors;
            return;
        }
        const testsupport::ProgramRun run =
            testsupport::runProgram(mountProgram, {"-o", "loop", image, mountPoint}, dir.path, {.seconds = 20});
        mounted = run.status == 0;
        if (!mounted) failure = "mount -o loop failed (no free loop device?): " + run.output + run.errors;
    }
};

// The bytes of the file at path that lie in extents shared with another file.
int64_t sharedBytes(const std::string& path) {
    int descriptor = open(path.c_str(), O_RDONLY);
    if (descriptor < 0) return -1;
    constexpr unsigned Room = 64;
    std::vector<uint8_t> space(sizeof(fiemap) + Room * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(space.data());
    int64_t shared = 0;
    uint64_t start = 0;
    for (;;) {
        std::memset(space.data(), 0, space.size());
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_flags = FIEMAP_FLAG_SYNC;
        map->fm_extent_count = Room;
        if (ioctl(descriptor, FS_IOC_FIEMAP, map) != 0) {
            shared = -1;
            break;
        }
        bool last = map->fm_mapped_extents == 0;
        for (uint32_t i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& extent = map->fm_extents[i];
            if ((extent.fe_flags & FIEMAP_EXTENT_SHARED) != 0) shared += static_cast<int64_t>(extent.fe_length);
            start = extent.fe_logical + extent.fe_length;
            if ((extent.fe_flags & FIEMAP_EXTENT_LAST) != 0) last = true;
        }
        if (last) break;
    }
    close(descriptor);
    return shared;
}

Bytes patternBytes(size_t size, uint8_t seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + i / 251 + seed);
    return bytes;
}

Bytes slice(const Bytes& bytes, size_t from, size_t to) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

struct SharingCase {
    const char* name;
    std::vector<std::string> args;  // after the extension; the source is source.bin
    size_t sourceSize;
    bool replaces;  // chunk 100 goes (replace, delete) or stays (insert)
    bool addsSource;
    // The bytes of the new file that must be shared: the kept runs whose place agrees
    // modulo the block, whole blocks of them.
    int64_t sharedAtLeast;
};

void PrintTo(const SharingCase& c, std::ostream* out) { *out << c.name; }

class SharedBlocks : public testing::TestWithParam<SharingCase> {};

TEST_P(SharedBlocks, KeepTheBytesAndShareWhatLinesUp) {
    const SharingCase& c = GetParam();
    SharingFileSystem system;
    if (!system.failure.empty()) GTEST_SKIP() << "no file system that shares blocks: " << system.failure;
    Bytes header;
    for (uint32_t chunk = 0; chunk < Chunks; ++chunk) testsupport::appendU32(header, chunk * ChunkSize);
    const Bytes data = patternBytes(size_t{Chunks} * ChunkSize, 1);
    const Bytes source = patternBytes(c.sourceSize, 7);
    testsupport::writeFile(system.file("audiohed.WL6"), header);
    testsupport::writeFile(system.file("audiot.WL6"), data);
    testsupport::writeFile(system.file("source.bin"), source);
    // The old data file keeps a name, so that its blocks count as shared with the new one.
    ASSERT_EQ(link(system.file("audiot.WL6").c_str(), system.file("old.dat").c_str()), 0);

    std::vector<std::string> args{"WL6"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const testsupport::ProgramRun run = testsupport::runProgram(KESTRUM_PATH, args, system.mountPoint, {.seconds = 60});
    ASSERT_EQ(run.status, 1) << run.output;

    const size_t cut = size_t{100} * ChunkSize;
    const size_t resume = c.replaces ? cut + ChunkSize : cut;
    Bytes expected = slice(data, 0, cut);
    if (c.addsSource) expected.insert(expected.end(), source.begin(), source.end());
    const Bytes rest = slice(data, resume, data.size());
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(testsupport::readFile(system.file("audiot.WL6")), expected);
    EXPECT_EQ(testsupport::readFile(system.file("old.dat")), data);
    EXPECT_GE(sharedBytes(system.file("audiot.WL6")), c.sharedAtLeast);

    ASSERT_EQ(umount2(system.mountPoint.c_str(), 0), 0) << "the file system is still busy: " << std::strerror(errno);
    system.mounted = false;
}

// The kept runs before and after chunk 100, less the parts of a block at their ends
// that are copied.
constexpr int64_t Before = int64_t{100} * ChunkSize - Block;
constexpr int64_t After = int64_t{Chunks - 101} * ChunkSize - 2 * Block;

INSTANTIATE_TEST_SUITE_P(
    Xfs, SharedBlocks,
    testing::Values(
        SharingCase{"SameSizeReplace", {"-r", "source.bin", "100"}, ChunkSize, true, true, Before + After},
        SharingCase{"WholeBlocksInsert", {"-i", "source.bin", "100"}, 2 * Block, false, true, Before + After},
        // The runs after the source are shifted by part of a block: copied.
        SharingCase{"Delete", {"-d", "100"}, 0, true, false, Before},
        SharingCase{"UnevenInsert", {"-i", "source.bin", "100"}, 1000, false, true, Before}),
    [](const testing::TestParamInfo<SharingCase>& info) { return std::string(info.param.name); });

}  // namespace

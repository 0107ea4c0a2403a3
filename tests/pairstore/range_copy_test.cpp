// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "archive_fixtures.h"
#include "range_copy.h"

namespace {

using namespace archivetest;
using pairstore::CopyResult;

struct CopyCase {
    const char* name;
    bool kernelRefuses;  // the buffer serves every copy
    int64_t offset;      // in the source; the copy lands at offset 5 of the new file
    int64_t length;
    CopyResult result;
    bool throughBuffer;  // a shift by part of a page goes through the buffer even where the kernel copies
};

void PrintTo(const CopyCase& c, std::ostream* out) { *out << c.name; }

// 3 MiB, so that a copy spans several pieces of the buffer.
const Bytes Source = patternBytes(3 << 20, 4);

class RangeCopyTest : public testing::TestWithParam<CopyCase> {
protected:
    testsupport::TempDir dir;
    CurrentDirectory inDirectory{dir.path};
};

TEST_P(RangeCopyTest, CopiesTheRangeOrSaysWhichSideFailed) {
    const CopyCase& c = GetParam();
    testsupport::writeFile("from", Source);
    int from = open("from", O_RDONLY);
    int to = open("to", O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(from, 0);
    ASSERT_GE(to, 0);
    pairstore::CopyTarget target = pairstore::copyTargetFor(to);
    target.copyRefused = c.kernelRefuses;
    const Bytes before = patternBytes(5, 8);
    ASSERT_EQ(pairstore::appendBytes(before.data(), 5, &target), CopyResult::Done);
    EXPECT_EQ(pairstore::copyRange(from, c.offset, c.length, &target), c.result);
    EXPECT_EQ(target.buffer != nullptr, c.throughBuffer);
    pairstore::releaseCopyTarget(&target);
    close(from);
    close(to);
    if (c.result != CopyResult::Done) return;
    EXPECT_EQ(target.written, 5 + c.length);
    auto begin = static_cast<size_t>(c.offset);
    EXPECT_EQ(testsupport::readFile("to"),
              concat({before, slice(Source, begin, begin + static_cast<size_t>(c.length))}));
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, RangeCopyTest,
    testing::Values(CopyCase{"NoShiftInTheKernel", false, 5, (3 << 20) - 5, CopyResult::Done, false},
                    CopyCase{"WholeFileThroughTheBuffer", true, 0, 3 << 20, CopyResult::Done, true},
                    CopyCase{"WholePageShiftInTheKernel", false, 4096 + 5, 1 << 20, CopyResult::Done, false},
                    CopyCase{"UnevenShiftThroughTheBuffer", false, 1000, (1 << 20) + 7, CopyResult::Done, true},
                    CopyCase{"MiddleRangeThroughTheBuffer", true, 1000, (1 << 20) + 7, CopyResult::Done, true},
                    CopyCase{"PastTheEndInTheKernel", false, (3 << 20) - 4096 + 5, 4092, CopyResult::ReadFailed, true},
                    CopyCase{"PastTheEndThroughTheBuffer", true, (3 << 20) - 10, 11, CopyResult::ReadFailed, true}),
    [](const testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

// A full device refuses the bytes whichever way they come.
TEST(RangeCopyFailureTest, AFullDeviceIsAFailedWrite) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("from"), Source);
    int from = open(dir.file("from").c_str(), O_RDONLY);
    int full = open("/dev/full", O_WRONLY);
    if (full < 0) GTEST_SKIP() << "no /dev/full here";
    for (bool refused : {false, true}) {
        pairstore::CopyTarget target = pairstore::copyTargetFor(full);
        target.copyRefused = refused;
        EXPECT_EQ(pairstore::copyRange(from, 0, 4096, &target), CopyResult::WriteFailed);
        EXPECT_EQ(pairstore::appendBytes(Source.data(), 4096, &target), CopyResult::WriteFailed);
        pairstore::releaseCopyTarget(&target);
    }
    close(from);
    close(full);
}

}  // namespace

// SPDX-License-Identifier: MIT
// What kestrum's runs cost the system, seen from outside: the peak memory of a rewrite
// of a large pair (the data file never passes through memory), the syncs of each run
// (a rewrite pushes each new file to the disk once and the directory twice, a listing
// or an extraction syncs nothing), and the copy calls of a rewrite (one per run of
// chunks that lie back to back, never one per chunk). The system calls are counted by
// strace; where it cannot trace (not installed, or tracing is forbidden) those tests
// are skipped and say why.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "program_runner.h"
#include "robustness_support.h"
#include "test_support.h"

namespace {

using testsupport::Bytes;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool AddressSanitizer = true;
#else
constexpr bool AddressSanitizer = false;
#endif
#else
constexpr bool AddressSanitizer = false;
#endif

constexpr int64_t MiB = int64_t{1} << 20;

// A rewrite's arguments after the extension, with the chunk count and data size it
// leaves on a pair of `chunks` chunks of `chunkSize` bytes, given a source of
// `sourceSize` bytes.
struct Rewrite {
    const char* name;
    std::vector<std::string> args;
    int chunkChange;
    int chunkSizesChange;  // in chunks of chunkSize, beside the source's bytes
    bool addsSource;
};

const std::vector<Rewrite> Rewrites = {
    {"Insert", {"-i", "source.bin", "5"}, +1, 0, true},
    {"Replace", {"-r", "source.bin", "5"}, 0, -1, true},
    {"Delete", {"-d", "5"}, -1, -1, false},
};

std::string rewriteName(const testing::TestParamInfo<Rewrite>& info) { return info.param.name; }
void PrintTo(const Rewrite& rewrite, std::ostream* out) { *out << rewrite.name; }

std::vector<std::string> withExtension(const std::vector<std::string>& args) {
    std::vector<std::string> all{"WL6"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

Bytes headerOf(const std::vector<uint32_t>& offsets) {
    Bytes header;
    for (uint32_t offset : offsets) testsupport::appendU32(header, offset);
    return header;
}

std::vector<uint32_t> evenOffsets(uint32_t chunks, uint32_t chunkSize) {
    std::vector<uint32_t> offsets;
    for (uint32_t chunk = 0; chunk < chunks; ++chunk) offsets.push_back(chunk * chunkSize);
    return offsets;
}

Bytes patternBytes(int64_t size) {
    Bytes bytes(static_cast<size_t>(size));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + i / 251);
    return bytes;
}

int64_t fileSize(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    return file ? static_cast<int64_t>(file.tellg()) : -1;
}

// ---------------------------------------------------------------------------------
// Peak memory

// 1 GiB of data in 4096 chunks of 256 KiB, as a sparse file that takes no disk.
constexpr uint32_t SparseChunks = 4096;
constexpr uint32_t SparseChunkSize = 256 * 1024;
constexpr int64_t SourceSize = 65536;

class LargePairRewrite : public testing::TestWithParam<Rewrite> {};

TEST_P(LargePairRewrite, StaysUnderEightMebibytesOfMemory) {
    const Rewrite& rewrite = GetParam();
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("audiohed.WL6"), headerOf(evenOffsets(SparseChunks, SparseChunkSize)));
    const int64_t dataSize = int64_t{SparseChunks} * SparseChunkSize;
    testsupport::writeFile(dir.file("audiot.WL6"), Bytes{});
    ASSERT_EQ(truncate(dir.file("audiot.WL6").c_str(), dataSize), 0);
    testsupport::writeFile(dir.file("source.bin"), patternBytes(SourceSize));

    const testsupport::ProgramRun run = testsupport::runProgram(KESTRUM_PATH, withExtension(rewrite.args), dir.path);
    ASSERT_EQ(run.status, 1) << "signal " << run.signal << "\n" << run.output << run.errors;
    EXPECT_EQ(fileSize(dir.file("audiohed.WL6")), (int64_t{SparseChunks} + rewrite.chunkChange) * 4);
    EXPECT_EQ(fileSize(dir.file("audiot.WL6")),
              dataSize + int64_t{rewrite.chunkSizesChange} * SparseChunkSize + (rewrite.addsSource ? SourceSize : 0));

    // AddressSanitizer's shadow memory and quarantine are counted in the peak.
    if (AddressSanitizer) GTEST_SKIP() << "built with AddressSanitizer: the peak memory says nothing here";
    const int64_t peakBytes = int64_t{run.peakResidentKiB} * 1024;
    EXPECT_LT(peakBytes, 8 * MiB) << "peak resident memory " << run.peakResidentKiB << " KiB";
}

INSTANTIATE_TEST_SUITE_P(SparseGibibyte, LargePairRewrite, testing::ValuesIn(Rewrites), rewriteName);

// ---------------------------------------------------------------------------------
// System calls counted by strace

// Why strace cannot be used here, or empty when it can.
std::string straceUnusable(const std::string& strace) {
    if (strace.empty()) return "strace is not installed";
    testsupport::TempDir dir;
    testsupport::ProgramRun probe = testsupport::runProgram(strace, {"-o", "/dev/null", "/bin/true"}, dir.path);
    if (probe.status != 0) return "strace cannot trace here (ptrace forbidden?)";
    return "";
}

// One traced system call: its name and the path of its first descriptor ("" if none).
struct Call {
    std::string name;
    std::string path;
};

// A line of strace -f -y: "PID name(FD<path>, ..." or "name(FD<path>, ...". A call
// split by another process's is counted at its start, not at its "resumed" end.
bool parseCall(const std::string& line, Call* call) {
    if (line.find("resumed>") != std::string::npos) return false;
    size_t at = line.find_first_not_of("0123456789 ");
    size_t open = line.find('(', at);
    if (at == std::string::npos || open == std::string::npos || open == at) return false;
    call->name = line.substr(at, open - at);
    if (call->name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_0123456789") != std::string::npos) return false;
    size_t path = line.find_first_not_of("-0123456789", open + 1);
    if (path != std::string::npos && path > open + 1 && line[path] == '<') {
        size_t end = line.find('>', path);
        if (end != std::string::npos) call->path = line.substr(path + 1, end - path - 1);
    }
    return true;
}

// The calls of program run under strace -f -y, tracing only `calls`.
struct Traced {
    int status;
    std::vector<Call> calls;
};

Traced traceKestrum(const std::string& strace, const std::string& calls, const std::vector<std::string>& args,
                    const std::string& dir) {
    const std::string log = dir + "/strace.log";
    std::vector<std::string> straceArgs{"-f", "-y", "-e", "trace=" + calls, "-o", log, KESTRUM_PATH};
    straceArgs.insert(straceArgs.end(), args.begin(), args.end());
    testsupport::ProgramRun run = testsupport::runProgram(strace, straceArgs, dir, {.seconds = 60});
    Traced traced{run.status, {}};
    std::ifstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        Call call{};
        if (parseCall(line, &call)) traced.calls.push_back(call);
    }
    std::remove(log.c_str());
    return traced;
}

class TracedRun : public testing::Test {
protected:
    void SetUp() override {
        strace = robustness::findProgram("strace");
        std::string why = straceUnusable(strace);
        if (!why.empty()) GTEST_SKIP() << why;
        char resolved[PATH_MAX];
        ASSERT_NE(realpath(dir.path.c_str(), resolved), nullptr);
        directory = resolved;
    }

    void writePair(const std::vector<uint32_t>& offsets, int64_t dataSize) {
        testsupport::writeFile(dir.file("audiohed.WL6"), headerOf(offsets));
        testsupport::writeFile(dir.file("audiot.WL6"), patternBytes(dataSize));
        testsupport::writeFile(dir.file("source.bin"), patternBytes(4000));
    }

    std::string strace;
    testsupport::TempDir dir;
    std::string directory;  // dir.path with no link in it, as strace shows it
};

const char* const SyncCalls = "fsync,fdatasync,sync_file_range,syncfs,sync";

struct SyncCase {
    const char* name;
    std::vector<std::string> args;
    bool rewrites;
};

void PrintTo(const SyncCase& run, std::ostream* out) { *out << run.name; }

class RunSyncs : public TracedRun, public testing::WithParamInterface<SyncCase> {};

// Each new file is synced once with its size, the directory once before the renames
// and once after; a run that only reads syncs nothing.
TEST_P(RunSyncs, AreExactlyTheOnesThatMakeTheRewriteDurable) {
    const SyncCase& run = GetParam();
    writePair(evenOffsets(40, 100), 4000);
    Traced traced = traceKestrum(strace, SyncCalls, withExtension(run.args), dir.path);
    ASSERT_EQ(traced.status, 1);

    std::map<std::string, int> counted;
    for (const Call& call : traced.calls) {
        // Starting the write-out of the new data file early is a hint, not a sync.
        if (call.name == "sync_file_range" && call.path == directory + "/.audiot.WL6.new") continue;
        ++counted[call.name + " " + call.path];
    }
    std::map<std::string, int> expected;
    if (run.rewrites) {
        expected["fdatasync " + directory + "/.audiohed.WL6.new"] = 1;
        expected["fdatasync " + directory + "/.audiot.WL6.new"] = 1;
        expected["fsync " + directory] = 2;
    }
    EXPECT_EQ(counted, expected);
}

INSTANTIATE_TEST_SUITE_P(EveryAction, RunSyncs,
                         testing::Values(SyncCase{"Insert", {"-i", "source.bin", "5"}, true},
                                         SyncCase{"Replace", {"-r", "source.bin", "5"}, true},
                                         SyncCase{"Delete", {"-d", "5"}, true}, SyncCase{"Listing", {}, false},
                                         SyncCase{"Extraction", {"-e"}, false}),
                         [](const testing::TestParamInfo<SyncCase>& info) { return std::string(info.param.name); });

// The calls that move chunk bytes, whether the kernel copies or the buffer reads and
// writes. A run shifted by part of a page goes through the buffer by design (the
// kernel copies such a run badly): at most 1 MiB a read, so the small pairs below
// still cost one read and one write per run, and the counts hold either way.
const char* const CopyCalls = "copy_file_range,read,pread64,write,pwrite64";

constexpr uint32_t ManyChunks = 10000;
constexpr uint32_t SmallChunk = 100;
// Calls beside one per run: a kernel copy that is refused once, the end of a file.
constexpr int FewCalls = 4;

// A header whose every other chunk points back before its own start: those are
// unreadable and kept empty, and each readable chunk overlaps the one before it, so
// no two of them can join one run.
std::vector<uint32_t> sawtoothOffsets(uint32_t chunks) {
    std::vector<uint32_t> offsets;
    for (uint32_t chunk = 0; chunk < chunks; ++chunk) offsets.push_back((chunk / 2 + chunk % 2 * 2) * SmallChunk);
    return offsets;
}

struct CopyCase {
    const char* name;
    std::vector<uint32_t> offsets;
    std::vector<std::string> args;
    int runs;  // byte ranges of the old data file the new one is made of
};

void PrintTo(const CopyCase& rewrite, std::ostream* out) { *out << rewrite.name; }

class RewriteCopies : public TracedRun, public testing::WithParamInterface<CopyCase> {};

TEST_P(RewriteCopies, AreOneCallPerRunOfChunks) {
    const CopyCase& rewrite = GetParam();
    writePair(rewrite.offsets, int64_t{ManyChunks} * SmallChunk);
    Traced traced = traceKestrum(strace, CopyCalls, withExtension(rewrite.args), dir.path);
    ASSERT_EQ(traced.status, 1);
    int reads = 0, writes = 0;
    for (const Call& call : traced.calls) {
        if (call.path == directory + "/audiot.WL6") ++reads;
        if (call.path == directory + "/.audiot.WL6.new") ++writes;
    }
    // At least one read: the trace saw the copy at all.
    EXPECT_GE(reads, 1) << "no call read the old data file";
    EXPECT_LE(reads, rewrite.runs + FewCalls) << "calls that read the old data file";
    EXPECT_LE(writes, rewrite.runs + FewCalls) << "calls that write the new data file beside the copies";
}

INSTANTIATE_TEST_SUITE_P(
    TenThousandChunks, RewriteCopies,
    testing::Values(CopyCase{"GaplessInsert", evenOffsets(ManyChunks, SmallChunk), {"-i", "source.bin", "5000"}, 2},
                    CopyCase{"GaplessReplace", evenOffsets(ManyChunks, SmallChunk), {"-r", "source.bin", "5000"}, 2},
                    CopyCase{"GaplessDelete", evenOffsets(ManyChunks, SmallChunk), {"-d", "5000"}, 2},
                    CopyCase{"OverlappingDelete", sawtoothOffsets(ManyChunks), {"-d", "5000"}, ManyChunks / 2}),
    [](const testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

}  // namespace

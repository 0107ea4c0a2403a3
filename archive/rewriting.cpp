// SPDX-License-Identifier: MIT
// The plan of a rewrite: which old chunk goes where in the new pair, and the source's
// place among them. The pair store (pairstore/include/rewrite.h) does the rest: the
// new header from the planned sizes, the new data file from ranges of the old one and
// the source's bytes, the commit that leaves the old pair or the new one whenever the
// run is killed. This module words its outcome.
#include "rewriting.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "archive_index.h"
#include "rewrite.h"

namespace kestrum {

pairstore::ChunkChange changeOf(const RewritePlan& plan) {
    pairstore::ChunkChange change{plan.target, pairstore::ChangeKind::Remove, {nullptr, -1, 0}};
    if (plan.use == TargetUse::InsertSource) change.kind = pairstore::ChangeKind::InsertBefore;
    if (plan.use == TargetUse::ReplaceBySource) change.kind = pairstore::ChangeKind::Replace;
    if (plan.source != nullptr) change.chunk = {plan.source->bytes, plan.source->descriptor, plan.source->size};
    return change;
}

int64_t plannedDataSize(const RewritePlan& plan) {
    const pairstore::ChunkChange change = changeOf(plan);
    return pairstore::plannedDataSize(archiveIndex.pair, {&change, 1});
}

namespace {

using pairstore::RewriteOutcome;

void printCannotWrite(const char* path) { std::printf("Error: cannot write %s\n", path); }

// "cann't" is the tool's own spelling, kept as users know it.
void reportOutcome(RewriteOutcome outcome, const RewritePlan& plan) {
    switch (outcome) {
        case RewriteOutcome::Done: break;
        case RewriteOutcome::CannotWriteHeader: printCannotWrite(archiveIndex.headerPath); break;
        case RewriteOutcome::JournalInTheWay:
            printCannotWrite(archiveIndex.headerPath);
            std::printf("Error: %s is in the way and is no journal of this pair: move it elsewhere, then try again\n",
                        pairstore::journalName(archiveIndex.pair).c_str());
            break;
        // The header is the new one already; the next run puts the new data file in place.
        case RewriteOutcome::Unfinished:
        case RewriteOutcome::CannotWriteData: printCannotWrite(archiveIndex.dataPath); break;
        case RewriteOutcome::NoMemory: std::printf("Error: Not enough memory\n"); break;
        case RewriteOutcome::TooLarge: std::printf("Error: Result too large\n"); break;
        case RewriteOutcome::SourceUnreadable: std::printf("Error: cann't read file %s\n", plan.source->name); break;
        case RewriteOutcome::DataUnreadable: std::printf("Error: cannot read %s\n", archiveIndex.dataPath); break;
        case RewriteOutcome::DataChanged:
            std::printf("Error: %s changed during the rewrite\n", archiveIndex.dataPath);
            break;
    }
}

void rewritePair(const RewritePlan& plan) {
    if (archiveIndex.pair.data.stamp.size <= 0) {
        std::printf("Error: Fatal error!\n");
        return;
    }
    const pairstore::ChunkChange change = changeOf(plan);
    const pairstore::RewritePlan changes{&change, 1};
    const int64_t count = pairstore::newChunkCount(archiveIndex.chunkCount, changes);
    if (pairstore::plannedDataSize(archiveIndex.pair, changes) > MaxFileSize || count * 4 > MaxFileSize) {
        std::printf("Error: Result too large\n");
        return;
    }
    reportOutcome(pairstore::rewritePair(archiveIndex.pair, changes), plan);
}

// Reads a source that has no size to go by (a pipe, a file of /proc) to its end.
SourceProblem readToEnd(int descriptor, Source* source) {
    int64_t capacity = 0;
    for (;;) {
        if (source->size == capacity) {
            if (capacity > MaxFileSize) return SourceProblem::TooLarge;
            capacity = std::max<int64_t>(capacity * 2, 65536);
            void* grown = std::realloc(source->bytes, static_cast<size_t>(capacity));
            if (grown == nullptr) return SourceProblem::NoMemory;
            source->bytes = static_cast<uint8_t*>(grown);
        }
        ssize_t got = read(descriptor, source->bytes + source->size, static_cast<size_t>(capacity - source->size));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return SourceProblem::CannotRead;
        if (got == 0) return SourceProblem::None;
        source->size += got;
    }
}

SourceProblem examineSource(int descriptor, Source* source) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) return SourceProblem::CannotOpen;
    // A device has no end to read to.
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return SourceProblem::CannotRead;
    if (!S_ISREG(status.st_mode) || status.st_size == 0) return readToEnd(descriptor, source);
    if (status.st_size > MaxFileSize) return SourceProblem::TooLarge;
    source->descriptor = descriptor;
    source->size = status.st_size;
    return SourceProblem::None;
}

// "cann't" is the tool's own spelling, kept as users know it.
bool reportSourceProblem(const Source& source) {
    switch (source.problem) {
        case SourceProblem::None: return false;
        case SourceProblem::CannotOpen: std::printf("Error: cann't open file %s\n", source.name); break;
        case SourceProblem::CannotRead: std::printf("Error: cann't read file %s\n", source.name); break;
        case SourceProblem::TooLarge: std::printf("Error: Result too large\n"); break;
        case SourceProblem::NoMemory: std::printf("Error: Not enough memory\n"); break;
    }
    return true;
}

}  // namespace

Source takeSource(const char* file) {
    Source source{file, -1, nullptr, 0, SourceProblem::None};
    // A FIFO waits here for its writer, as any reader of a pipe does.
    int descriptor = open(file, O_RDONLY | O_CLOEXEC);
    source.problem = descriptor < 0 ? SourceProblem::CannotOpen : examineSource(descriptor, &source);
    if (descriptor >= 0 && source.descriptor != descriptor) static_cast<void>(close(descriptor));
    if (source.problem != SourceProblem::None) {
        std::free(source.bytes);
        source.bytes = nullptr;
    }
    return source;
}

void releaseSource(Source* source) {
    if (source->descriptor >= 0) static_cast<void>(close(source->descriptor));
    std::free(source->bytes);
    *source = Source{};
}

void storeChunk(const Source& source, int32_t n, bool replace) {
    // A number outside the pair silently means the last chunk, as a missing one does: intended.
    if (n < 0 || n >= archiveIndex.chunkCount) n = archiveIndex.chunkCount - 1;
    if (reportSourceProblem(source)) return;
    rewritePair(RewritePlan{n, replace ? TargetUse::ReplaceBySource : TargetUse::InsertSource, &source});
}

void deleteChunk(int32_t n) {
    if (n < 0 || n >= archiveIndex.chunkCount) {
        std::printf("Error: Invalid chunk number: %d\n", n);
        return;
    }
    rewritePair(RewritePlan{n, TargetUse::Drop, nullptr});
}

}  // namespace kestrum

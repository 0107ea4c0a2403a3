// SPDX-License-Identifier: MIT
// A rewrite never edits the pair in place. The new header is computed whole from the
// offsets and goes to its work file in one write; the new data file is then filled
// from runs of the old one: the kept chunks that lie back to back in the old data file
// are copied as one range, the source's bytes at their place between them, so that
// nothing of the data file passes through memory. Only when both new files are
// complete and synced are they put in place (pair_commit.cpp says how, so that a kill
// at any moment leaves the old pair or the new one); until then the pair is untouched,
// and a failure removes them.
#include "rewriting.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive_index.h"
#include "crash_point.h"
#include "interruption.h"
#include "pair_commit.h"
#include "range_copy.h"

namespace kestrum {

int32_t newChunkCount(const RewritePlan& plan) {
    int32_t count = archiveIndex.chunkCount;
    if (plan.use == TargetUse::InsertSource) return count + 1;
    if (plan.use == TargetUse::Drop) return count - 1;
    return count;
}

int32_t oldChunkAt(const RewritePlan& plan, int32_t position) {
    if (position < plan.target) return position;
    switch (plan.use) {
        case TargetUse::InsertSource: return position == plan.target ? -1 : position - 1;
        case TargetUse::ReplaceBySource: return position == plan.target ? -1 : position;
        case TargetUse::Drop: return position + 1;
    }
    return -1;
}

namespace {

// An unreadable chunk is kept as an empty one.
int64_t keptChunkSize(int32_t old) { return std::max<int64_t>(readableChunkSize(old), 0); }

int64_t placedSize(const RewritePlan& plan, int32_t old) { return old < 0 ? plan.source->size : keptChunkSize(old); }

}  // namespace

int64_t plannedDataSize(const RewritePlan& plan) {
    int64_t total = 0;
    for (int32_t position = 0; position < newChunkCount(plan); ++position)
        total += placedSize(plan, oldChunkAt(plan, position));
    return total;
}

namespace {

enum class Outcome { Done, SourceUnreadable, DataUnreadable, DataChanged, CannotWrite };

// The new header, entry by entry as the new data file will hold the chunks; null when
// there is no room for it. The planned size was checked to fit the entries.
uint8_t* encodeHeader(const RewritePlan& plan, int32_t count) {
    auto* bytes = static_cast<uint8_t*>(std::malloc(std::max<size_t>(static_cast<size_t>(count) * 4, 1)));
    if (bytes == nullptr) return nullptr;
    int64_t offset = 0;
    for (int32_t position = 0; position < count; ++position) {
        auto value = static_cast<uint32_t>(offset);
        uint8_t* entry = bytes + static_cast<size_t>(position) * 4;
        entry[0] = static_cast<uint8_t>(value);
        entry[1] = static_cast<uint8_t>(value >> 8);
        entry[2] = static_cast<uint8_t>(value >> 16);
        entry[3] = static_cast<uint8_t>(value >> 24);
        offset += placedSize(plan, oldChunkAt(plan, position));
    }
    return bytes;
}

// A byte range of the old data file that goes to the new one in one copy.
struct Run {
    int64_t start;
    int64_t length;
};

Outcome copyRun(const Run& run, CopyTarget* target) {
    if (run.length == 0) return Outcome::Done;
    CopyResult result = copyRange(archiveIndex.data.descriptor, run.start, run.length, target);
    if (result == CopyResult::ReadFailed) return Outcome::DataUnreadable;
    return result == CopyResult::Done ? Outcome::Done : Outcome::CannotWrite;
}

Outcome copySource(const Source& source, CopyTarget* target) {
    CopyResult result = source.bytes != nullptr || source.size == 0
                            ? appendBytes(source.bytes, source.size, target)
                            : copyRange(source.descriptor, 0, source.size, target);
    if (result == CopyResult::ReadFailed) return Outcome::SourceUnreadable;
    return result == CopyResult::Done ? Outcome::Done : Outcome::CannotWrite;
}

// The new data file in the order of the new header: kept chunks that follow each other
// in the old file join one run, so a pair without gaps is copied in at most two runs.
Outcome copyData(const RewritePlan& plan, CopyTarget* target) {
    Run pending{0, 0};
    for (int32_t position = 0; position < newChunkCount(plan); ++position) {
        int32_t old = oldChunkAt(plan, position);
        if (old < 0) {
            Outcome outcome = copyRun(pending, target);
            if (outcome == Outcome::Done) outcome = copySource(*plan.source, target);
            if (outcome != Outcome::Done) return outcome;
            pending = Run{0, 0};
            continue;
        }
        int64_t size = keptChunkSize(old);
        if (size == 0) continue;
        int64_t start = archiveIndex.offsets[old];
        if (pending.length > 0 && pending.start + pending.length == start) {
            pending.length += size;
            continue;
        }
        Outcome outcome = copyRun(pending, target);
        if (outcome != Outcome::Done) return outcome;
        pending = Run{start, size};
    }
    return copyRun(pending, target);
}

// The access ACL of replaced goes to the new file as it is; a new file that inherited
// one from its directory where replaced has none loses it. False when replaced has one
// that cannot be copied: the new file must not give anyone more than the old one did.
bool copyAccessAcl(int descriptor, const std::string& replaced) {
    constexpr const char* AclName = "system.posix_acl_access";
    const ssize_t size = getxattr(replaced.c_str(), AclName, nullptr, 0);
    if (size < 0 && (errno == ENODATA || errno == ENOTSUP)) {
        return fremovexattr(descriptor, AclName) == 0 || errno == ENODATA || errno == ENOTSUP;
    }
    if (size <= 0) return false;
    void* acl = std::malloc(static_cast<size_t>(size));
    if (acl == nullptr) return false;
    const ssize_t got = getxattr(replaced.c_str(), AclName, acl, static_cast<size_t>(size));
    const bool copied = got > 0 && fsetxattr(descriptor, AclName, acl, static_cast<size_t>(got), 0) == 0;
    std::free(acl);
    return copied;
}

// The new file takes the mode and the ACL of the one it replaces, and as root its owner
// and group too, or the rewrite fails. An ordinary user keeps the group where the
// system lets it; where it does not, the group the new file has instead gets nothing.
bool takeOwnership(int descriptor, const std::string& replaced) {
    struct stat status {};
    if (stat(replaced.c_str(), &status) != 0) return true;
    mode_t mode = status.st_mode & 07777;
    if (geteuid() == 0) {
        if (fchown(descriptor, status.st_uid, status.st_gid) != 0) return false;
    } else if (fchown(descriptor, static_cast<uid_t>(-1), status.st_gid) != 0) {
        mode &= ~static_cast<mode_t>(S_IRWXG);
    }
    // After the owner, since a change of owner clears the set-id bits; the mode after
    // the ACL, whose mask is the mode's group bits.
    return copyAccessAcl(descriptor, replaced) && fchmod(descriptor, mode) == 0;
}

// A file the user could not open for writing is not replaced either, as rm asks before
// it removes a write-protected file; root, who may write anything, is held to the bits.
bool writable(const std::string& path, const struct stat& status) {
    if (geteuid() == 0) return (status.st_mode & 0222) != 0;
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// Whether the rename over path can work: a directory with the sticky bit lets a user
// replace only what he owns, and a file marked immutable or append-only cannot be
// replaced even by root. Found out before anything is written, since the header is
// renamed before the data file and a data file that then stayed would leave the new
// header over the old data.
bool replaceable(const std::string& path) {
    struct stat name {};
    struct stat directory {};
    if (lstat(path.c_str(), &name) != 0 || stat(directoryOf(path).c_str(), &directory) != 0) return true;
    const uid_t user = geteuid();
    if ((directory.st_mode & S_ISVTX) != 0 && user != 0 && user != name.st_uid && user != directory.st_uid)
        return false;
    if (S_ISLNK(name.st_mode)) return true;
    int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return true;
    int flags = 0;
    bool fixed = ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
    static_cast<void>(close(descriptor));
    return !fixed;
}

bool mayReplace(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return true;
    return writable(path, status) && replaceable(path);
}

// Pushes a new file through to the disk, with its size.
bool syncNewFile(int descriptor, const std::string& replaced) {
    return takeOwnership(descriptor, replaced) && fdatasync(descriptor) == 0;
}

// Writes and syncs a new file created for it, and closes it.
bool writeNewHeader(int out, const WorkFiles& files, const uint8_t* header, int32_t count) {
    bool written = writeAll(out, header, int64_t{count} * 4) && syncNewFile(out, files.header);
    return close(out) == 0 && written;
}

// Fills, checks and syncs the new data file created at out; on success it stays open,
// locked, until the pair is in place, else it is closed.
Outcome writeNewData(int out, const RewritePlan& plan, const WorkFiles& files) {
    CopyTarget target = copyTargetFor(out);
    Outcome outcome = copyData(plan, &target);
    releaseCopyTarget(&target);
    // The runs were planned from the files as they were when the pair was opened; only
    // another program can have changed them since, and then the copy is not the pair.
    if (outcome != Outcome::CannotWrite && !pairUnchanged()) outcome = Outcome::DataChanged;
    if (outcome == Outcome::Done && !syncNewFile(out, files.data)) outcome = Outcome::CannotWrite;
    if (outcome == Outcome::Done) {
        lockNewDataFile(out);
    } else {
        static_cast<void>(close(out));
    }
    return outcome;
}

void reportFailure(Outcome outcome, const RewritePlan& plan, const WorkFiles& files) {
    switch (outcome) {
        case Outcome::Done: break;
        case Outcome::SourceUnreadable: std::printf("Error: cann't read file %s\n", plan.source->name); break;
        case Outcome::DataUnreadable: std::printf("Error: cannot read %s\n", files.dataName.c_str()); break;
        case Outcome::DataChanged: std::printf("Error: %s changed during the rewrite\n", files.dataName.c_str()); break;
        case Outcome::CannotWrite: printCannotWrite(files.dataName); break;
    }
}

// Each work file is removed again on failure, and guarded against an interrupt until
// the commit, only once this run has made it: a file that stood at its name is not ours.
void writeNewPair(const RewritePlan& plan, const WorkFiles& files, const uint8_t* header, int32_t count) {
    // The journal is the first thing a rewrite writes, so it is reported as the header.
    if (!beginRewrite(files, archiveIndex.data.stamp)) {
        printCannotWrite(files.headerName);
        if (journalInTheWay(files))
            std::printf("Error: %s is in the way and is no journal of this pair: move it elsewhere, then try again\n",
                        files.journalOpen.c_str());
        return;
    }
    guardOutputs(files.journalOpen.c_str());
    int headerOut = createWorkFile(files.headerNew);
    if (headerOut >= 0) guardOutputs(files.journalOpen.c_str(), files.headerNew.c_str());
    if (headerOut < 0 || !writeNewHeader(headerOut, files, header, count)) {
        if (headerOut >= 0) discard(files.headerNew);
        discard(files.journalOpen);
        releaseOutputs();
        printCannotWrite(files.headerName);
        return;
    }
    crashPoint("header-written");
    int dataOut = createWorkFile(files.dataNew);
    if (dataOut >= 0) guardOutputs(files.journalOpen.c_str(), files.headerNew.c_str(), files.dataNew.c_str());
    Outcome outcome = dataOut < 0 ? Outcome::CannotWrite : writeNewData(dataOut, plan, files);
    if (outcome != Outcome::Done) {
        if (dataOut >= 0) discard(files.dataNew);
        discard(files.headerNew);
        discard(files.journalOpen);
        releaseOutputs();
        reportFailure(outcome, plan, files);
        return;
    }
    crashPoint("data-written");
    releaseOutputs();
    commitPair(files);
    // Synced already; closing releases the lock on the new data file.
    static_cast<void>(close(dataOut));
}

void rewritePair(const RewritePlan& plan) {
    if (archiveIndex.data.stamp.size <= 0) {
        std::printf("Error: Fatal error!\n");
        return;
    }
    const int32_t count = newChunkCount(plan);
    if (plannedDataSize(plan) > MaxFileSize || int64_t{count} * 4 > MaxFileSize) {
        std::printf("Error: Result too large\n");
        return;
    }
    const WorkFiles files = rewriteFilesFor(archiveIndex.headerPath, archiveIndex.dataPath);
    // Where a link leads to a file whose name leaves no room for the work files' suffixes.
    if (const std::string* tooLong = fileWithoutRoomForWorkFiles(files); tooLong != nullptr) {
        printCannotWrite(tooLong == &files.header ? files.headerName : files.dataName);
        return;
    }
    if (!mayReplace(files.header)) {
        printCannotWrite(files.headerName);
        return;
    }
    if (!mayReplace(files.data)) {
        printCannotWrite(files.dataName);
        return;
    }
    uint8_t* header = encodeHeader(plan, count);
    if (header == nullptr) {
        std::printf("Error: Not enough memory\n");
        return;
    }
    writeNewPair(plan, files, header, count);
    std::free(header);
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

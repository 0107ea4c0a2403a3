// SPDX-License-Identifier: MIT
// A run reads one pair: the data file is opened once, under the run's lock on the pair
// (pair_lock.cpp), its size measured then, and the header opened after that; every
// chunk read goes through that one handle, and the header is read through its own, so
// that a header too large to hold is read in windows of it. A rewrite writes both
// files anew (rewrite.cpp), and only under the exclusive lock: what this run reads
// stays the pair it opened.
#include "pair_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "pair_commit.h"
#include "pair_lock.h"

namespace pairstore {

namespace {

// Each turn of openPair follows a settling that put a new data file in place, or a
// shared lock that had to be taken anew as an exclusive one to settle; the next turn
// finds the pair settled unless yet another run was killed in its rewrite meanwhile.
// A hundred such turns in a row do not happen; a pair that keeps needing them is
// given up rather than waited for forever.
constexpr int MaxSettleAttempts = 100;

// Reads size bytes at offset, however many calls that takes; false on an error (error
// gets errno) or when the file ends first (error gets 0).
bool readAt(int descriptor, uint8_t* destination, int64_t size, int64_t offset, int* error) {
    while (size > 0) {
        ssize_t got = pread(descriptor, destination, static_cast<size_t>(size), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            *error = got < 0 ? errno : 0;
            return false;
        }
        destination += got;
        size -= got;
        offset += got;
    }
    return true;
}

void closeHeader(StoredPair* pair) {
    if (pair->header >= 0) static_cast<void>(close(pair->header));
    pair->header = -1;
    std::free(pair->offsets);
    pair->offsets = nullptr;
    pair->chunkCount = 0;
    pair->headerStamp = FileStamp{};
}

// Closes the header and keeps why it failed.
HeaderOutcome failedHeader(StoredPair* pair, HeaderOutcome outcome, int error) {
    closeHeader(pair);
    pair->error = error;
    return outcome;
}

bool isLink(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

std::string resolved(const std::string& path) {
    char* whole = realpath(path.c_str(), nullptr);
    std::string text = whole != nullptr ? whole : "";
    std::free(whole);
    return text;
}

// The work files a killed rewrite may have left: beside the names as given, and, where
// a name is a link, beside the file it leads to, where a run that named the files
// themselves put them.
int workFileSets(const StoredPair& pair, WorkFiles sets[2]) {
    sets[0] = workFilesFor(pair.headerPath, pair.dataPath);
    if (!isLink(pair.headerPath) && !isLink(pair.dataPath)) return 1;
    const std::string header = resolved(pair.headerPath);
    const std::string data = resolved(pair.dataPath);
    if (header.empty() || data.empty()) return 1;
    sets[1] = workFilesFor(header, data);
    return 2;
}

// Whether the header's path leads to the file the data handle holds (when it holds
// one) or that the data file's path leads to.
bool oneFile(const StoredPair& pair) {
    struct stat header {};
    if (stat(pair.headerPath.c_str(), &header) != 0) return false;
    if (pair.data.descriptor >= 0)
        return static_cast<uint64_t>(header.st_dev) == pair.data.stamp.device &&
               static_cast<uint64_t>(header.st_ino) == pair.data.stamp.inode;
    struct stat data {};
    return stat(pair.dataPath.c_str(), &data) == 0 && header.st_dev == data.st_dev && header.st_ino == data.st_ino;
}

// Settles every set of leftovers; Failed at the first that cannot be settled.
Recovery recoverSets(const WorkFiles sets[2], int count, PairWatch* watch) {
    Recovery outcome = Recovery::Settled;
    for (int i = 0; i < count; ++i) {
        Recovery recovery = recoverPair(sets[i], watch);
        if (recovery == Recovery::Failed) return recovery;
        if (recovery == Recovery::DataReplaced) outcome = recovery;
    }
    return outcome;
}

// Takes the data file under the lock and settles what a killed rewrite left first,
// which needs the lock exclusive; when that puts a new data file in place, the run
// takes the new one.
OpenOutcome takePair(StoredPair* pair, PairAccess access, PairWatch* watch) {
    // Refused at once, rather than after waiting for other runs at the turnstile; the
    // lock checks the open files again (pair_lock.cpp).
    if (access == PairAccess::Exclusive && oneFile(*pair)) return OpenOutcome::OneFile;
    WorkFiles sets[2];
    const int setCount = workFileSets(*pair, sets);
    DataHandle& data = pair->data;
    for (int attempt = 0; attempt < MaxSettleAttempts; ++attempt) {
        LockResult lock = lockDataFile(pair->headerPath.c_str(), pair->dataPath.c_str(), access, &data, watch);
        if (lock == LockResult::NotFound) {
            pair->error = errno;
            return OpenOutcome::NotFound;
        }
        if (lock == LockResult::NotRegular) return OpenOutcome::NotRegular;
        if (lock == LockResult::CannotLock) return OpenOutcome::CannotLock;
        if (lock == LockResult::OneFile) return OpenOutcome::OneFile;
        if (lock == LockResult::KeptReplaced) return OpenOutcome::KeptReplaced;
        bool leftovers = leftoversPresent(sets[0]) || (setCount == 2 && leftoversPresent(sets[1]));
        if (!leftovers) return OpenOutcome::Opened;
        // No rewrite of one file can have left them, and finishing one would rename
        // work files over a file that is both of the pair's.
        if (oneFile(*pair)) return OpenOutcome::OneFile;
        if (data.access == PairAccess::Shared && !makeExclusive(pair->dataPath.c_str(), &data, watch)) {
            closeDataFile(&data);
            access = PairAccess::Exclusive;
            continue;
        }
        Recovery recovery = recoverSets(sets, setCount, watch);
        if (recovery == Recovery::Settled) return OpenOutcome::Opened;
        closeDataFile(&data);
        if (recovery == Recovery::Failed) return OpenOutcome::NotSettled;
    }
    return OpenOutcome::KeptReplaced;
}

}  // namespace

OpenOutcome openPair(const std::string& headerPath, const std::string& dataPath, PairAccess access, PairWatch* watch,
                     StoredPair* pair) {
    closePair(pair);
    pair->headerPath = headerPath;
    pair->dataPath = dataPath;
    OpenOutcome outcome = takePair(pair, access, watch);
    if (outcome == OpenOutcome::Opened && pair->data.stamp.size > MaxFileSize) outcome = OpenOutcome::TooLarge;
    if (outcome != OpenOutcome::Opened) closeDataFile(&pair->data);
    return outcome;
}

HeaderOutcome openHeader(StoredPair* pair) {
    closeHeader(pair);
    pair->header = open(pair->headerPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (pair->header < 0) return failedHeader(pair, HeaderOutcome::NotFound, errno);
    struct stat status {};
    if (fstat(pair->header, &status) != 0) return failedHeader(pair, HeaderOutcome::Unreadable, errno);
    if (!S_ISREG(status.st_mode)) return failedHeader(pair, HeaderOutcome::NotRegular, 0);
    if (status.st_size < EntrySize) return failedHeader(pair, HeaderOutcome::TooShort, 0);
    if (status.st_size > MaxFileSize) return failedHeader(pair, HeaderOutcome::TooLarge, 0);
    if (!stampOpenFile(pair->header, &pair->headerStamp)) return failedHeader(pair, HeaderOutcome::Unreadable, errno);
    pair->chunkCount = static_cast<int32_t>(status.st_size / EntrySize);
    return HeaderOutcome::Read;
}

HeaderOutcome loadOffsets(StoredPair* pair) {
    const HeaderOutcome outcome = openHeader(pair);
    if (outcome != HeaderOutcome::Read) return outcome;
    const auto count = static_cast<size_t>(pair->chunkCount);
    pair->offsets = static_cast<int32_t*>(std::malloc(count * sizeof(int32_t)));
    if (pair->offsets == nullptr) return failedHeader(pair, HeaderOutcome::NoMemory, ENOMEM);
    if (!readOffsetWindow(pair, 0, pair->chunkCount, pair->offsets))
        return failedHeader(pair, HeaderOutcome::Unreadable, pair->error);
    return HeaderOutcome::Read;
}

bool readOffsetWindow(StoredPair* pair, int32_t first, int32_t count, int32_t* entries) {
    if (first < 0 || count < 0 || count > pair->chunkCount - first) {
        pair->error = EINVAL;
        return false;
    }
    // Decoded in place: each entry takes the room of its own four bytes.
    auto* bytes = reinterpret_cast<uint8_t*>(entries);
    const int64_t size = int64_t{count} * EntrySize;
    if (!readAt(pair->header, bytes, size, int64_t{first} * EntrySize, &pair->error)) return false;
    for (int32_t i = 0; i < count; ++i) entries[i] = decodeEntry(bytes + int64_t{i} * EntrySize);
    return true;
}

ChunkExtent chunkAt(const StoredPair& pair, int32_t index) { return chunkInWindow(pair, pair.offsets, 0, index); }

ChunkExtent chunkInWindow(const StoredPair& pair, const int32_t* entries, int32_t first, int32_t index) {
    const int64_t dataSize = pair.data.stamp.size;
    const int32_t at = index - first;
    const int64_t end = index == pair.chunkCount - 1 ? dataSize : int64_t{entries[at + 1]};
    return chunkExtent(entries[at], end, dataSize);
}

bool readData(StoredPair* pair, int64_t offset, int64_t size, uint8_t* destination) {
    return readAt(pair->data.descriptor, destination, size, offset, &pair->error);
}

bool pairUnchanged(const StoredPair& pair) {
    return stillAsStamped(pair.dataPath.c_str(), pair.data.stamp) &&
           stillAsStamped(pair.headerPath.c_str(), pair.headerStamp);
}

void closePair(StoredPair* pair) {
    closeDataFile(&pair->data);
    closeHeader(pair);
    pair->error = 0;
}

}  // namespace pairstore

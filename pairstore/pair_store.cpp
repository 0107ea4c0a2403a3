// SPDX-License-Identifier: MIT
// The audio file pair of Wolf3D, named after the data extension EXT:
//
// audiohed.EXT, the header, is nothing but a table of chunk offsets: signed 32-bit
// little-endian integers, entry i being the byte offset of chunk i in the data file.
// There is no signature, version or count; the number of chunks N is the header's size
// divided by 4, and one to three trailing bytes are ignored. A header of fewer than 4
// bytes is refused, so an open pair has at least one chunk.
//
// audiot.EXT, the data file, holds the chunk bytes with no header of its own. Chunk i
// runs from entry i up to entry i+1; the last chunk runs from its entry to the end of
// the data file, so its end is never stored. Equal neighbouring entries make an empty
// chunk. A chunk is readable only when its size is not negative and it lies inside the
// data file. Neither file may reach 2 GiB, the limit of the signed 32-bit offsets.
//
// A run reads one pair: the data file is opened once, under the run's lock on the pair
// (pair_lock.cpp), its size measured then, and the header read after that; every chunk
// read goes through that one handle. A rewrite writes both files anew (rewrite.cpp).
#include "pair_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "pair_commit.h"

namespace pairstore {

namespace {

// Each turn of openPair follows a settling that put a new data file in place, or a
// shared lock that had to be taken anew as an exclusive one to settle; the next turn
// finds the pair settled unless yet another run was killed in its rewrite meanwhile.
// A hundred such turns in a row do not happen; a pair that keeps needing them is
// given up rather than waited for forever.
constexpr int MaxSettleAttempts = 100;

int32_t decodeEntry(const uint8_t* bytes) {
    uint32_t value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                     static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return static_cast<int32_t>(value);
}

// Reads size bytes at offset, however many calls that takes; false on an error or when
// the file ends first.
bool readAt(int descriptor, uint8_t* destination, int64_t size, int64_t offset) {
    while (size > 0) {
        ssize_t got = pread(descriptor, destination, static_cast<size_t>(size), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        destination += got;
        size -= got;
        offset += got;
    }
    return true;
}

// Reads the whole offset table and decodes it in place; null for a header that cannot
// be read whole (a short read or a full memory count as an unreadable header).
int32_t* loadOffsets(int header, int32_t count) {
    size_t byteCount = static_cast<size_t>(count) * 4;
    auto* table = static_cast<int32_t*>(std::malloc(byteCount));
    if (table == nullptr) return nullptr;
    auto* bytes = reinterpret_cast<uint8_t*>(table);
    if (!readAt(header, bytes, static_cast<int64_t>(byteCount), 0)) {
        std::free(table);
        return nullptr;
    }
    for (int32_t i = 0; i < count; ++i) table[i] = decodeEntry(bytes + static_cast<size_t>(i) * 4);
    return table;
}

// The header's size, or -1 when it cannot be opened or is no regular file.
int64_t openHeaderFile(const std::string& path, int* header) {
    *header = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (*header < 0) return -1;
    struct stat status {};
    if (fstat(*header, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return status.st_size;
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
        if (lock == LockResult::NotFound) return OpenOutcome::NotFound;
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

int32_t* readOffsets(StoredPair* pair, int32_t* count) {
    int header = -1;
    int64_t size = openHeaderFile(pair->headerPath, &header);
    int32_t* table = nullptr;
    *count = static_cast<int32_t>(size / 4);
    if (size >= 4 && size <= MaxFileSize && stampOpenFile(header, &pair->headerStamp))
        table = loadOffsets(header, *count);
    if (header >= 0) static_cast<void>(close(header));
    if (table == nullptr) *count = 0;
    return table;
}

bool readData(const StoredPair& pair, int64_t offset, int64_t size, uint8_t* destination) {
    return readAt(pair.data.descriptor, destination, size, offset);
}

bool pairUnchanged(const StoredPair& pair) {
    return stillAsStamped(pair.dataPath.c_str(), pair.data.stamp) &&
           stillAsStamped(pair.headerPath.c_str(), pair.headerStamp);
}

void closePair(StoredPair* pair) {
    closeDataFile(&pair->data);
    pair->headerStamp = FileStamp{};
}

}  // namespace pairstore

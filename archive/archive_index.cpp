// SPDX-License-Identifier: MIT
// kestrum's view of the pair (whose format pairstore/format/pair_format.h describes): the
// pair store opens it and reads it; this module keeps the index the actions work on,
// tells which chunks can be read, and words what the pair store did for the user.
#include "archive_index.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kestrum {

ArchiveIndex archiveIndex{};
const char* archiveExtension = nullptr;
char formatBuffer[FormatBufferSize];

const char* formatText(const char* format, ...) {
    va_list values;
    va_start(values, format);
    std::vsnprintf(formatBuffer, sizeof formatBuffer, format, values);
    va_end(values);
    return formatBuffer;
}

void resetArchive() {
    pairstore::closePair(&archiveIndex.pair);
    archiveIndex = ArchiveIndex{};
}

namespace {

void copyPath(char* path, const char* text) {
    std::strncpy(path, text, PathBufferSize - 1);
    path[PathBufferSize - 1] = '\0';
}

void printSummary() {
    std::printf("FileIO: Audio Files:\n");
    std::printf("-> head: %s\n", archiveIndex.headerPath);
    std::printf("-> main: %s\n", archiveIndex.dataPath);
    std::printf("-> Total Chunks: %d\n", archiveIndex.chunkCount);
}

int32_t readHeader() {
    // Every reason the header cannot be read gets the one message.
    if (pairstore::loadOffsets(&archiveIndex.pair) != pairstore::HeaderOutcome::Read) {
        std::printf("FileIO: Error opening header file: %s\n", archiveIndex.headerPath);
        return 0;
    }
    archiveIndex.chunkCount = archiveIndex.pair.chunkCount;
    printSummary();
    return archiveIndex.chunkCount;
}

void printWaiting(void*, const char* dataPath) {
    std::printf("FileIO: Waiting for another run on %s...\n", dataPath);
    static_cast<void>(std::fflush(stdout));
}

void printSettled(void*, const pairstore::SettleNote& note) {
    const char* path = note.path.c_str();
    switch (note.step) {
        case pairstore::SettleStep::RemovedUnfinished:
            std::printf("FileIO: Removed %s, left by an unfinished rewrite\n", path);
            break;
        case pairstore::SettleStep::CannotRemoveUnfinished:
            std::printf("FileIO: Cannot remove %s, left by an unfinished rewrite\n", path);
            break;
        case pairstore::SettleStep::CannotRename:
            std::printf("FileIO: Cannot finish an interrupted rewrite: cannot rename %s\n", path);
            break;
        case pairstore::SettleStep::CannotRemoveJournal:
            std::printf("FileIO: Cannot finish an interrupted rewrite: cannot remove %s\n", path);
            break;
        case pairstore::SettleStep::Finished:
            std::printf("FileIO: Finished an interrupted rewrite of %s and %s\n", path, note.other.c_str());
            break;
        case pairstore::SettleStep::LeftAlone:
            std::printf("FileIO: Left %s alone: beside the empty %s, the work files read as no pair\n", path,
                        note.other.c_str());
            break;
    }
}

// The pair store's outcome in kestrum's words; true when the pair is open.
bool reportOpening(pairstore::OpenOutcome outcome, PairAccess access) {
    switch (outcome) {
        case pairstore::OpenOutcome::Opened: return true;
        // The data file is taken first, so a missing pair names only audiot.EXT.
        case pairstore::OpenOutcome::NotFound:
        case pairstore::OpenOutcome::NotRegular:
            std::printf("FileIO: Audio file not found: %s\n", archiveIndex.dataPath);
            break;
        case pairstore::OpenOutcome::CannotLock: std::printf("FileIO: Cannot lock %s\n", archiveIndex.dataPath); break;
        case pairstore::OpenOutcome::KeptReplaced:
            std::printf("FileIO: Cannot open %s: it kept being replaced while this run opened it\n",
                        archiveIndex.dataPath);
            break;
        // The steps of the settling said why.
        case pairstore::OpenOutcome::NotSettled: break;
        case pairstore::OpenOutcome::TooLarge:
            std::printf("FileIO: Audio file too large: %s\n", archiveIndex.dataPath);
            break;
        // A listing or an extraction reads such a pair; it is refused only where it
        // would have to settle what a rewrite left.
        case pairstore::OpenOutcome::OneFile:
            std::printf(access == PairAccess::Exclusive
                            ? "FileIO: Cannot rewrite %s and %s: the two names are one file\n"
                            : "FileIO: Cannot settle an interrupted rewrite of %s and %s: the two names are one file\n",
                        archiveIndex.headerPath, archiveIndex.dataPath);
            break;
    }
    return false;
}

bool indexInBounds(int32_t index) {
    if (index >= 0 && index < archiveIndex.chunkCount) return true;
    std::printf("FileIO: AUD chunk index out of bounds [0, %d]: %d\n", archiveIndex.chunkCount - 1, index);
    return false;
}

}  // namespace

int32_t openArchive(const char* extension, PairAccess access) {
    resetArchive();
    if (std::strlen(extension) > MaxExtensionLength) {
        std::printf("FileIO: Extension too long (at most 250 characters)\n");
        return 0;
    }
    copyPath(archiveIndex.headerPath, formatText("audiohed.%s", extension));
    copyPath(archiveIndex.dataPath, formatText("audiot.%s", extension));
    pairstore::PairWatch watch{printWaiting, printSettled, nullptr};
    if (!reportOpening(pairstore::openPair(archiveIndex.headerPath, archiveIndex.dataPath, access, &watch,
                                           &archiveIndex.pair),
                       access))
        return 0;
    int32_t count = readHeader();
    if (count == 0) pairstore::closePair(&archiveIndex.pair);
    return count;
}

int64_t readableChunkSize(int32_t index) {
    const pairstore::ChunkExtent extent = pairstore::chunkAt(archiveIndex.pair, index);
    return extent.readable ? extent.size : -1;
}

int64_t chunkStart(int32_t index) { return pairstore::chunkAt(archiveIndex.pair, index).start; }

int32_t readChunkInto(int32_t index, uint8_t* destination) {
    if (!indexInBounds(index)) return -1;
    int64_t size = readableChunkSize(index);
    if (size > 0 && !pairstore::readData(&archiveIndex.pair, chunkStart(index), size, destination)) size = -1;
    return static_cast<int32_t>(size);
}

}  // namespace kestrum

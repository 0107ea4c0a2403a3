// SPDX-License-Identifier: MIT
#include "pair_rewriting.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "byte_files.h"
#include "failures.h"
#include "interruption.h"
#include "pair_names.h"
#include "paths.h"
#include "rewrite.h"
#include "text_format.h"

namespace brennock {

namespace {

void sayWaiting(void*, const char* dataPath) {
    std::fprintf(stderr, "brennock: waiting for another run on %s to finish...\n", dataPath);
}

// Kept to say why an interrupted rewrite could not be finished; work files left alone
// are said at once, since the rewrite then finds them in its way.
void keepSettleNote(void* context, const pairstore::SettleNote& note) {
    if (note.step == pairstore::SettleStep::LeftAlone) {
        const std::string line =
            "left " + note.path + " alone: beside the empty " + note.other + ", the work files read as no pair";
        std::fprintf(stderr, "brennock: %s\n", shownMessage(line).c_str());
    }
    auto& notes = *static_cast<std::vector<pairstore::SettleNote>*>(context);
    notes.push_back(note);
}

std::string settleProblems(const std::vector<pairstore::SettleNote>& notes) {
    std::string problems;
    for (const pairstore::SettleNote& note : notes) {
        if (note.step == pairstore::SettleStep::CannotRename) problems += "; cannot rename " + note.path;
        if (note.step == pairstore::SettleStep::CannotRemoveJournal) problems += "; cannot remove " + note.path;
    }
    return problems;
}

// Why a file of the pair cannot be read, in the words and the order of the other
// commands (audio_pair.h): thrown when the header or the data file is missing, no
// regular file or too large, or else when the header holds no offset; else nothing is.
void throwWhyUnreadable(const AudioPair& pair) {
    uint64_t headerSize = 0, dataSize = 0;
    ::close(openToRead(pair.headerPath, PairFileLimit, headerSize));
    ::close(openToRead(pair.dataPath, PairFileLimit, dataSize));
    if (headerSize < 4) throw Failure(pair.headerPath + " holds no chunk offset (fewer than 4 bytes)");
}

// Whether the run lacks the few descriptors the pair store holds at once: the pair
// store gives no reason (errno) with its outcome, so brennock tries for as many itself.
bool descriptorsUsedUp() {
    constexpr int Wanted = 4;
    int held[Wanted];
    int got = 0;
    bool usedUp = false;
    for (; got < Wanted; ++got) {
        held[got] = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (held[got] < 0) {
            usedUp = errno == EMFILE;
            break;
        }
    }
    for (int i = 0; i < got; ++i) ::close(held[i]);
    return usedUp;
}

std::string openFailure(pairstore::OpenOutcome outcome, const AudioPair& pair,
                        const std::vector<pairstore::SettleNote>& notes) {
    switch (outcome) {
        case pairstore::OpenOutcome::Opened: break;
        case pairstore::OpenOutcome::NotFound:
            // Reached only when the file opened again as a regular file (throwWhyUnreadable).
            if (descriptorsUsedUp())
                return "cannot open " + pair.dataPath + " under its lock: " + std::strerror(EMFILE) +
                       " (the rewrite needs a few at once: raise the limit of open files, ulimit -n)";
            return "cannot open " + pair.dataPath + " under its lock, though it opens when tried again: try again";
        case pairstore::OpenOutcome::CannotLock:
            return "cannot lock " + pair.dataPath + ": the file system gives no lock for a rewrite";
        case pairstore::OpenOutcome::KeptReplaced:
            return "cannot open " + pair.dataPath + ": another program kept replacing it";
        case pairstore::OpenOutcome::NotSettled:
            return "cannot finish an interrupted rewrite of " + pair.headerPath + " and " + pair.dataPath +
                   settleProblems(notes);
        case pairstore::OpenOutcome::TooLarge: return "cannot read " + pair.dataPath + ": too large";
        case pairstore::OpenOutcome::OneFile:
            return "cannot rewrite " + pair.headerPath + " and " + pair.dataPath + ": the two names are one file";
    }
    return "";
}

std::string rewriteFailure(pairstore::RewriteOutcome outcome, const pairstore::Rewrite& rewrite,
                           const AudioPair& pair) {
    const std::string unchanged = "; the pair is unchanged";
    switch (outcome) {
        case pairstore::RewriteOutcome::Done: break;
        case pairstore::RewriteOutcome::CannotWriteHeader: return "cannot write " + pair.headerPath + unchanged;
        case pairstore::RewriteOutcome::JournalInTheWay:
            return "cannot write " + pair.headerPath + ": " + rewrite.files.journalOpen +
                   " is in the way and is no journal of this pair; move it elsewhere, then try again";
        case pairstore::RewriteOutcome::CannotWriteData: return "cannot write " + pair.dataPath + unchanged;
        case pairstore::RewriteOutcome::NoMemory: return "not enough memory for the new pair" + unchanged;
        case pairstore::RewriteOutcome::TooLarge: return "the new pair would reach 2 GiB" + unchanged;
        case pairstore::RewriteOutcome::SourceUnreadable: return "cannot read the converted chunk" + unchanged;
        case pairstore::RewriteOutcome::DataUnreadable: return "cannot read " + pair.dataPath + unchanged;
        case pairstore::RewriteOutcome::DataChanged:
            return "another program changed " + pair.dataPath + " during the rewrite" + unchanged;
        case pairstore::RewriteOutcome::Unfinished:
            return "cannot put the new " + pair.dataPath + " in place; the next run on the pair finishes the rewrite";
    }
    return "";
}

// The chunks as read under the lock, through the pair store's one handle.
std::vector<PairChunk> readChunks(pairstore::StoredPair& stored, const AudioPair& pair) {
    int32_t count = 0;
    int32_t* table = pairstore::readOffsets(&stored, &count);
    if (table == nullptr) {
        throwWhyUnreadable(pair);
        throw Failure("cannot read " + pair.headerPath + ": no chunk offset in it, or unreadable");
    }
    std::vector<int32_t> offsets(table, table + count);
    std::free(table);
    Bytes data(static_cast<size_t>(stored.data.stamp.size));
    if (!pairstore::readData(stored, 0, stored.data.stamp.size, data.data()))
        throw Failure("cannot read " + pair.dataPath);
    return chunksOf(offsets, data);
}

// What goes where in the new pair: an old chunk (its index) or a new one (-1 for the
// first new chunk, -2 for the second...).
using NewLayout = std::vector<int64_t>;

int64_t newChunkAt(size_t index) { return -1 - static_cast<int64_t>(index); }
size_t newChunkIndex(int64_t entry) { return static_cast<size_t>(-1 - entry); }

NewLayout insertedLayout(size_t chunkCount, size_t target) {
    NewLayout layout;
    for (size_t old = 0; old < chunkCount; ++old) {
        if (old == target) layout.push_back(newChunkAt(0));
        layout.push_back(static_cast<int64_t>(old));
    }
    return layout;
}

NewLayout replacedLayout(size_t chunkCount, const std::vector<ChunkReplacement>& replacements) {
    NewLayout layout;
    for (size_t old = 0; old < chunkCount; ++old) layout.push_back(static_cast<int64_t>(old));
    for (size_t i = 0; i < replacements.size(); ++i) layout[replacements[i].target] = newChunkAt(i);
    return layout;
}

struct PlannedChunks {
    const std::vector<PairChunk>* old;
    const NewLayout* layout;
    const std::vector<const Bytes*>* fresh;
};

// An unreadable old chunk is kept as an empty one.
int64_t plannedSize(const void* context, int32_t position) {
    const auto& plan = *static_cast<const PlannedChunks*>(context);
    const int64_t old = (*plan.layout)[static_cast<size_t>(position)];
    if (old < 0) return static_cast<int64_t>((*plan.fresh)[newChunkIndex(old)]->size());
    const PairChunk& chunk = (*plan.old)[static_cast<size_t>(old)];
    return chunk.readable ? chunk.size : 0;
}

// Removes what an unfinished rewrite made when an exception leaves putChunk on the way
// (only running out of memory can); the exception says why.
struct RewriteInProgress {
    pairstore::Rewrite rewrite;
    bool over = false;
    ~RewriteInProgress() {
        if (!over) pairstore::abandonRewrite(&rewrite, pairstore::RewriteOutcome::NoMemory);
    }
};

}  // namespace

HeldPair::HeldPair(const std::string& directory, const std::string& ext) {
    const PairPaths paths = findPairFiles(directory, ext);
    pair.headerPath = paths.header;
    pair.dataPath = paths.data;
    std::vector<pairstore::SettleNote> notes;
    pairstore::PairWatch watch{sayWaiting, keepSettleNote, &notes};
    pairstore::OpenOutcome outcome =
        pairstore::openPair(pair.headerPath, pair.dataPath, pairstore::PairAccess::Exclusive, &watch, &stored);
    if (outcome == pairstore::OpenOutcome::NotFound) throwWhyUnreadable(pair);
    if (outcome != pairstore::OpenOutcome::Opened) throw Failure(openFailure(outcome, pair, notes));
    try {
        pair.chunks = readChunks(stored, pair);
    } catch (...) {
        pairstore::closePair(&stored);
        throw;
    }
}

HeldPair::~HeldPair() { pairstore::closePair(&stored); }

// One rewrite of the held pair into layout, the new chunks from fresh.
void rewritePair(HeldPair& held, const NewLayout& layout, const std::vector<const Bytes*>& fresh) {
    const std::vector<PairChunk>& old = held.pair.chunks;
    const PlannedChunks plan{&old, &layout, &fresh};
    // A write past a file-size limit then fails and is reported, instead of killing the run.
    pairstore::ignoreFileSizeSignal();
    RewriteInProgress work;
    pairstore::beginRewrite(held.stored, &work.rewrite);
    pairstore::writeNewHeader(&work.rewrite, static_cast<int32_t>(layout.size()), plannedSize, &plan);
    for (int64_t index : layout) {
        if (index < 0) {
            const Bytes& chunk = *fresh[newChunkIndex(index)];
            pairstore::addNewBytes(&work.rewrite, chunk.data(), static_cast<int64_t>(chunk.size()));
        } else if (old[static_cast<size_t>(index)].readable) {
            const PairChunk& kept = old[static_cast<size_t>(index)];
            pairstore::addOldBytes(&work.rewrite, kept.offset, kept.size);
        }
    }
    work.over = true;
    pairstore::RewriteOutcome outcome = pairstore::commitRewrite(&work.rewrite);
    if (outcome != pairstore::RewriteOutcome::Done) throw Failure(rewriteFailure(outcome, work.rewrite, held.pair));
}

void putChunk(HeldPair& held, size_t target, Placement placement, const Bytes& chunk) {
    const NewLayout layout = placement == Placement::InsertBefore
                                 ? insertedLayout(held.pair.chunks.size(), target)
                                 : replacedLayout(held.pair.chunks.size(), {{target, {}}});
    rewritePair(held, layout, {&chunk});
}

void replaceChunks(HeldPair& held, const std::vector<ChunkReplacement>& replacements) {
    std::vector<const Bytes*> fresh;
    for (const ChunkReplacement& replacement : replacements) fresh.push_back(&replacement.bytes);
    rewritePair(held, replacedLayout(held.pair.chunks.size(), replacements), fresh);
}

}  // namespace brennock

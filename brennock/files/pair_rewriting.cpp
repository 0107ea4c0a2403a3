// SPDX-License-Identifier: MIT
#include "pair_rewriting.h"

#include "failures.h"
#include "interruption.h"
#include "rewrite.h"

namespace brennock {

namespace {

std::string rewriteFailure(pairstore::RewriteOutcome outcome, const pairstore::StoredPair& stored) {
    const std::string unchanged = "; the pair is unchanged";
    const std::string& header = stored.headerPath;
    const std::string& data = stored.dataPath;
    switch (outcome) {
        case pairstore::RewriteOutcome::Done: break;
        case pairstore::RewriteOutcome::CannotWriteHeader: return "cannot write " + header + unchanged;
        case pairstore::RewriteOutcome::JournalInTheWay:
            return "cannot write " + header + ": " + pairstore::journalName(stored) +
                   " is in the way and is no journal of this pair; move it elsewhere, then try again";
        case pairstore::RewriteOutcome::CannotWriteData: return "cannot write " + data + unchanged;
        case pairstore::RewriteOutcome::NoMemory: return "not enough memory for the new pair" + unchanged;
        case pairstore::RewriteOutcome::TooLarge: return "the new pair would reach 2 GiB" + unchanged;
        case pairstore::RewriteOutcome::SourceUnreadable: return "cannot read the converted chunk" + unchanged;
        case pairstore::RewriteOutcome::DataUnreadable: return "cannot read " + data + unchanged;
        case pairstore::RewriteOutcome::DataChanged:
            return "another program changed " + data + " during the rewrite" + unchanged;
        case pairstore::RewriteOutcome::Unfinished:
            return "cannot put the new " + data + " in place; the next run on the pair finishes the rewrite";
    }
    return "";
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
    const NewLayout* layout;
    const std::vector<const Bytes*>* fresh;
};

int32_t oldChunkAt(const void* context, int32_t position) {
    const auto& plan = *static_cast<const PlannedChunks*>(context);
    const int64_t entry = (*plan.layout)[static_cast<size_t>(position)];
    return entry < 0 ? -1 : static_cast<int32_t>(entry);
}

pairstore::NewChunk freshChunkAt(const void* context, int32_t position) {
    const auto& plan = *static_cast<const PlannedChunks*>(context);
    const Bytes& bytes = *(*plan.fresh)[newChunkIndex((*plan.layout)[static_cast<size_t>(position)])];
    return pairstore::NewChunk{bytes.data(), -1, static_cast<int64_t>(bytes.size())};
}

}  // namespace

HeldPair::HeldPair(const std::string& directory, const std::string& ext)
    : stream(directory, ext, PairHold::Exclusive), marked(stream.markedChunks()) {}

HeldPair::~HeldPair() = default;

PairChunk HeldPair::chunk(size_t i) {
    PairChunk read{};
    stream.chunk(i, read);
    return read;
}

// One rewrite of the held pair into layout, the new chunks from fresh; the pair store
// keeps every old chunk where the layout puts it (an unreadable one as an empty one).
void rewritePair(HeldPair& held, const NewLayout& layout, const std::vector<const Bytes*>& fresh) {
    const PlannedChunks plan{&layout, &fresh};
    // A write past a file-size limit then fails and is reported, instead of killing the run.
    pairstore::ignoreFileSizeSignal();
    const pairstore::RewriteOutcome outcome =
        pairstore::rewritePair(held.stream.access().stored(),
                               pairstore::RewritePlan{static_cast<int32_t>(layout.size()), oldChunkAt, freshChunkAt,
                                                      &plan});
    if (outcome != pairstore::RewriteOutcome::Done)
        throw Failure(rewriteFailure(outcome, held.stream.access().stored()));
}

void putChunk(HeldPair& held, size_t target, Placement placement, const Bytes& chunk) {
    const NewLayout layout = placement == Placement::InsertBefore ? insertedLayout(held.count(), target)
                                                                  : replacedLayout(held.count(), {{target, {}}});
    rewritePair(held, layout, {&chunk});
}

void replaceChunks(HeldPair& held, const std::vector<ChunkReplacement>& replacements) {
    std::vector<const Bytes*> fresh;
    for (const ChunkReplacement& replacement : replacements) fresh.push_back(&replacement.bytes);
    rewritePair(held, replacedLayout(held.count(), replacements), fresh);
}

}  // namespace brennock

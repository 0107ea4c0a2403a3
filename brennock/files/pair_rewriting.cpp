// SPDX-License-Identifier: MIT
#include "pair_rewriting.h"

#include <algorithm>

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

pairstore::ChunkChange changeOf(size_t target, pairstore::ChangeKind kind, const Bytes& bytes) {
    return {static_cast<int32_t>(target), kind, {bytes.data(), -1, static_cast<int64_t>(bytes.size())}};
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

// One rewrite of the held pair with the changes; the pair store keeps every other old
// chunk where it lies (an unreadable one as an empty one).
void rewritePair(HeldPair& held, std::vector<pairstore::ChunkChange>& changes) {
    std::sort(changes.begin(), changes.end(),
              [](const pairstore::ChunkChange& a, const pairstore::ChunkChange& b) { return a.target < b.target; });
    // A write past a file-size limit then fails and is reported, instead of killing the run.
    pairstore::ignoreFileSizeSignal();
    const pairstore::RewriteOutcome outcome =
        pairstore::rewritePair(held.stream.access().stored(),
                               pairstore::RewritePlan{changes.data(), static_cast<int32_t>(changes.size())});
    if (outcome != pairstore::RewriteOutcome::Done)
        throw Failure(rewriteFailure(outcome, held.stream.access().stored()));
}

void putChunk(HeldPair& held, size_t target, Placement placement, const Bytes& chunk) {
    const auto kind =
        placement == Placement::InsertBefore ? pairstore::ChangeKind::InsertBefore : pairstore::ChangeKind::Replace;
    std::vector<pairstore::ChunkChange> changes{changeOf(target, kind, chunk)};
    rewritePair(held, changes);
}

void replaceChunks(HeldPair& held, const std::vector<ChunkReplacement>& replacements) {
    std::vector<pairstore::ChunkChange> changes;
    for (const ChunkReplacement& replacement : replacements)
        changes.push_back(changeOf(replacement.target, pairstore::ChangeKind::Replace, replacement.bytes));
    rewritePair(held, changes);
}

}  // namespace brennock

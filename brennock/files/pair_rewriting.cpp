// SPDX-License-Identifier: MIT
#include "pair_rewriting.h"

#include <algorithm>
#include <utility>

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

// What goes where in the new pair, told place by place rather than held in a table
// as long as the pair: the new chunks, each with the old chunk it replaces or goes
// before (sorted by it), and the old chunks in order around them.
struct PlannedChunks {
    Placement placement;
    int32_t count;  // of the new pair
    std::vector<std::pair<size_t, const Bytes*>> fresh;
};

// The new chunk at position, or null where an old one goes.
const Bytes* freshAt(const PlannedChunks& plan, int32_t position) {
    const auto at = static_cast<size_t>(position);
    const auto found = std::lower_bound(plan.fresh.begin(), plan.fresh.end(), at,
                                        [](const auto& entry, size_t target) { return entry.first < target; });
    return found != plan.fresh.end() && found->first == at ? found->second : nullptr;
}

int32_t oldChunkAt(const void* context, int32_t position) {
    const auto& plan = *static_cast<const PlannedChunks*>(context);
    if (freshAt(plan, position) != nullptr) return -1;
    // One chunk is inserted at most, so the old chunks after it lie one place further on.
    const bool afterInsert =
        plan.placement == Placement::InsertBefore && static_cast<size_t>(position) > plan.fresh[0].first;
    return afterInsert ? position - 1 : position;
}

pairstore::NewChunk freshChunkAt(const void* context, int32_t position) {
    const Bytes& bytes = *freshAt(*static_cast<const PlannedChunks*>(context), position);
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

// One rewrite of the held pair by plan; the pair store keeps every old chunk where the
// plan puts it (an unreadable one as an empty one).
void rewritePair(HeldPair& held, PlannedChunks& plan) {
    std::sort(plan.fresh.begin(), plan.fresh.end());
    // A write past a file-size limit then fails and is reported, instead of killing the run.
    pairstore::ignoreFileSizeSignal();
    const pairstore::RewriteOutcome outcome =
        pairstore::rewritePair(held.stream.access().stored(),
                               pairstore::RewritePlan{plan.count, oldChunkAt, freshChunkAt, &plan});
    if (outcome != pairstore::RewriteOutcome::Done)
        throw Failure(rewriteFailure(outcome, held.stream.access().stored()));
}

void putChunk(HeldPair& held, size_t target, Placement placement, const Bytes& chunk) {
    const auto count = static_cast<int32_t>(held.count() + (placement == Placement::InsertBefore ? 1 : 0));
    PlannedChunks plan{placement, count, {{target, &chunk}}};
    rewritePair(held, plan);
}

void replaceChunks(HeldPair& held, const std::vector<ChunkReplacement>& replacements) {
    PlannedChunks plan{Placement::Replace, static_cast<int32_t>(held.count()), {}};
    for (const ChunkReplacement& replacement : replacements)
        plan.fresh.emplace_back(replacement.target, &replacement.bytes);
    rewritePair(held, plan);
}

}  // namespace brennock

// SPDX-License-Identifier: MIT
// A rewrite of the open pair by a plan: the changes to the old pair (new chunks in
// place of old ones or before them, old ones left out), the one way both programs say
// what the new pair holds. The pair store writes the new header from the planned sizes and
// the new data file from ranges of the old one and the new chunks, then puts both in
// place at once; until then the pair is untouched, and a run killed at any moment
// leaves the old pair or the new one (rewrite.cpp's table says how).
#pragma once

#include <cstdint>
#include <string>

#include "pair_store.h"

namespace pairstore {

enum class RewriteOutcome {
    Done,
    CannotWriteHeader,  // the header cannot be replaced, or its new file made or written
    JournalInTheWay,    // a file that is no journal of this pair stands at the journal's name
    CannotWriteData,    // the data file cannot be replaced, or its new file made or written
    NoMemory,
    TooLarge,          // the new pair would reach 2 GiB in a file
    SourceUnreadable,  // the file of new bytes cannot be read, or ends before them
    DataUnreadable,    // the old data file cannot be read
    DataChanged,       // another program changed a file of the pair meanwhile
    Unfinished,        // committed, but the new data file is not in place: the next open of the pair puts it there
};

// A new chunk: bytes in memory, or, where bytes is null and size is not 0, size bytes
// from the start of the file open at descriptor.
struct NewChunk {
    const uint8_t* bytes;
    int descriptor;
    int64_t size;
};

// One change to the old pair: chunk in place of the old chunk target, chunk inserted
// before it, or the old chunk left out.
enum class ChangeKind { InsertBefore, Replace, Remove };
struct ChunkChange {
    int32_t target;
    ChangeKind kind;
    NewChunk chunk;  // unused for Remove
};

// The new pair: the old chunks in order, each kept as it lies (one that cannot be read
// as an empty one), with the changes. The changes are sorted by target, each target an
// old chunk, at most one insertion and one replacement or removal a target, the
// insertion first.
struct RewritePlan {
    const ChunkChange* changes;
    int32_t changeCount;
};

// Chunks in the new pair of an old pair of oldCount chunks.
int64_t newChunkCount(int32_t oldCount, const RewritePlan& plan);

// What the new pair holds, place by place, from its first chunk: place hears of each
// kept old chunk (old, change null) and each new one (old -1, its change).
void eachPlace(int32_t oldCount, const RewritePlan& plan,
               void (*place)(void* context, int32_t old, const ChunkChange* change), void* context);

// The bytes of the new data file, by the old pair's table (loadOffsets).
int64_t plannedDataSize(const StoredPair& pair, const RewritePlan& plan);

// Rewrites the pair, open exclusively with its table loaded, as the plan says.
RewriteOutcome rewritePair(const StoredPair& pair, const RewritePlan& plan);

// The name of the journal a rewrite of the pair makes (for JournalInTheWay).
std::string journalName(const StoredPair& pair);

// The longest work-file name is a dot, the header's name and ".new": for an extension
// without a directory part, ".audiohed." and ".new" leave 241 of the 255 characters a
// file name may have. Pairs with longer extensions can be read, but not rewritten.
constexpr int MaxRewrittenExtensionLength = 241;
bool extensionRewritable(const char* extension);

}  // namespace pairstore

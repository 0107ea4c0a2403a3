// SPDX-License-Identifier: MIT
// A rewrite of the open pair by a plan: what goes at each place of the new pair, an old
// chunk or a new one. The pair store writes the new header from the planned sizes and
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

// The new pair: count chunks, the one at each position either the old chunk
// oldChunkAt gives (one inside the old pair, kept as it lies: one that cannot be read
// is kept as an empty one) or, where that is -1, the new chunk newChunkAt gives.
struct RewritePlan {
    int32_t count;
    int32_t (*oldChunkAt)(const void* context, int32_t position);
    NewChunk (*newChunkAt)(const void* context, int32_t position);
    const void* context;
};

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

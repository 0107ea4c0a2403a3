// SPDX-License-Identifier: MIT
// The steps of a rewrite of an open pair, behind rewritePair (rewrite.h), its whole
// life through one interface:
//
//   beginRewrite -> writeNewHeader -> addOldBytes / addNewBytes / addFileBytes ...
//                -> commitRewrite | abandonRewrite
//
// The new header comes first, whole, from the sizes of the new chunks; the new data
// file is then filled in the order of those chunks from byte ranges of the old data
// file and new bytes. Until commitRewrite the pair is untouched. The first step that
// fails is kept in the record and the later ones do nothing, so the caller goes on
// and reads the outcome from commitRewrite (which then removes what was made) or
// stops at any time with abandonRewrite.
#pragma once

#include <cstdint>

#include "pair_commit.h"
#include "pair_store.h"
#include "range_copy.h"
#include "rewrite.h"

namespace pairstore {

// Where a rewrite stands; rewrite.cpp's table says what each leaves on disk.
enum class RewriteState { Idle, Journaled, HeaderMade, DataMade, Committed, HeaderRenamed, Finished };

struct Rewrite {
    const StoredPair* pair = nullptr;
    WorkFiles files;
    RewriteState state = RewriteState::Idle;
    RewriteOutcome outcome = RewriteOutcome::Done;
    int dataOut = -1;
    CopyTarget target{};
    // The bytes the header gave the data file, and the range of the old data file
    // that is still to be copied: ranges that follow each other go in one copy.
    int64_t plannedSize = 0;
    int64_t pendingStart = 0;
    int64_t pendingLength = 0;
};

// Checks that both files of the pair, open exclusively, can be replaced, and makes
// the rewrite's journal.
void beginRewrite(const StoredPair& pair, Rewrite* rewrite);

// Writes the new header for count chunks, chunk i of chunkSize(context, i) bytes, one
// after the other from offset 0; chunkSize is called for each i in order, once.
void writeNewHeader(Rewrite* rewrite, int32_t count, int64_t (*chunkSize)(void* context, int32_t position),
                    void* context);

// Appends length bytes of the old data file from start (through the pair's handle).
void addOldBytes(Rewrite* rewrite, int64_t start, int64_t length);
// Appends bytes from memory, or length bytes from the start of the file open at descriptor.
void addNewBytes(Rewrite* rewrite, const uint8_t* bytes, int64_t length);
void addFileBytes(Rewrite* rewrite, int descriptor, int64_t length);

// Puts the new pair in place once every step went well; otherwise removes what the
// rewrite made. Returns the first failure, or Done.
RewriteOutcome commitRewrite(Rewrite* rewrite);

// Removes what the rewrite made, leaving the pair as it was; outcome says why.
void abandonRewrite(Rewrite* rewrite, RewriteOutcome outcome);

}  // namespace pairstore

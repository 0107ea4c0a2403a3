// SPDX-License-Identifier: MIT
// The Insert, Replace and Delete actions: both files of the pair rebuilt with one chunk
// added, exchanged or removed, and put in place only once both are complete.
#pragma once

#include <cstdint>

#include "rewrite.h"

namespace kestrum {

enum class TargetUse { InsertSource, ReplaceBySource, Drop };

// Why a source cannot be used; its message is printed when the rewrite would start.
enum class SourceProblem { None, CannotOpen, CannotRead, TooLarge, NoMemory };

// The file to insert or replace with, taken before the pair is locked, so that a pipe
// that is slow to deliver holds up no other run on the pair. Its bytes are copied from
// the descriptor when it is a regular file that has a size; anything else (a pipe, a
// file that reports no size) was read to its end into bytes.
struct Source {
    const char* name;
    int descriptor;
    uint8_t* bytes;
    int64_t size;
    SourceProblem problem;
};

// What the new pair holds: the old chunks in order, with the source placed before or
// instead of the target chunk, or the target left out.
struct RewritePlan {
    int32_t target;
    TargetUse use;
    const Source* source;
};

// The plan as the pair store takes it: the one change to the old pair.
pairstore::ChunkChange changeOf(const RewritePlan& plan);
// Bytes of the new data file: every readable kept chunk plus the source.
int64_t plannedDataSize(const RewritePlan& plan);

// Opens the source named file, reading it to its end where it has no size; prints nothing.
Source takeSource(const char* file);
void releaseSource(Source* source);

void storeChunk(const Source& source, int32_t n, bool replace);
void deleteChunk(int32_t n);

}  // namespace kestrum

// SPDX-License-Identifier: MIT
// A MIDI tune or a MUS score made into a music chunk as import makes it: mid2mus, then
// tolvane, in a work directory, with an OP2 bank given as a file or a WAD's GENMIDI
// lump. import puts the chunk into the pair; play plays it.
#pragma once

#include <cstdint>
#include <string>

#include "bytes.h"
#include "work_directory.h"

namespace brennock {

struct Conversion {
    Bytes chunk;
    bool truncated;
    std::string scoreLength;     // tolvane's "mm:ss" of score time up to the end or the cut
    uint64_t wholeMilliseconds;  // the whole tune's length, whatever the chunk holds
};

// The OP2 bank at path (genmidi.op2 by default, given says whether the user named it),
// or a Doom WAD's GENMIDI lump; throws Failure for neither.
Bytes bankBytes(const std::string& path, bool given);

// The tunes of one run share the work directory, one after the other: each one's
// score and chunk go once read, so that a tune of the same name finds none.
Conversion convertTune(const std::string& file, const Bytes& tune, const Bytes& bank, WorkDirectory& work);

}  // namespace brennock

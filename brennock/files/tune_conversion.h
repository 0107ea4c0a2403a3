// SPDX-License-Identifier: MIT
// A tune (a standard MIDI file or a MUS score) made into a music chunk the way a
// modder would by hand: mid2mus for a MIDI file, then tolvane on NAME.mus beside the
// instrument bank, both run in a work directory; and the bank taken from an OP2 file
// or a Doom WAD's GENMIDI lump.
#pragma once

#include <cstdint>
#include <string>

#include "bytes.h"

namespace brennock {

struct WorkDirectory;

struct TuneConversion {
    Bytes chunk;                 // byte for byte what "tolvane NAME.mus" writes, NAME the tune's base name
    bool truncated;              // tolvane's size limit cut the tune
    std::string scoreLength;     // tolvane's "mm:ss" of score time up to the end or the cut
    uint64_t wholeMilliseconds;  // the whole tune's length, whatever the chunk holds
};

// The bank at path: an OP2 file, or the last GENMIDI lump of a WAD (the one the
// engine takes). given: whether the user named it; the default genmidi.op2 that is
// missing is told as such. Throws Failure when there is no bank or it is no OP2 bank.
Bytes instrumentBank(const std::string& path, bool given);

// The chunk of the tune in file, converted in work with bank. The tunes of one run
// share the work directory one after the other: each one's score and chunk go once
// read, so that a tune of the same name finds none. mid2mus's own messages (its
// errors, the warning of a cut score) are passed on to standard error as they name
// themselves. Throws Failure when the file is no tune or a program fails.
TuneConversion convertTune(const std::string& file, const Bytes& bank, WorkDirectory& work);

}  // namespace brennock

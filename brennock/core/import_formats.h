// SPDX-License-Identifier: MIT
// What a file given to import is, told from its bytes: the one place that tells the
// formats import takes apart. A sound text is told before (its file is read a block at
// a time, never whole); whatever has no format of its own is a chunk's bytes, or an
// IMF file, which the chunk it goes to decides between.
#pragma once

#include "bytes.h"

namespace brennock {

enum class ImportFormat {
    Midi,        // a standard MIDI file: "MThd"
    Mus,         // a MUS score: "MUS" 0x1A
    Capture,     // an OPL capture: a DOSBox DRO file, a VGM file or its gzip form VGZ
    ChunkBytes,  // a chunk as extract writes it, or an IMF file of another tool
};

ImportFormat importFormatOf(const Bytes& bytes);

}  // namespace brennock

// SPDX-License-Identifier: MIT
// brennock import: a MIDI or MUS tune converted by mid2mus and tolvane, then put into
// the pair through the pair store, judged and written under the pair's one lock.
#pragma once

#include "arguments.h"

#include <string>
#include <vector>

#include "bytes.h"

namespace brennock {

extern const Subcommand ImportSubcommand;
extern const char* const ImportHelp;

// The music chunk import makes of the tune in file (a MIDI file or a MUS score) with
// the bank at bankPath (an OP2 file or a WAD; when not given, genmidi.op2 in the
// current directory), byte for byte, without touching a pair: the studio hears it
// before it saves it. Throws Failure.
Bytes importedTuneChunk(const std::string& file, const std::string& bankPath, bool bankGiven);

}  // namespace brennock

// SPDX-License-Identifier: MIT
// brennock wad: a Doom WAD's instrument bank and music, as files tolvane and
// mid2mus take.
#pragma once

#include "arguments.h"

#include <string>
#include <vector>

#include "wad_file.h"

namespace brennock {

// What a lump holds, for the name of its file: ".mus", ".mid", or "" for neither.
std::string musicFileExtension(const Bytes& lump);
// The file a music lump goes to: its name in lower case with the extension; throws
// Failure when the name cannot be a file name.
std::string musicFileName(const WadLump& lump);

extern const Subcommand WadSubcommand;
extern const char* const WadHelp;

}  // namespace brennock

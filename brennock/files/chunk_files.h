// SPDX-License-Identifier: MIT
// The files a chunk of the pair is written to (by extract and export): the names they
// take from the game's name of the chunk, and the check that an output is never one
// of the inputs and replaces an existing file only when the user says so.
#pragma once

#include <string>
#include <vector>

#include "game_layouts.h"

namespace brennock {

// "getthem_mus", "pc_hitwallsnd", "adlib_hitwallsnd", "digitized_hitwallsnd", or
// "chunk_017" for a chunk the layout does not name (or without a layout).
std::string chunkFileStem(const GameLayout* layout, int chunk);
// The extension of a chunk's raw bytes: ".imf" for music, ".pcs" for a PC speaker
// sound, ".adl" for an AdLib sound, ".bin" for the rest.
std::string rawChunkExtension(const GameLayout* layout, int chunk);

// Throws Failure when output is one of inputs (by name or as the same file), or,
// unless force, when it exists.
void checkOutput(const std::string& output, const std::vector<std::string>& inputs, bool force);

}  // namespace brennock

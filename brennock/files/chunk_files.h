// SPDX-License-Identifier: MIT
// The names of the files a chunk of the pair is written to (by extract, export and
// render): taken from the game's name of the chunk.
#pragma once

#include <string>

#include "game_layouts.h"

namespace brennock {

// "getthem_mus", "pc_hitwallsnd", "adlib_hitwallsnd", "digitized_hitwallsnd", or
// "chunk_017" for a chunk the layout does not name (or without a layout).
std::string chunkFileStem(const GameLayout* layout, int chunk);
// The extension of a chunk's raw bytes: ".imf" for music, ".pcs" for a PC speaker
// sound, ".adl" for an AdLib sound, ".bin" for the rest.
std::string rawChunkExtension(const GameLayout* layout, int chunk);

}  // namespace brennock

// SPDX-License-Identifier: MIT
// brennock list: one line per chunk of a pair, with its kind, and a summary per kind.
#pragma once

#include <string>
#include <vector>

#include "audio_pair.h"
#include "chunk_kinds.h"

namespace brennock {

std::string listText(const AudioPair& pair, const std::vector<ChunkGuess>& guesses);
std::string listJson(const AudioPair& pair, const std::vector<ChunkGuess>& guesses);

int listCommand(const std::vector<std::string>& args);
extern const char* const ListHelp;

}  // namespace brennock

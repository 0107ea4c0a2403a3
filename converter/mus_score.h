// SPDX-License-Identifier: MIT
// MUS score reader: the header of a MUS file and its score body, loaded whole.
#pragma once

#include <cstdint>

namespace tolvane {

// The run's single score; empty (no body, all zero) until loadScore succeeds.
struct MusScore {
    uint8_t* body;  // scoreLength bytes, owned; null while empty
    uint16_t scoreLength;
    uint16_t scoreStart;
    uint16_t primaryChannels;
    uint16_t secondaryChannels;
    uint16_t instrumentCount;
};

extern MusScore musScore;

// Loads the score at path as typed and prints its summary. Returns 1 on success,
// 0 after printing the failure's line.
int loadScore(const char* path);

// Frees the body, if any, and empties the score. releaseInputs calls it.
void releaseScore();

}  // namespace tolvane

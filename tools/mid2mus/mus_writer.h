// SPDX-License-Identifier: MIT
// MUS score writer: the header, the instrument list and the body of event groups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "midi_file.h"
#include "translation.h"

namespace mid2mus {

// The header's scoreLength is 16 bits wide.
constexpr size_t MaxBodyLength = 65535;

struct MusFile {
    Bytes bytes;  // the whole file
    uint16_t bodyLength;
    uint16_t instrumentCount;
    uint32_t eventsWritten;  // events of the body, the score end included
    uint32_t lengthTicks;    // time of the score end
    bool cut;                // the body limit ended the score early
    uint32_t notesReleasedAtCut;
};

// Writes events (in time order) as a score that ends at endTick, keeping the body
// within bodyLimit bytes.
MusFile writeMusScore(const std::vector<MusEvent>& events, uint32_t endTick, size_t bodyLimit = MaxBodyLength);

}  // namespace mid2mus

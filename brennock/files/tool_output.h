// SPDX-License-Identifier: MIT
// The lines of mid2mus's and tolvane's standard output that brennock reads, and the
// one fact of tolvane's that it repeats to the user (its size limit). Nothing else of
// their output counts; tool_output.cpp lists the lines.
#pragma once

#include <cstdint>
#include <string>

namespace brennock {

// tolvane stops a conversion once its register writes fill this many bytes.
constexpr uint64_t ChunkStreamLimit = 64000;

// The whole tune's length from mid2mus's "MIDI: " line; false when there is none.
bool midiLength(const std::string& mid2musOutput, uint64_t& milliseconds);

struct TolvaneReport {
    std::string scoreLength;  // "mm:ss" of score time up to the end or the cut; empty if not said
    bool truncated;           // tolvane cut the tune at its size limit
};

TolvaneReport readTolvaneReport(const std::string& tolvaneOutput);

// What tolvane said last, to show why it failed: its last lines, without the empty
// lines at the end.
std::string tolvaneFailure(const std::string& tolvaneOutput);

}  // namespace brennock

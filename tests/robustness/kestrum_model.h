// SPDX-License-Identifier: MIT
// What kestrum should make of a pair, computed here rather than by running it: the
// chunks a pair holds, the pair an insert, replace or delete leaves, what an
// extraction writes, and the lines a run prints. Tests of runs that overlap compare
// each outcome with these.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "test_support.h"

namespace robustness {

using testsupport::Bytes;

struct Pair {
    Bytes header;
    Bytes data;
    bool operator==(const Pair&) const = default;
};

// Failure messages show a pair by its chunk sizes, not its bytes.
void PrintTo(const Pair& pair, std::ostream* out);

// Distinct bytes for each seed, so that a chunk in the wrong place shows.
Bytes patternedBytes(size_t size, uint8_t seed);
Bytes bytesOf(const std::string& text);

// The chunks as a rewrite keeps them: one that lies outside the data file is empty.
std::vector<Bytes> chunksOf(const Pair& pair);

// The pair that holds these chunks back to back, as every rewrite leaves it.
Pair pairOf(const std::vector<Bytes>& chunks);

Pair readPair(const std::string& dir, const std::string& ext);
void writePair(const std::string& dir, const std::string& ext, const Pair& pair);

enum class Update { Insert, Replace, Delete };

struct Step {
    Update update;
    int32_t n;
    std::string sourceName;  // for Insert and Replace
    Bytes source;
};

// The pair after the step, or nothing when kestrum refuses it (a delete of a chunk
// that is not there). A number outside the pair means the last chunk for an insert
// or a replace.
std::optional<Pair> applied(const Pair& pair, const Step& step);

// The command line of the step on the pair of extension ext.
std::vector<std::string> argumentsFor(const std::string& ext, const Step& step);

// aud_NNN.EXT with the bytes of every chunk that is not empty.
std::map<std::string, Bytes> extractedFiles(const Pair& pair, const std::string& ext);

// The lines a run prints after the banner: the echo of its command line, then the
// summary of the pair it opened.
std::string openingLines(const std::string& ext, int action, int n1, int n2, const std::string& file);
std::string summaryLines(const std::string& ext, int chunks);
std::string waitingLine(const std::string& ext);

// The work files of a rewrite, beside the pair of extension ext: the new header, the
// new data file and the marker that says both are complete.
std::string headerWorkFile(const std::string& ext);
std::string dataWorkFile(const std::string& ext);
std::string commitMarker(const std::string& ext);

// The action number kestrum echoes for a step.
int actionNumber(Update update);

// Takes the one waiting line out of what a run printed after the banner, where it
// belongs: right after "Opening data files...". Says whether it was there.
bool takeWaitingLine(std::string* printed, const std::string& ext);

}  // namespace robustness

// SPDX-License-Identifier: MIT
#include "kestrum_model.h"

#include <cstdio>

namespace robustness {

namespace {

// Joins four bytes, lowest first, into a signed number, so FF FF FF FF reads as -1 and chunksOf
// can reject it as a start. Nothing here checks the bounds: index must stay below header.size() /
// 4.
int32_t entryAt(const Bytes& header, size_t index) {
    const size_t at = index * 4;
    const uint32_t value = uint32_t{header[at]} | uint32_t{header[at + 1]} << 8 | uint32_t{header[at + 2]} << 16 |
                           uint32_t{header[at + 3]} << 24;
    return static_cast<int32_t>(value);
}

}  // namespace

Bytes patternedBytes(size_t size, uint8_t seed) {
    Bytes bytes(size);
    // Multiplying by 11 alone would repeat every 256 bytes; the i / 251 term breaks that period.
    // With seed 1, byte 0 is 38 and byte 256 is 39.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed * 37 + i * 11 + i / 251 + 1);
    return bytes;
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::vector<Bytes> chunksOf(const Pair& pair) {
    // Up to three trailing bytes that do not fill an entry are ignored.
    const size_t count = pair.header.size() / 4;
    const int64_t dataSize = static_cast<int64_t>(pair.data.size());
    std::vector<Bytes> chunks;
    for (size_t i = 0; i < count; ++i) {
        const int64_t start = entryAt(pair.header, i);
        // No entry follows the last one, so its chunk runs to the end of the data.
        const int64_t end = i + 1 == count ? dataSize : entryAt(pair.header, i + 1);
        // Checked before any iterator is formed from the offsets. One bad entry can empty two
        // chunks: with 10 data bytes and entries 0, 20, 6, chunk 0 ends past the data, chunk 1
        // ends before it starts, and chunk 2 holds bytes 6 to 9.
        const bool readable = start >= 0 && end >= start && end <= dataSize;
        chunks.push_back(readable ? Bytes(pair.data.begin() + start, pair.data.begin() + end) : Bytes{});
    }
    return chunks;
}

void PrintTo(const Pair& pair, std::ostream* out) {
    const std::vector<Bytes> chunks = chunksOf(pair);
    *out << "a pair of " << chunks.size() << " chunks in " << pair.data.size() << " bytes, of sizes";
    for (size_t i = 0; i < chunks.size() && i < 12; ++i) *out << " " << chunks[i].size();
    if (chunks.size() > 12) *out << " ...";
}

Pair pairOf(const std::vector<Bytes>& chunks) {
    Pair pair;
    for (const Bytes& chunk : chunks) {
        // The offset is taken before the bytes are appended. Chunks of 3, 0 and 5 bytes give
        // entries 0, 3, 3: an empty chunk shares its offset with the next.
        testsupport::appendU32(pair.header, static_cast<uint32_t>(pair.data.size()));
        pair.data.insert(pair.data.end(), chunk.begin(), chunk.end());
    }
    return pair;
}

Pair readPair(const std::string& dir, const std::string& ext) {
    return Pair{testsupport::readFile(dir + "/audiohed." + ext), testsupport::readFile(dir + "/audiot." + ext)};
}

void writePair(const std::string& dir, const std::string& ext, const Pair& pair) {
    testsupport::writeFile(dir + "/audiohed." + ext, pair.header);
    testsupport::writeFile(dir + "/audiot." + ext, pair.data);
}

std::optional<Pair> applied(const Pair& pair, const Step& step) {
    std::vector<Bytes> chunks = chunksOf(pair);
    const int32_t count = static_cast<int32_t>(chunks.size());
    const bool inPair = step.n >= 0 && step.n < count;
    // Worked out before the switch, for a delete too, so the pair must hold at least one chunk.
    const auto at = chunks.begin() + (inPair ? step.n : count - 1);
    switch (step.update) {
        // Inserts before the position, so nothing is ever appended: with 4 chunks, number 9 puts
        // the new one at 3 and moves the old last to 4.
        case Update::Insert: chunks.insert(at, step.source); break;
        case Update::Replace: *at = step.source; break;
        case Update::Delete:
            // Without this check the fallback position would make the delete take the last chunk.
            if (!inPair) return std::nullopt;
            chunks.erase(at);
            break;
    }
    // Rebuilding recomputes every offset and drops data that no readable chunk covers.
    return pairOf(chunks);
}

std::vector<std::string> argumentsFor(const std::string& ext, const Step& step) {
    const std::string n = std::to_string(step.n);
    switch (step.update) {
        case Update::Insert: return {ext, "-i", step.sourceName, n};
        case Update::Replace: return {ext, "-r", step.sourceName, n};
        case Update::Delete: return {ext, "-d", n};
    }
    return {};
}

std::map<std::string, Bytes> extractedFiles(const Pair& pair, const std::string& ext) {
    std::map<std::string, Bytes> files;
    const std::vector<Bytes> chunks = chunksOf(pair);
    for (size_t i = 0; i < chunks.size(); ++i) {
        // A skipped chunk still uses up its number: if only chunk 1 of three is empty, the names
        // are aud_000 and aud_002.
        if (chunks[i].empty()) continue;
        char name[32];
        std::snprintf(name, sizeof name, "aud_%03zu.", i);
        files[name + ext] = chunks[i];
    }
    return files;
}

std::string openingLines(const std::string& ext, int action, int n1, int n2, const std::string& file) {
    return "Checking Command Line Arguments...\nDEBUG: ext=" + ext + ", action=" + std::to_string(action) +
           ", n1=" + std::to_string(n1) + ", n2=" + std::to_string(n2) + ", file=" + file +
           "\n\nOpening data files...\n";
}

std::string summaryLines(const std::string& ext, int chunks) {
    return "FileIO: Audio Files:\n-> head: audiohed." + ext + "\n-> main: audiot." + ext +
           "\n-> Total Chunks: " + std::to_string(chunks) + "\n";
}

std::string waitingLine(const std::string& ext) { return "FileIO: Waiting for another run on audiot." + ext + "...\n"; }

std::string headerWorkFile(const std::string& ext) { return ".audiohed." + ext + ".new"; }
std::string dataWorkFile(const std::string& ext) { return ".audiot." + ext + ".new"; }
std::string commitMarker(const std::string& ext) { return ".audiot." + ext + ".done"; }

int actionNumber(Update update) {
    switch (update) {
        case Update::Insert: return 3;
        case Update::Replace: return 4;
        case Update::Delete: return 5;
    }
    return 0;
}

bool takeWaitingLine(std::string* printed, const std::string& ext) {
    const std::string opening = "Opening data files...\n";
    const size_t at = printed->find(opening);
    if (at == std::string::npos) return false;
    const std::string waiting = waitingLine(ext);
    // Only a line directly after the first opening line matches. One printed elsewhere, or a
    // second one, stays in the text and shows up when the caller compares it; on false the text is
    // unchanged.
    if (printed->compare(at + opening.size(), waiting.size(), waiting) != 0) return false;
    printed->erase(at + opening.size(), waiting.size());
    return true;
}

}  // namespace robustness

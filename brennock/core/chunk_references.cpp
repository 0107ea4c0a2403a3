// SPDX-License-Identifier: MIT
#include "chunk_references.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "failures.h"
#include "text_format.h"

namespace brennock {

namespace {

// The chunk of name in section, or -1.
int chunkInSection(const GameLayout& layout, Section section, const std::string& name) {
    const int first = layout.firstChunkOf(section);
    const int count = section == Section::Music ? layout.tunes : layout.sounds;
    for (int i = 0; i < count; ++i)
        if (layout.nameOf(first + i) == name) return first + i;
    return -1;
}

// Names after a heading, in lines of at most 100 characters.
std::string nameLines(const std::string& heading, const char* const* names, int count) {
    std::string text = heading, line = " ";
    for (int i = 0; i < count; ++i) {
        if (line.size() + 1 + std::strlen(names[i]) > 100) {
            text += line + "\n";
            line = " ";
        }
        line += std::string(" ") + names[i];
    }
    return text + line;
}

std::string knownNames(const GameLayout& layout) {
    return nameLines("sounds, each as pc:NAME, adlib:NAME and digitized:NAME:\n", layout.soundNames(), layout.sounds) +
           "\n" + nameLines("tunes:\n", layout.tuneNames(), layout.tunes);
}

int resolveName(const std::string& text, const GameLayout* layout, const ChunkQuery& query) {
    if (layout == nullptr)
        throw Failure(
            "'" + text + "' is a name, but the pair's layout cannot be told (from its header's entries " +
            "or its !ID! markers; 'brennock list --layouts' gives the layouts known): give --layout or a chunk number");
    const size_t colon = text.find(':');
    const std::string name = upperCase(colon == std::string::npos ? text : text.substr(colon + 1));
    if (colon != std::string::npos) {
        const std::string prefix = lowerCase(text.substr(0, colon));
        for (Section section : {Section::PcSpeaker, Section::AdLib, Section::Digitized, Section::Music}) {
            if (prefix != sectionPrefix(section)) continue;
            const int chunk = chunkInSection(*layout, section, name);
            if (chunk >= 0) return chunk;
            throw Failure("the " + prefix + " section of layout " + layout->key + " holds no chunk called " + name +
                          "; the names it knows:\n" + knownNames(*layout));
        }
        throw Failure("unknown section '" + text.substr(0, colon) + "' in '" + text +
                      "' (pc, adlib, digitized or music)");
    }
    const int tune = chunkInSection(*layout, Section::Music, name);
    if (tune >= 0) return tune;
    if (chunkInSection(*layout, Section::PcSpeaker, name) < 0)
        throw Failure("layout " + std::string(layout->key) + " holds no chunk called " + name +
                      "; the names it knows:\n" + knownNames(*layout));
    if (query.preferred != Section::AfterMusic && query.preferred != Section::Music)
        return chunkInSection(*layout, query.preferred, name);
    throw Failure(name + " is a sound of three sections: give pc:" + name + ", adlib:" + name +
                  " or digitized:" + name);
}

// A chunk number starts with a digit (or is a mistyped one: "-1", ""); a name does not.
bool isNumberText(const std::string& text) {
    return text.empty() || (text[0] >= '0' && text[0] <= '9') || text[0] == '-';
}

// The texts of a chunk or of the two ends of a range.
std::vector<std::string> partsOf(const std::string& text, bool rangeAllowed) {
    const size_t dash = text.find('-', 1);
    if (!rangeAllowed || dash == std::string::npos) return {text};
    return {text.substr(0, dash), text.substr(dash + 1)};
}

int resolveOne(const std::string& text, const GameLayout* layout, size_t chunkCount, const std::string& headerPath,
               const ChunkQuery& query) {
    int64_t number = 0;
    if (isNumberText(text)) {
        if (!parseChunkNumber(text, number)) throw Failure(chunkTextProblem(text, false));
    } else {
        number = resolveName(text, layout, query);
    }
    if (static_cast<uint64_t>(number) >= chunkCount)
        throw Failure("chunk " + std::to_string(number) + " does not exist: " + headerPath + " holds " +
                      countOf(chunkCount, "chunk", "chunks") +
                      (chunkCount > 0 ? ", 0 to " + std::to_string(chunkCount - 1) : std::string()));
    return static_cast<int>(number);
}

}  // namespace

bool parseChunkNumber(const std::string& text, int64_t& number) {
    if (text.empty() || text.size() > 10) return false;
    number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    return number <= INT32_MAX;
}

std::string chunkTextProblem(const std::string& text, bool rangeAllowed) {
    int64_t number = 0;
    for (const std::string& part : partsOf(text, rangeAllowed))
        if (isNumberText(part) && !parseChunkNumber(part, number)) return "invalid chunk number '" + text + "'";
    return "";
}

void checkChunkText(const std::string& text, bool rangeAllowed, const std::string& command) {
    const std::string problem = chunkTextProblem(text, rangeAllowed);
    if (!problem.empty()) throw UsageError(command + ": " + problem);
}

ChunkRange resolveChunk(const std::string& text, const GameLayout* layout, size_t chunkCount,
                        const std::string& headerPath, const ChunkQuery& query) {
    const std::string problem = chunkTextProblem(text, query.rangeAllowed);
    if (!problem.empty()) throw Failure(problem);
    const std::vector<std::string> parts = partsOf(text, query.rangeAllowed);
    const int first = resolveOne(parts[0], layout, chunkCount, headerPath, query);
    if (parts.size() == 1) return {first, first};
    ChunkRange range{first, resolveOne(parts[1], layout, chunkCount, headerPath, query), true};
    if (range.last < range.first)
        throw Failure("the range '" + text + "' ends before it starts (chunk " + std::to_string(range.last) +
                      " before chunk " + std::to_string(range.first) + ")");
    return range;
}

bool splitPairChunk(const std::string& text, std::string& ext, std::string& chunk) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
    ext = text.substr(0, colon);
    chunk = text.substr(colon + 1);
    return true;
}

std::string qualifiedName(const GameLayout* layout, int chunk) {
    if (layout == nullptr) return "";
    const std::string name = layout->nameOf(chunk);
    const Section section = layout->sectionOf(chunk);
    if (name.empty() || section == Section::Music) return name;
    return sectionPrefix(section) + ":" + name;
}

std::string chunkLabel(const GameLayout* layout, int chunk) {
    const std::string name = qualifiedName(layout, chunk);
    return "chunk " + std::to_string(chunk) + (name.empty() ? "" : " (" + name + ")");
}

}  // namespace brennock

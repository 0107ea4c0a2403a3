// SPDX-License-Identifier: MIT
#include "chunk_source.h"

#include <cstdio>

#include "arguments.h"
#include "failures.h"
#include "paths.h"
#include "text_format.h"
#include "tune_files.h"

namespace brennock {

namespace {

bool isPlayable(ChunkKind kind) {
    return kind == ChunkKind::PcSpeaker || kind == ChunkKind::AdLib || kind == ChunkKind::Music;
}

// The path without the extension of its file name (a dot that starts the name does
// not count), so that "music.d/song" keeps its whole name.
std::string stemOf(const std::string& path) {
    const std::string name = fileNameOf(path);
    const size_t dot = name.rfind('.');
    return path.substr(0, path.size() - name.size() + (dot == std::string::npos || dot == 0 ? name.size() : dot));
}

Bytes withoutMarker(Bytes bytes) {
    if (endsWithSectionMarker(bytes)) bytes.resize(bytes.size() - SectionMarkerSize);
    return bytes;
}

ChunkSource chunkOfPair(const std::string& source, const std::string& ext, const std::string& chunk,
                        const std::string& dir) {
    AudioPair pair = readAudioPair(dir, checkedExtension(ext, "the source"));
    const int64_t number = chunkNumberIn(chunk, pair);
    const size_t index = static_cast<size_t>(number);
    const ChunkKind kind = guessChunkKinds(pair.chunks)[index].kind;
    if (!isPlayable(kind))
        throw Failure("chunk " + std::to_string(number) + " of " + pair.headerPath + " is neither a sound nor music (" +
                      kindName(kind) + "): nothing to play");
    char stem[32];
    std::snprintf(stem, sizeof stem, "aud_%03lld", static_cast<long long>(number));
    return {source, kind, withoutMarker(pair.chunks[index].bytes), {pair.headerPath, pair.dataPath}, stem};
}

ChunkSource chunkFile(const std::string& path) {
    Bytes bytes = withoutMarker(readWholeFile(path));
    if (tuneKind(bytes) != TuneKind::Neither)
        throw Failure(path + " is a tune, not a music chunk: convert it with tolvane or 'brennock import' first");
    // Alone, the bytes decide, in the order that list guesses a pair without markers.
    const ChunkKind kind = guessChunkKinds({PairChunk{0, static_cast<int64_t>(bytes.size()), true, bytes}})[0].kind;
    if (!isPlayable(kind) && bytes.size() >= 2 && u16At(bytes, 0) == 0)
        throw Failure(path + " holds no register writes: nothing to play");
    if (!isPlayable(kind))
        throw Failure(path +
                      " is neither a sound nor a music chunk (a PC speaker or AdLib sound, or a length word and "
                      "4-byte OPL register writes)");
    return {path, kind, bytes, {path}, stemOf(path)};
}

}  // namespace

int64_t chunkNumberIn(const std::string& text, const AudioPair& pair) {
    int64_t number = 0;
    if (!parseChunkNumber(text, number)) throw UsageError("invalid chunk number '" + text + "'");
    if (number >= static_cast<int64_t>(pair.chunks.size()))
        throw Failure("chunk " + std::to_string(number) + " does not exist: " + pair.headerPath + " holds " +
                      countOf(pair.chunks.size(), "chunk", "chunks"));
    return number;
}

ChunkSource readChunkSource(const std::string& source, const std::string& dir) {
    const size_t colon = source.rfind(':');
    if (fileExists(source) || colon == std::string::npos || colon == 0) return chunkFile(source);
    return chunkOfPair(source, source.substr(0, colon), source.substr(colon + 1), dir);
}

}  // namespace brennock

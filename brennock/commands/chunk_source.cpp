// SPDX-License-Identifier: MIT
#include "chunk_source.h"

#include "chunk_files.h"
#include "chunk_lookup.h"
#include "failures.h"
#include "paths.h"
#include "sound_text.h"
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

ChunkSource chunkOfPair(const std::string& source, const SourcePlace& place) {
    ResolvedChunk chunk = resolvePairChunk(source, place.dir, place.layout, place.command);
    const int number = chunk.range.first;
    const size_t index = static_cast<size_t>(number);
    ChunkValue value = chunkValue(chunk.pair.chunks[index], index, chunk.shape);
    if (!isPlayable(value.kind))
        throw Failure(chunkLabel(chunk.layout, number) + " of " + chunk.pair.headerPath +
                      " is neither a sound nor music (" + kindName(value.kind) + "): nothing to play");
    // The default output is named as extract names the chunk's file, whether the command
    // line named the chunk or gave its number: getthem_mus.wav, chunk_017.wav.
    return {source,
            std::move(value),
            {chunk.pair.headerPath, chunk.pair.dataPath},
            chunkFileStem(chunk.layout, number)};
}

ChunkSource soundTextFile(const std::string& path, const Bytes& text) {
    const GameSound sound = parseSoundText(text, path);
    const ChunkKind kind = sound.kind == SoundKind::PcSpeaker ? ChunkKind::PcSpeaker : ChunkKind::AdLib;
    return {path, chunkAs(kind, chunkOfSound(sound)), {path}, stemOf(path)};
}

ChunkSource chunkFile(const std::string& path) {
    Bytes bytes = readWholeFile(path);
    if (isSoundText(bytes)) return soundTextFile(path, bytes);
    bytes = withoutSectionMarker(bytes);
    if (tuneKind(bytes) != TuneKind::Neither)
        throw Failure(path + " is a tune, not a music chunk: convert it with tolvane or 'brennock import' first");
    // Alone, the bytes decide, in the order that list guesses a pair without markers.
    ChunkValue value = looseChunkValue(std::move(bytes));
    const ChunkKind kind = value.kind;
    if (!isPlayable(kind) && value.content.size() >= 2 && u16At(value.content, 0) == 0)
        throw Failure(path + " holds no register writes: nothing to play");
    if (!isPlayable(kind))
        throw Failure(path +
                      " is neither a sound nor a music chunk (a PC speaker or AdLib sound, or a length word and "
                      "4-byte OPL register writes)");
    return {path, std::move(value), {path}, stemOf(path)};
}

}  // namespace

ChunkSource readChunkSource(const std::string& source, const SourcePlace& place) {
    const size_t colon = source.find(':');
    if (fileExists(source) || colon == std::string::npos || colon == 0) return chunkFile(source);
    return chunkOfPair(source, place);
}

}  // namespace brennock

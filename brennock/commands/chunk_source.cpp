// SPDX-License-Identifier: MIT
#include "chunk_source.h"

#include "byte_files.h"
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

Bytes withoutMarker(Bytes bytes) {
    if (endsWithSectionMarker(bytes)) bytes.resize(bytes.size() - SectionMarkerSize);
    return bytes;
}

ChunkSource chunkOfPair(const std::string& source, const SourcePlace& place) {
    ResolvedChunk chunk = resolvePairChunk(source, place.dir, place.layout, place.command);
    const int number = chunk.range.first;
    const size_t index = static_cast<size_t>(number);
    const PairChunk bytes = chunk.chunk(index);
    const ChunkKind kind = chunk.guess(index, bytes).kind;
    if (!isPlayable(kind))
        throw Failure(chunkLabel(chunk.layout, number) + " of " + chunk.headerPath() +
                      " is neither a sound nor music (" + kindName(kind) + "): nothing to play");
    // The default output is named as extract names the chunk's file, whether the command
    // line named the chunk or gave its number: getthem_mus.wav, chunk_017.wav.
    return {source,
            kind,
            withoutMarker(bytes.bytes),
            {chunk.headerPath(), chunk.dataPath()},
            chunkFileStem(chunk.layout, number)};
}

ChunkSource soundTextFile(const std::string& path, const Bytes& text) {
    const GameSound sound = parseSoundText(text, path);
    const ChunkKind kind = sound.kind == SoundKind::PcSpeaker ? ChunkKind::PcSpeaker : ChunkKind::AdLib;
    return {path, kind, chunkOfSound(sound), {path}, stemOf(path)};
}

ChunkSource chunkFile(const std::string& path) {
    Bytes bytes = readWholeFile(path);
    if (isSoundText(bytes)) return soundTextFile(path, bytes);
    bytes = withoutMarker(std::move(bytes));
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

ChunkSource readChunkSource(const std::string& source, const SourcePlace& place) {
    const size_t colon = source.find(':');
    if (fileExists(source) || colon == std::string::npos || colon == 0) return chunkFile(source);
    return chunkOfPair(source, place);
}

}  // namespace brennock

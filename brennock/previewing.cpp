// SPDX-License-Identifier: MIT
// adplay picks the IMF timer rate from the file name: ".wlf" gives Wolf3D's 700 Hz
// (".imf" would give 560 Hz), so it plays a ".wlf" copy of the chunk. Its disk writer
// renders the tune once; a length word of 0 would make it read the whole file, tag
// and all, as register writes, so such a chunk is refused.
#include "previewing.h"

#include <cstdio>

#include "arguments.h"
#include "audio_pair.h"
#include "chunk_kinds.h"
#include "failures.h"
#include "output_guard.h"
#include "paths.h"
#include "text_format.h"
#include "tool_runs.h"
#include "tune_files.h"
#include "work_directory.h"

namespace brennock {

const char* const PreviewHelp =
    "Usage: brennock preview CHUNK|EXT:N [WAV] [--dir D]\n"
    "Renders a music chunk to a WAV file (16-bit mono, 44100 Hz) through adplay,\n"
    "at the game's 700 Hz. The chunk is a file (as tolvane writes it or kestrum\n"
    "extracts it), or chunk N of the audio pair audiohed.EXT / audiot.EXT.\n"
    "WAV defaults to the chunk file's name with .wav for its extension, or to\n"
    "aud_NNN.wav for chunk N of a pair.\n"
    "\n"
    "  --dir D   the pair in directory D (default: the current directory)\n"
    "  --help    this text\n";

namespace {

constexpr size_t WavHeaderSize = 44;
constexpr uint64_t WavBytesPerSecond = 44100 * 2;

struct PreviewSource {
    std::string name;  // as the messages call it
    Bytes chunk;
    std::string wav;                  // the default WAV
    std::vector<std::string> inputs;  // the files the chunk was read from
};

std::string withWavExtension(const std::string& path) {
    const std::string name = fileNameOf(path);
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    return path.find('/') == std::string::npos ? stem + ".wav" : joinPath(directoryOf(path), stem + ".wav");
}

// "EXT:N", or false when text has no such form.
bool splitPairChunk(const std::string& text, std::string& ext, int64_t& number) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    ext = text.substr(0, colon);
    return parseChunkNumber(text.substr(colon + 1), number);
}

PreviewSource chunkFromPair(const std::string& source, const std::string& ext, int64_t number, const std::string& dir) {
    AudioPair pair = readAudioPair(dir, checkedExtension(ext, "preview"));
    if (number >= static_cast<int64_t>(pair.chunks.size()))
        throw Failure("chunk " + std::to_string(number) + " does not exist: " + pair.headerPath + " holds " +
                      countOf(pair.chunks.size(), "chunk", "chunks"));
    const size_t index = static_cast<size_t>(number);
    const ChunkKind kind = guessChunkKinds(pair.chunks)[index].kind;
    if (kind != ChunkKind::Music)
        throw Failure("chunk " + std::to_string(number) + " of " + pair.headerPath + " is not music (" +
                      kindName(kind) + "): nothing to play");
    char wav[32];
    std::snprintf(wav, sizeof wav, "aud_%03lld.wav", static_cast<long long>(number));
    return {source, pair.chunks[index].bytes, wav, {pair.headerPath, pair.dataPath}};
}

PreviewSource chunkFromFile(const std::string& path) {
    Bytes bytes = readWholeFile(path);
    MusicChunk music{};
    if (tuneKind(bytes) != TuneKind::Neither)
        throw Failure(path + " is a tune, not a music chunk: convert it with tolvane or 'brennock import' first");
    if (bytes.size() >= 2 && u16At(bytes, 0) == 0) throw Failure(path + " holds no register writes: nothing to play");
    if (!readMusicChunk(bytes, music))
        throw Failure(path + " is not a music chunk (a length word and 4-byte OPL register writes)");
    return {path, bytes, withWavExtension(path), {path}};
}

Bytes render(const PreviewSource& source) {
    const std::string adplay = findOnPath("adplay");
    if (adplay.empty()) throw Failure("adplay not found on PATH (Debian package adplay): it renders the chunk");
    WorkDirectory work;
    writeWholeFile(work.file("chunk.wlf"), source.chunk);
    ToolRun run = runTool(adplay,
                          {"-q", "-O", "disk", "-d", work.file("out.wav"), "--mono", "--16bit", "-f", "44100",
                           work.file("chunk.wlf")},
                          work.path);
    if (run.status != 0 || !fileExists(work.file("out.wav")))
        throw Failure("adplay could not render " + source.name + (run.errors.empty() ? "" : ":\n" + run.errors));
    Bytes wav = readWholeFile(work.file("out.wav"));
    if (wav.size() <= WavHeaderSize || !startsWith(wav, "RIFF"))
        throw Failure("adplay rendered no sound from " + source.name);
    return wav;
}

}  // namespace

int previewCommand(const std::vector<std::string>& args) {
    ParsedArgs parsed = parseArgs(args, {"--dir"}, {}, "preview");
    if (parsed.help) return printHelp(PreviewHelp);
    requirePositionals(parsed, 1, 2, "preview", "a chunk file or EXT:N");
    const std::string& source = parsed.positional[0];
    std::string ext;
    int64_t number = 0;
    PreviewSource chunk = !fileExists(source) && splitPairChunk(source, ext, number)
                              ? chunkFromPair(source, ext, number, optionValue(parsed, "--dir", "."))
                              : chunkFromFile(source);
    const std::string wavPath = parsed.positional.size() > 1 ? parsed.positional[1] : chunk.wav;
    refuseOverwriting(wavPath, chunk.inputs);
    Bytes wav = render(chunk);
    replaceFile(wavPath, wav);
    std::printf("%s -> %s (%s of sound, 16-bit mono 44100 Hz, %zu bytes)\n", shownName(chunk.name).c_str(),
                shownName(wavPath).c_str(), minutesAndSeconds(wav.size() - WavHeaderSize, WavBytesPerSecond).c_str(),
                wav.size());
    return ExitSuccess;
}

}  // namespace brennock

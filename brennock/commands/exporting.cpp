// SPDX-License-Identifier: MIT
#include "exporting.h"

#include <cstdio>

#include "arguments.h"
#include "byte_files.h"
#include "chunk_files.h"
#include "chunk_kinds.h"
#include "chunk_lookup.h"
#include "failures.h"
#include "instrument_banks.h"
#include "output_guard.h"
#include "sound_text.h"
#include "text_format.h"

namespace brennock {

const char* const ExportHelp =
    "Usage: brennock export EXT:CHUNK [OUT] [--dir D] [--layout L] [--force]\n"
    "Writes a PC speaker or AdLib sound of the audio pair audiohed.EXT / audiot.EXT\n"
    "(found whatever the case of the names) as a text to edit: its kind, priority,\n"
    "for AdLib its instrument by the game's names (mChar ... nConn and five unused\n"
    "bytes) and octave, then one sample a line (1/140 s), with its time and its\n"
    "pitch in a comment, and the bytes after the samples. 'brennock import OUT EXT\n"
    "--chunk CHUNK' puts it back; unedited, the chunk comes back byte for byte. The\n"
    "manual page brennock(1) describes the text. CHUNK is a number or the game's name\n"
    "(pc:HITWALLSND, adlib:HITWALLSND). OUT defaults to pc_hitwallsnd.txt and the\n"
    "like, or chunk_017.txt where the pair's layout is not known. An OUT ending in\n"
    "'.sbi' gets an AdLib sound's instrument alone, as an SBI file named for the\n"
    "chunk, its five unused bytes in the padding (a sound text takes it back with\n"
    "'instrument \"OUT\"').\n"
    "\n"
    "  --dir D      the pair in directory D (default: the current directory)\n"
    "  --layout L   one of list --layouts, or none, however the pair looks\n"
    "  --force      write over a file that exists (never over the pair)\n"
    "  --help       this text\n";

namespace {

GameSound soundAt(const ResolvedChunk& chunk, int number) {
    const auto index = static_cast<size_t>(number);
    const ChunkValue value = chunk.value(index, chunk.chunk(index));
    GameSound sound{};
    if (!soundOfValue(value, sound))
        throw Failure(chunkLabel(chunk.layout, number) + " of " + chunk.headerPath() +
                      " is not a PC speaker or AdLib sound ('brennock list' calls it " + kindName(value.kind) +
                      "); 'brennock extract' writes any chunk's bytes");
    return sound;
}

bool namesAnSbiFile(const std::string& output) {
    return output.size() > 4 && lowerCase(output.substr(output.size() - 4)) == ".sbi";
}

// The instrument of an AdLib sound as an SBI file, named as the game names the sound.
void exportInstrument(const ResolvedChunk& chunk, int number, const GameSound& sound, const std::string& output) {
    if (sound.kind != SoundKind::AdLib)
        throw Failure(chunkLabel(chunk.layout, number) + " of " + chunk.headerPath() +
                      " is a PC speaker sound, which has no instrument: an SBI file holds an AdLib sound's");
    SbiInstrument instrument;
    const std::string name = qualifiedName(chunk.layout, number);
    instrument.name = name.empty() ? "chunk " + std::to_string(number) : name.substr(name.find(':') + 1);
    std::copy(sound.instrument, sound.instrument + InstrumentSize, instrument.bytes.begin());
    replaceFile(output, sbiFile(instrument));
    std::printf("%s of %s and %s -> %s (the instrument, SBI)\n", chunkLabel(chunk.layout, number).c_str(),
                shownName(chunk.headerPath()).c_str(), shownName(chunk.dataPath()).c_str(), shownName(output).c_str());
}

int runExport(const Invocation& invocation) {
    const ParsedArgs& parsed = invocation.parsed;
    ResolvedChunk chunk = resolvePairChunk(parsed.positional[0], invocation.dir, invocation.layout, "export");
    const int number = chunk.range.first;
    const GameSound sound = soundAt(chunk, number);
    const std::string output =
        parsed.positional.size() > 1 ? parsed.positional[1] : chunkFileStem(chunk.layout, number) + ".txt";
    requireWritableOutput(output, {chunk.headerPath(), chunk.dataPath()}, parsed.flags.count("--force") > 0);
    if (namesAnSbiFile(output)) {
        exportInstrument(chunk, number, sound, output);
        return ExitSuccess;
    }
    const std::string name = qualifiedName(chunk.layout, number);
    const std::string text =
        soundText(sound, {soundKindName(sound.kind) + ", " + chunkLabel(chunk.layout, number) + " of " +
                              chunk.headerPath() + " and " + chunk.dataPath(),
                          "brennock import FILE EXT --chunk " + (name.empty() ? std::to_string(number) : name) +
                              " puts it back; see brennock(1) for the format"});
    replaceFile(output, Bytes(text.begin(), text.end()));
    std::printf("%s of %s and %s -> %s (%s, %s)\n", chunkLabel(chunk.layout, number).c_str(),
                shownName(chunk.headerPath()).c_str(), shownName(chunk.dataPath()).c_str(), shownName(output).c_str(),
                soundKindName(sound.kind).c_str(), countOf(sound.samples.size(), "sample", "samples").c_str());
    return ExitSuccess;
}

}  // namespace

const Subcommand ExportSubcommand{ExportHelp,
                                  {{}, {"--force"}, 1, 2, "EXT:CHUNK", true, CommandShape::Extension::None},
                                  runExport};

}  // namespace brennock

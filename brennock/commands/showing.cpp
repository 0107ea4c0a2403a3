// SPDX-License-Identifier: MIT
#include "showing.h"

#include <cstdio>

#include "arguments.h"
#include "byte_files.h"
#include "chunk_pictures.h"
#include "chunk_source.h"
#include "failures.h"
#include "game_layouts.h"
#include "note_timeline.h"
#include "output_guard.h"
#include "text_format.h"

namespace brennock {

const char* const ShowHelp =
    "Usage: brennock show SOURCE --svg OUT.svg [--dir D] [--layout L]\n"
    "Draws a chunk as the game plays it into an SVG picture. Music is a piano roll:\n"
    "time across (seconds, with the 700 Hz delay units), pitch up, a colour per OPL\n"
    "voice (voice 0, the AdLib sounds' own, in red), each note from key-on to key-off,\n"
    "the instrument changes marked above, the chunk's end where the game starts it\n"
    "again (notes still sounding there run across it), and the point where tolvane's\n"
    "size limit cut the tune when its tag says so. A sound is its pitch over its\n"
    "ticks of 1/140 s (in Hz for the PC speaker, as notes for AdLib), rests as gaps.\n"
    "SOURCE is EXT:CHUNK, a chunk of the audio pair audiohed.EXT / audiot.EXT by its\n"
    "number or the game's name (WL6:GETTHEM_MUS, WL6:pc:HITWALLSND), a chunk file, or\n"
    "a sound text (as 'brennock export' writes it).\n"
    "\n"
    "  --svg OUT     the picture's file\n"
    "  --dir D       the pair in directory D (default: the current directory)\n"
    "  --layout L    one of list --layouts, or none, however the pair looks\n"
    "  --help        this text\n";

namespace {

int runShow(const Invocation& invocation) {
    const ParsedArgs& parsed = invocation.parsed;
    const std::string svgPath = optionValue(parsed, "--svg", "");
    if (svgPath.empty()) throw UsageError("show: give the picture's file with --svg OUT.svg");
    const SourcePlace place{invocation.dir, invocation.layout, "show"};
    ChunkSource source = readChunkSource(parsed.positional[0], place);
    requireWritableOutput(svgPath, source.inputs, true);
    const Timeline timeline = noteTimeline(source.value, source.musicRate);
    const bool cut = source.value.kind == ChunkKind::Music && tagSaysCut(source.value.bytesOf(source.value.music.tag));
    const std::string svg = svgPicture({source.name, source.value.kind, cut}, timeline);
    replaceFile(svgPath, Bytes(svg.begin(), svg.end()));
    std::printf("%s -> %s (%s, %zu %s)\n", shownName(source.name).c_str(), shownName(svgPath).c_str(),
                kindName(source.value.kind).c_str(), timeline.notes.size(),
                source.value.kind == ChunkKind::PcSpeaker ? "tones" : "notes");
    return ExitSuccess;
}

}  // namespace

const Subcommand ShowSubcommand{
    ShowHelp,
    {{"--svg"}, {}, 1, 1, "a chunk file, a sound text or EXT:CHUNK", true, CommandShape::Extension::None},
    runShow};

}  // namespace brennock

// SPDX-License-Identifier: MIT
#include "importing.h"

#include <cstdio>

#include "arguments.h"
#include "audio_pair.h"
#include "chunk_kinds.h"
#include "chunk_references.h"
#include "failures.h"
#include "game_layouts.h"
#include "pair_rewriting.h"
#include "paths.h"
#include "sound_text.h"
#include "text_format.h"
#include "tool_output.h"
#include "tool_runs.h"
#include "tune_files.h"
#include "wad_file.h"
#include "work_directory.h"

namespace brennock {

const char* const ImportHelp =
    "Usage: brennock import TUNE EXT (--chunk CHUNK | --append) [OPTION]...\n"
    "  or:  brennock import SOUND EXT --chunk CHUNK [OPTION]...\n"
    "Converts TUNE (a standard MIDI file or a MUS score) into a music chunk with\n"
    "mid2mus and tolvane, or reads SOUND (a PC speaker or AdLib sound as text, as\n"
    "'brennock export' writes it), and puts it into the audio pair audiohed.EXT /\n"
    "audiot.EXT (found whatever the case of the names) as kestrum would: it replaces\n"
    "chunk CHUNK, or with --append is inserted before the last chunk. A tune's chunk\n"
    "is byte for byte what 'tolvane NAME.mus' gives, NAME being TUNE's base name. A\n"
    "chunk that closes a section of the game keeps the section's marker !ID!. The\n"
    "pair is held from the check of CHUNK to the end of the rewrite, so that no other\n"
    "run changes it in between.\n"
    "CHUNK is a number or the game's name of the chunk in the pair's layout\n"
    "(GETTHEM_MUS, pc:HITWALLSND, adlib:HITWALLSND; any case; a sound's section may\n"
    "be left out, the SOUND's kind gives it).\n"
    "\n"
    "  --chunk CHUNK  replace chunk CHUNK; refused unless it holds (or is empty in\n"
    "                 the place of) what the file gives: music for a tune, a sound\n"
    "                 of SOUND's kind for a sound\n"
    "  --append       insert the chunk as a new one before the last chunk; on a pair\n"
    "                 of the game's layout it renumbers every later chunk, which\n"
    "                 breaks the game, so it needs --force there\n"
    "  --bank F       the OP2 bank: a genmidi.op2 file, or a Doom WAD whose GENMIDI\n"
    "                 lump is taken (default: genmidi.op2 in the current directory)\n"
    "  --dir D        the pair in directory D (default: the current directory)\n"
    "  --layout L     wolf3d, spear or none, whatever the pair looks like\n"
    "  --force        replace chunk CHUNK whatever it holds, append to a pair of the\n"
    "                 game's layout, write a sound the game would refuse\n"
    "  --help         this text\n";

namespace {

struct ImportRequest {
    std::string file;
    std::string ext;
    std::string dir;
    std::string bank;
    bool bankGiven;
    bool append;
    std::string chunk;  // as given, a number or a name
    std::string layout;
    bool force;
};

struct Conversion {
    Bytes chunk;
    bool truncated;
    std::string scoreLength;     // tolvane's "mm:ss" of score time up to the end or the cut
    uint64_t wholeMilliseconds;  // the whole tune's length, whatever the chunk holds
};

// One file's chunk, ready to go into the pair.
struct ImportedChunk {
    int target;
    Bytes chunk;  // as the pair will hold it, a section's marker kept
    bool sound;
    GameSound gameSound;              // a sound's
    Conversion conversion;            // a tune's
    std::vector<std::string> forced;  // what the game would refuse, written with --force
};

ImportRequest requestOf(const std::vector<std::string>& args, bool& help) {
    ParsedArgs parsed = parseArgs(args, {"--chunk", "--bank", "--dir", "--layout"}, {"--append", "--force"}, "import");
    help = parsed.help;
    ImportRequest request{};
    if (help) return request;
    requirePositionals(parsed, 2, 2, "import", "TUNE and EXT");
    request.file = parsed.positional[0];
    request.ext = checkedExtension(parsed.positional[1], "import");
    request.dir = optionValue(parsed, "--dir", ".");
    request.bankGiven = parsed.values.count("--bank") > 0;
    request.bank = optionValue(parsed, "--bank", "genmidi.op2");
    request.append = parsed.flags.count("--append") > 0;
    request.force = parsed.flags.count("--force") > 0;
    request.layout = optionValue(parsed, "--layout", "");
    if (!request.layout.empty()) layoutNamed(request.layout, "import");
    const bool numbered = parsed.values.count("--chunk") > 0;
    if (numbered == request.append) throw UsageError("import: give either --chunk N or --append");
    request.chunk = optionValue(parsed, "--chunk", "");
    if (numbered) checkChunkText(request.chunk, false, "import");
    return request;
}

std::string sectionWords(Section section) {
    switch (section) {
        case Section::PcSpeaker: return "the PC speaker sounds";
        case Section::AdLib: return "the AdLib sounds";
        case Section::Digitized: return "the digitized-sound slots";
        case Section::Music: return "the music";
        case Section::AfterMusic: break;
    }
    return "no section (after the music)";
}

// The chunk the file goes to, refused while the pair is still unchanged: a chunk of
// another kind than the file's (by its place in a known layout, else by its bytes).
int targetChunk(const ImportRequest& request, const AudioPair& pair, const GameLayout* layout, ChunkKind kind) {
    const int count = static_cast<int>(pair.chunks.size());
    if (request.append) {
        if (layout != nullptr && !request.force)
            throw Failure(pair.headerPath + " has the game's " + layout->key +
                          " layout, whose chunks the game addresses by number: a chunk inserted before the last "
                          "renumbers every later one and breaks the game. Replace a chunk with --chunk, or give "
                          "--force to insert it all the same");
        return count - 1;
    }
    const Section wanted = kind == ChunkKind::PcSpeaker ? Section::PcSpeaker
                           : kind == ChunkKind::AdLib   ? Section::AdLib
                                                        : Section::Music;
    ChunkQuery query;
    query.preferred = wanted;
    const int target = resolveChunk(request.chunk, layout, pair, query).first;
    if (request.force) return target;
    const ChunkKind found = guessChunkKinds(pair.chunks, layout)[static_cast<size_t>(target)].kind;
    if (layout != nullptr && layout->sectionOf(target) != wanted)
        throw Failure(chunkLabel(layout, target) + " lies among " + sectionWords(layout->sectionOf(target)) + ", not " +
                      sectionWords(wanted) + "; give --force to replace it all the same");
    if (found != kind && found != ChunkKind::Empty)
        throw Failure(chunkLabel(layout, target) + " is neither " +
                      (kind == ChunkKind::Music ? std::string("music") : "a " + kindName(kind)) +
                      " nor empty ('brennock list' calls it " + kindName(found) +
                      "); give --force to replace it all the same");
    return target;
}

// A chunk that closes a section keeps the marker after the new bytes.
Bytes placedChunk(const Bytes& chunk, const ImportRequest& request, const AudioPair& pair, int target) {
    Bytes placed = chunk;
    if (!request.append && endsWithSectionMarker(pair.chunks[static_cast<size_t>(target)].bytes))
        placed.insert(placed.end(), {'!', 'I', 'D', '!'});
    return placed;
}

Bytes bankBytes(const ImportRequest& request) {
    if (!request.bankGiven && !fileExists(request.bank))
        throw Failure("no instrument bank: there is no genmidi.op2 in the current directory (name one with --bank)");
    Bytes bank = readWholeFile(request.bank);
    if (isWad(bank)) {
        std::vector<WadLump> lumps =
            readWadLumps(request.bank, [](const std::string& name) { return name == "GENMIDI"; });
        if (lumps.empty()) throw Failure(request.bank + " holds no GENMIDI lump");
        bank = lumps.back().data;  // the engine takes the last lump of a name
    }
    std::string problem = op2BankProblem(bank);
    if (!problem.empty()) throw Failure(request.bank + " is not an OP2 bank: " + problem);
    return bank;
}

// The score in the work directory as NAME.mus: the tune itself, or what mid2mus makes
// of it. Returns the whole tune's length in milliseconds.
uint64_t placeScore(const ImportRequest& request, const Bytes& tune, const WorkDirectory& work,
                    const std::string& scoreName) {
    if (tuneKind(tune) == TuneKind::Mus) {
        writeWholeFile(work.file(scoreName), tune);
        return musScoreTicks(tune) * 1000 / MusTicksPerSecond;
    }
    ToolRun run = runTool(requireTool("mid2mus"), {request.file, work.file(scoreName)}, ".");
    std::fputs(run.errors.c_str(), stderr);  // its errors and the warning of a cut score name themselves
    if (run.status != 0) throw Failure("mid2mus could not convert " + request.file);
    uint64_t milliseconds = 0;
    if (!midiLength(run.output, milliseconds))
        milliseconds = musScoreTicks(readWholeFile(work.file(scoreName))) * 1000 / MusTicksPerSecond;
    return milliseconds;
}

Conversion convertTune(const ImportRequest& request, const Bytes& tune, const Bytes& bank, WorkDirectory& work) {
    const std::string name = tuneBaseName(request.file);
    writeWholeFile(work.file("genmidi.op2"), bank);
    Conversion conversion{};
    conversion.wholeMilliseconds = placeScore(request, tune, work, name + ".mus");
    // tolvane reads genmidi.op2 from its current directory and names the chunk (and its
    // tag) after the score as given, so it runs in the work directory on NAME.mus.
    ToolRun run = runTool(requireTool("tolvane"), {name + ".mus"}, work.path);
    if (run.status != 1 || !fileExists(work.file(name + ".imf")))  // 1: tolvane wrote the chunk
        throw Failure("tolvane could not convert " + request.file + ":\n" + tolvaneFailure(run.output));
    conversion.chunk = readWholeFile(work.file(name + ".imf"));
    const TolvaneReport report = readTolvaneReport(run.output);
    conversion.truncated = report.truncated;
    conversion.scoreLength = report.scoreLength;
    return conversion;
}

// Judged anew on the pair as held under its lock, and written under that same lock:
// what this run checked is what it replaces (an appended chunk's number is the one it
// gets there). Returns the chunk's size before. The pair store opens the pair by the
// names audiohed.EXT and audiot.EXT only.
size_t storeChunk(const ImportRequest& request, const AudioPair& pair, const GameLayout* layout,
                  ImportedChunk& placement) {
    if (pair.headerPath != joinPath(request.dir, "audiohed." + request.ext) ||
        pair.dataPath != joinPath(request.dir, "audiot." + request.ext))
        throw Failure("a pair is rewritten only as audiohed." + request.ext + " and audiot." + request.ext +
                      ", not as " + pair.headerPath + " and " + pair.dataPath);
    HeldPair held(request.dir, request.ext);
    const ChunkKind kind = !placement.sound                                   ? ChunkKind::Music
                           : placement.gameSound.kind == SoundKind::PcSpeaker ? ChunkKind::PcSpeaker
                                                                              : ChunkKind::AdLib;
    placement.target = targetChunk(request, held.pair, layout, kind);
    const size_t index = static_cast<size_t>(placement.target);
    const size_t before = held.pair.chunks[index].bytes.size();
    putChunk(held, index, request.append ? Placement::InsertBefore : Placement::Replace, placement.chunk);
    return before;
}

void printTuneDetails(const Conversion& conversion) {
    MusicChunk music{};
    readMusicChunk(conversion.chunk, music);
    std::printf(" (music, %s).\n", countOf(music.writes, "register write", "register writes").c_str());
    const std::string played = minutesAndSeconds(music.delayUnits, MusicRate);
    std::printf("Playing time: %s at 700 Hz", played.c_str());
    // tolvane rounds each group's delay down to whole 1/700 s, so a busy tune plays a
    // little faster than its score.
    if (!conversion.scoreLength.empty() && conversion.scoreLength != played)
        std::printf(" (%s of score time; each delay is rounded down to 1/700 s)", conversion.scoreLength.c_str());
    std::printf(".\n");
    if (!conversion.truncated) return;
    unsigned minutes = 0, secondsPart = 0;
    std::sscanf(conversion.scoreLength.c_str(), "%u:%u", &minutes, &secondsPart);
    const uint64_t keptSeconds = uint64_t{minutes} * 60 + secondsPart;
    const uint64_t wholeSeconds = conversion.wholeMilliseconds / 1000;
    const uint64_t cutSeconds = wholeSeconds > keptSeconds ? wholeSeconds - keptSeconds : 0;
    std::printf("Cut at the size limit: the chunk holds %s of the tune's %s; the last %s were cut.\n",
                minutesAndSeconds(keptSeconds, 1).c_str(), minutesAndSeconds(wholeSeconds, 1).c_str(),
                minutesAndSeconds(cutSeconds, 1).c_str());
    std::printf(
        "tolvane stops a conversion once its register writes fill %llu bytes, so that the chunk stays\n"
        "within the 16-bit length word the game reads; a long or busy tune loses its end.\n",
        static_cast<unsigned long long>(ChunkStreamLimit));
}

void printSoundDetails(const ImportedChunk& placement) {
    const GameSound& sound = placement.gameSound;
    std::printf(" (%s, %s, %s s at 140 Hz, priority %u", soundKindName(sound.kind).c_str(),
                countOf(sound.samples.size(), "sample", "samples").c_str(),
                seconds(sound.samples.size(), SoundRate).c_str(), static_cast<unsigned>(sound.priority));
    if (sound.kind == SoundKind::AdLib) std::printf(", octave %u", static_cast<unsigned>(sound.octave));
    std::printf(").\n");
    for (const std::string& refusal : placement.forced)
        std::printf("Written with --force, although %s.\n", refusal.c_str());
}

void printSummary(const std::string& file, const ImportRequest& request, const AudioPair& pair,
                  const GameLayout* layout, const ImportedChunk& placement, size_t sizeBefore) {
    std::printf("Imported %s into %s of %s and %s (%s).\n", file.c_str(), chunkLabel(layout, placement.target).c_str(),
                pair.headerPath.c_str(), pair.dataPath.c_str(),
                request.append ? "a new chunk, inserted before the last one" : "replaced");
    if (request.append) std::printf("Chunk %d: new, %zu bytes", placement.target, placement.chunk.size());
    else std::printf("Chunk %d: %zu bytes before, %zu bytes now", placement.target, sizeBefore, placement.chunk.size());
    if (placement.sound) printSoundDetails(placement);
    else printTuneDetails(placement.conversion);
}

ImportedChunk soundPlacement(const ImportRequest& request, const Bytes& text, const AudioPair& pair,
                             const GameLayout* layout) {
    ImportedChunk placement{};
    placement.sound = true;
    placement.gameSound = parseSoundText(text, request.file);
    const bool pc = placement.gameSound.kind == SoundKind::PcSpeaker;
    placement.target = targetChunk(request, pair, layout, pc ? ChunkKind::PcSpeaker : ChunkKind::AdLib);
    placement.forced = soundRefusals(placement.gameSound);
    if (!placement.forced.empty() && !request.force) {
        std::string reasons;
        for (const std::string& refusal : placement.forced) reasons += (reasons.empty() ? "" : "; ") + refusal;
        throw Failure(request.file + ": the game would refuse this " + soundKindName(placement.gameSound.kind) + ": " +
                      reasons + ". Give --force to write it all the same");
    }
    placement.chunk = placedChunk(chunkOfSound(placement.gameSound), request, pair, placement.target);
    return placement;
}

ImportedChunk tunePlacement(const ImportRequest& request, const Bytes& tune, const AudioPair& pair,
                            const GameLayout* layout, WorkDirectory& work) {
    ImportedChunk placement{};
    placement.target = targetChunk(request, pair, layout, ChunkKind::Music);
    if (tuneKind(tune) == TuneKind::Neither)
        throw Failure(request.file + " is neither a standard MIDI file (MThd) nor a MUS score (MUS 0x1A)" +
                      " nor a sound as 'brennock export' writes it");
    Bytes bank = bankBytes(request);
    placement.conversion = convertTune(request, tune, bank, work);
    placement.chunk = placedChunk(placement.conversion.chunk, request, pair, placement.target);
    return placement;
}

}  // namespace

int importCommand(const std::vector<std::string>& args) {
    bool help = false;
    ImportRequest request = requestOf(args, help);
    if (help) return printHelp(ImportHelp);
    AudioPair pair = readAudioPair(request.dir, request.ext);
    const GameLayout* layout = layoutOf(pair.chunks, request.layout, "import");
    Bytes file = readWholeFile(request.file);
    WorkDirectory work;
    ImportedChunk placement = isSoundText(file) ? soundPlacement(request, file, pair, layout)
                                                : tunePlacement(request, file, pair, layout, work);
    const size_t sizeBefore = storeChunk(request, pair, layout, placement);
    printSummary(request.file, request, pair, layout, placement, sizeBefore);
    return ExitSuccess;
}

}  // namespace brennock

// SPDX-License-Identifier: MIT
#include "importing.h"

#include <unistd.h>

#include <cstdio>

#include "arguments.h"
#include "audio_pair.h"
#include "chunk_checks.h"
#include "chunk_kinds.h"
#include "chunk_references.h"
#include "failures.h"
#include "game_layouts.h"
#include "import_manifest.h"
#include "pair_rewriting.h"
#include "sound_text_file.h"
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
    "  or:  brennock import FILE=CHUNK... EXT [OPTION]...\n"
    "  or:  brennock import --manifest LIST [FILE=CHUNK]... EXT [OPTION]...\n"
    "Converts TUNE (a standard MIDI file or a MUS score) into a music chunk with\n"
    "mid2mus and tolvane, or reads SOUND (a PC speaker or AdLib sound as text, as\n"
    "'brennock export' writes it), and puts it into the audio pair audiohed.EXT /\n"
    "audiot.EXT (found whatever the case of the names, which the rewrite keeps) as\n"
    "kestrum would: it replaces chunk CHUNK, or with --append is inserted before the\n"
    "last chunk. A tune's chunk is byte for byte what 'tolvane NAME.mus' gives, NAME\n"
    "being TUNE's base name. Each chunk is checked as 'brennock check' checks it, in\n"
    "its place: warnings are printed and the import goes ahead, an error needs\n"
    "--force. A chunk that closes a section of the game keeps the section's marker\n"
    "!ID!. The pair is held from the first look at it, before the conversions, to\n"
    "the end of the rewrite, so that no other run changes it in between.\n"
    "Several FILE=CHUNK items (or the lines of a manifest LIST) are each converted,\n"
    "then all go into the pair in one rewrite: all of them land, or none.\n"
    "CHUNK is a number or the game's name of the chunk in the pair's layout\n"
    "(GETTHEM_MUS, pc:HITWALLSND, adlib:HITWALLSND; any case; a sound's section may\n"
    "be left out, the SOUND's kind gives it).\n"
    "\n"
    "  --chunk CHUNK    replace chunk CHUNK; refused unless it holds (or is empty in\n"
    "                   the place of) what the file gives: music for a tune, a sound\n"
    "                   of SOUND's kind for a sound\n"
    "  --append         insert the chunk as a new one before the last chunk; on a pair\n"
    "                   of the game's layout it renumbers every later chunk, which\n"
    "                   breaks the game, so it needs --force there\n"
    "  --manifest LIST  the FILE=CHUNK lines of LIST, FILE from LIST's directory\n"
    "  --bank F         the OP2 bank: a genmidi.op2 file, or a Doom WAD whose GENMIDI\n"
    "                   lump is taken (default: genmidi.op2 in the current directory)\n"
    "  --dir D          the pair in directory D (default: the current directory)\n"
    "  --layout L       wolf3d, spear or none, whatever the pair looks like\n"
    "  --force          replace a chunk whatever it holds, append to a pair of the\n"
    "                   game's layout, write a sound the game would refuse or a chunk\n"
    "                   that the checks call an error\n"
    "  --help           this text\n";

namespace {

struct ImportRequest {
    std::vector<ImportItem> items;
    std::string ext;
    std::string dir;
    std::string bank;
    bool bankGiven;
    bool append;
    std::string layout;
    bool force;
};

struct Conversion {
    Bytes chunk;
    bool truncated;
    std::string scoreLength;     // tolvane's "mm:ss" of score time up to the end or the cut
    uint64_t wholeMilliseconds;  // the whole tune's length, whatever the chunk holds
};

// One file's chunk on its way into the pair.
struct Incoming {
    ImportItem item;
    Bytes file;
    bool sound;
    GameSound gameSound;              // a sound's
    std::vector<std::string> forced;  // what the game would refuse in it, written with --force
    Conversion conversion;            // a tune's
    Bytes chunk;                      // the new chunk, without a section's marker
    size_t target = 0;                // as judged on the pair held for the rewrite
    Bytes placed;                     // the chunk as the pair holds it
    size_t sizeBefore = 0;
};

std::vector<ImportItem> itemsOf(ParsedArgs& parsed, bool append) {
    const bool numbered = parsed.values.count("--chunk") > 0;
    const bool listed = parsed.values.count("--manifest") > 0;
    if (numbered || append) {
        if (numbered == append) throw UsageError("import: give either --chunk N or --append");
        if (listed) throw UsageError("import: --manifest takes no --chunk or --append");
        requirePositionals(parsed, 2, 2, "import", "TUNE and EXT");
        const std::string chunk = optionValue(parsed, "--chunk", "");
        if (numbered) checkChunkText(chunk, false, "import");
        return {{parsed.positional[0], chunk}};
    }
    requirePositionals(parsed, listed ? 1 : 2, SIZE_MAX, "import", "TUNE and EXT");
    std::vector<ImportItem> items;
    if (listed) items = readManifest(parsed.values["--manifest"]);
    for (size_t i = 0; i + 1 < parsed.positional.size(); ++i) {
        ImportItem item;
        if (!splitImportItem(parsed.positional[i], item)) {
            if (i == 0 && !listed) throw UsageError("import: give either --chunk N or --append");
            throw UsageError("import: '" + parsed.positional[i] + "' is not FILE=CHUNK");
        }
        items.push_back(item);
    }
    for (const ImportItem& item : items) checkChunkText(item.chunk, false, "import");
    return items;
}

ImportRequest requestOf(const Invocation& invocation) {
    ParsedArgs parsed = invocation.parsed;
    ImportRequest request{};
    request.append = parsed.flags.count("--append") > 0;
    request.items = itemsOf(parsed, request.append);
    request.ext = invocation.ext;
    request.dir = invocation.dir;
    request.bankGiven = parsed.values.count("--bank") > 0;
    request.bank = optionValue(parsed, "--bank", "genmidi.op2");
    request.force = parsed.flags.count("--force") > 0;
    request.layout = invocation.layout;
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

ChunkKind kindOf(const Incoming& placement) {
    if (!placement.sound) return ChunkKind::Music;
    return placement.gameSound.kind == SoundKind::PcSpeaker ? ChunkKind::PcSpeaker : ChunkKind::AdLib;
}

// The chunk a file goes to, refused while the pair is unchanged: a chunk of another
// kind than the file's (by its place in a known layout, else by its bytes).
size_t targetChunk(const ImportRequest& request, const ImportItem& item, const AudioPair& pair,
                   const GameLayout* layout, ChunkKind kind) {
    if (request.append) {
        if (layout != nullptr && !request.force)
            throw Failure(pair.headerPath + " has the game's " + layout->key +
                          " layout, whose chunks the game addresses by number: a chunk inserted before the last "
                          "renumbers every later one and breaks the game. Replace a chunk with --chunk, or give "
                          "--force to insert it all the same");
        return pair.chunks.size() - 1;
    }
    const Section wanted = kind == ChunkKind::PcSpeaker ? Section::PcSpeaker
                           : kind == ChunkKind::AdLib   ? Section::AdLib
                                                        : Section::Music;
    ChunkQuery query;
    query.preferred = wanted;
    const int target = resolveChunk(item.chunk, layout, pair.chunks.size(), pair.headerPath, query).first;
    if (request.force) return static_cast<size_t>(target);
    const ChunkKind found = guessChunkKinds(pair.chunks, layout)[static_cast<size_t>(target)].kind;
    if (layout != nullptr && layout->sectionOf(target) != wanted)
        throw Failure(chunkLabel(layout, target) + " lies among " + sectionWords(layout->sectionOf(target)) + ", not " +
                      sectionWords(wanted) + "; give --force to replace it all the same");
    if (found != kind && found != ChunkKind::Empty)
        throw Failure(chunkLabel(layout, target) + " is neither " +
                      (kind == ChunkKind::Music ? std::string("music") : "a " + kindName(kind)) +
                      " nor empty ('brennock list' calls it " + kindName(found) +
                      "); give --force to replace it all the same");
    return static_cast<size_t>(target);
}

// Every file to its own chunk.
void refuseTwoIntoOne(const std::vector<Incoming>& placements, const GameLayout* layout) {
    for (size_t i = 0; i < placements.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (placements[i].target == placements[j].target)
                throw Failure(chunkLabel(layout, static_cast<int>(placements[i].target)) + " is given twice: for " +
                              placements[j].item.file + " and for " + placements[i].item.file);
}

// A replaced chunk that closes a section keeps the marker after the new bytes.
Bytes placedChunk(const Bytes& chunk, bool append, const AudioPair& pair, size_t target) {
    Bytes placed = chunk;
    if (!append && endsWithSectionMarker(pair.chunks[target].bytes)) placed.insert(placed.end(), {'!', 'I', 'D', '!'});
    return placed;
}

Bytes bankBytes(const ImportRequest& request) {
    if (!request.bankGiven && !fileExists(request.bank))
        throw Failure("no instrument bank: there is no genmidi.op2 in the current directory (name one with --bank)");
    Bytes bank = readWholeFile(request.bank);
    if (isWad(bank)) {
        const WadFile wad(request.bank, [](const std::string& name) { return name == "GENMIDI"; });
        if (wad.entries().empty()) throw Failure(request.bank + " holds no GENMIDI lump");
        bank = wad.read(wad.entries().back());  // the engine takes the last lump of a name
    }
    std::string problem = op2BankProblem(bank);
    if (!problem.empty()) throw Failure(request.bank + " is not an OP2 bank: " + problem);
    return bank;
}

// The score in the work directory as NAME.mus: the tune itself, or what mid2mus makes
// of it. Returns the whole tune's length in milliseconds.
uint64_t placeScore(const std::string& file, const Bytes& tune, const WorkDirectory& work,
                    const std::string& scoreName) {
    if (tuneKind(tune) == TuneKind::Mus) {
        writeWholeFile(work.file(scoreName), tune);
        return musScoreTicks(tune) * 1000 / MusTicksPerSecond;
    }
    ToolRun run = runTool(requireTool("mid2mus"), {file, work.file(scoreName)}, ".");
    std::fputs(shownMessage(run.errors).c_str(), stderr);  // its errors and the warning of a cut score name themselves
    if (run.status != 0) throw Failure("mid2mus could not convert " + file);
    uint64_t milliseconds = 0;
    if (!midiLength(run.output, milliseconds))
        milliseconds = musScoreTicks(readWholeFile(work.file(scoreName))) * 1000 / MusTicksPerSecond;
    return milliseconds;
}

// The tunes of one import share the work directory, one after the other: each one's
// score and chunk go once read, so that a tune of the same name finds none.
Conversion convertTune(const std::string& file, const Bytes& tune, const Bytes& bank, WorkDirectory& work) {
    const std::string name = tuneBaseName(file);
    writeWholeFile(work.file("genmidi.op2"), bank);
    Conversion conversion{};
    conversion.wholeMilliseconds = placeScore(file, tune, work, name + ".mus");
    // tolvane reads genmidi.op2 from its current directory and names the chunk (and its
    // tag) after the score as given, so it runs in the work directory on NAME.mus.
    ToolRun run = runTool(requireTool("tolvane"), {name + ".mus"}, work.path);
    if (run.status != 1 || !fileExists(work.file(name + ".imf")))  // 1: tolvane wrote the chunk
        throw Failure("tolvane could not convert " + file + ":\n" + tolvaneFailure(run.output));
    conversion.chunk = readWholeFile(work.file(name + ".imf"));
    ::unlink(work.file(name + ".imf").c_str());
    ::unlink(work.file(name + ".mus").c_str());
    const TolvaneReport report = readTolvaneReport(run.output);
    conversion.truncated = report.truncated;
    conversion.scoreLength = report.scoreLength;
    return conversion;
}

// The file read and judged against the held pair, so that a refusal comes before
// any conversion.
Incoming judged(const ImportRequest& request, const ImportItem& item, const AudioPair& pair, const GameLayout* layout) {
    Incoming placement{};
    placement.item = item;
    placement.sound = isSoundTextFile(item.file);
    if (placement.sound) placement.gameSound = readSoundTextFile(item.file);
    else placement.file = readWholeFile(item.file);
    placement.target = targetChunk(request, item, pair, layout, kindOf(placement));
    if (!placement.sound && tuneKind(placement.file) == TuneKind::Neither)
        throw Failure(item.file + " is neither a standard MIDI file (MThd) nor a MUS score (MUS 0x1A)" +
                      " nor a sound as 'brennock export' writes it");
    if (!placement.sound) return placement;
    placement.forced = soundRefusals(placement.gameSound);
    if (!placement.forced.empty() && !request.force) {
        std::string reasons;
        for (const std::string& refusal : placement.forced) reasons += (reasons.empty() ? "" : "; ") + refusal;
        throw Failure(item.file + ": the game would refuse this " + soundKindName(placement.gameSound.kind) + ": " +
                      reasons + ". Give --force to write it all the same");
    }
    placement.chunk = chunkOfSound(placement.gameSound);
    return placement;
}

// The checks of brennock check on a chunk about to be written: warnings and notes
// are printed, an error stops the import unless --force is given.
void reportChecks(const std::vector<Finding>& findings, const AudioPair& pair, const GameLayout* layout, bool force) {
    bool error = false;
    for (const Finding& finding : findings) {
        std::fprintf(stderr, "brennock: %s\n", shownMessage(findingLine(finding, pair.headerPath, layout)).c_str());
        error = error || finding.severity == Severity::Error;
    }
    if (error && !force)
        throw Failure("the chunk would give the game an error; give --force to import it all the same");
}

// Checked and written in one rewrite, under the lock the pair was judged under: what
// this run checked is what it replaces.
void storeChunks(const ImportRequest& request, std::vector<Incoming>& placements, HeldPair& held,
                 const GameLayout* layout) {
    std::vector<ChunkReplacement> replacements;
    for (Incoming& placement : placements) {
        placement.sizeBefore = held.pair.chunks[placement.target].bytes.size();
        placement.placed = placedChunk(placement.chunk, request.append, held.pair, placement.target);
        reportChecks(checkChunkAt(held.pair.chunks, placement.target, placement.placed, layout), held.pair, layout,
                     request.force);
        replacements.push_back({placement.target, placement.placed});
    }
    if (request.append) putChunk(held, placements[0].target, Placement::InsertBefore, placements[0].placed);
    else replaceChunks(held, replacements);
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

void printSoundDetails(const Incoming& placement) {
    const GameSound& sound = placement.gameSound;
    std::printf(" (%s, %s, %s s at 140 Hz, priority %u", soundKindName(sound.kind).c_str(),
                countOf(sound.samples.size(), "sample", "samples").c_str(),
                seconds(sound.samples.size(), SoundRate).c_str(), static_cast<unsigned>(sound.priority));
    if (sound.kind == SoundKind::AdLib) std::printf(", octave %u", static_cast<unsigned>(sound.octave));
    std::printf(").\n");
    for (const std::string& refusal : placement.forced)
        std::printf("Written with --force, although %s.\n", refusal.c_str());
}

// Told from what was written: the chunk this run put at its target, and the one it replaced.
void printSummary(const ImportRequest& request, const AudioPair& pair, const GameLayout* layout,
                  const Incoming& placement) {
    std::printf("Imported %s into %s of %s and %s (%s).\n", shownName(placement.item.file).c_str(),
                chunkLabel(layout, static_cast<int>(placement.target)).c_str(), shownName(pair.headerPath).c_str(),
                shownName(pair.dataPath).c_str(),
                request.append ? "a new chunk, inserted before the last one" : "replaced");
    if (request.append) std::printf("Chunk %zu: new, %zu bytes", placement.target, placement.placed.size());
    else
        std::printf("Chunk %zu: %zu bytes before, %zu bytes now", placement.target, placement.sizeBefore,
                    placement.placed.size());
    if (placement.sound) printSoundDetails(placement);
    else printTuneDetails(placement.conversion);
}

int runImport(const Invocation& invocation) {
    ImportRequest request = requestOf(invocation);
    // The pair is held, and read, once: from the judgement of each file, before the
    // conversions (so that a chunk that will be refused is told first), through the
    // rewrite, so that no other run changes it in between.
    HeldPair held(request.dir, request.ext);
    const GameLayout* layout = layoutOf(held.pair.chunks, request.layout, "import");
    std::vector<Incoming> placements;
    for (const ImportItem& item : request.items) placements.push_back(judged(request, item, held.pair, layout));
    refuseTwoIntoOne(placements, layout);
    WorkDirectory work;
    Bytes bank;
    for (Incoming& placement : placements) {
        if (placement.sound) continue;
        if (bank.empty()) bank = bankBytes(request);
        placement.conversion = convertTune(placement.item.file, placement.file, bank, work);
        placement.chunk = placement.conversion.chunk;
    }
    storeChunks(request, placements, held, layout);
    for (const Incoming& placement : placements) printSummary(request, held.pair, layout, placement);
    if (placements.size() > 1)
        std::printf("%s went into %s and %s in one rewrite.\n", countOf(placements.size(), "chunk", "chunks").c_str(),
                    shownName(held.pair.headerPath).c_str(), shownName(held.pair.dataPath).c_str());
    return ExitSuccess;
}

}  // namespace

Bytes importedTuneChunk(const std::string& file, const std::string& bankPath, bool bankGiven) {
    ImportRequest request{};
    request.bank = bankPath;
    request.bankGiven = bankGiven;
    const Bytes tune = readWholeFile(file);
    if (tuneKind(tune) == TuneKind::Neither)
        throw Failure(file + " is neither a standard MIDI file (MThd) nor a MUS score (MUS 0x1A)");
    WorkDirectory work;
    return convertTune(file, tune, bankBytes(request), work).chunk;
}

const Subcommand ImportSubcommand{ImportHelp,
                                  {{"--chunk", "--bank", "--manifest"},
                                   {"--append", "--force"},
                                   1,
                                   SIZE_MAX,
                                   "TUNE and EXT",
                                   true,
                                   CommandShape::Extension::Last},
                                  runImport};

}  // namespace brennock

// SPDX-License-Identifier: MIT
#include "importing.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "arguments.h"
#include "byte_files.h"
#include "chunk_checks.h"
#include "chunk_kinds.h"
#include "chunk_references.h"
#include "chunk_values.h"
#include "failures.h"
#include "game_layouts.h"
#include "import_manifest.h"
#include "pair_rewriting.h"
#include "sound_text_file.h"
#include "text_format.h"
#include "tool_output.h"
#include "tune_conversion.h"
#include "tune_files.h"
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
    "                   of SOUND's kind for a sound; in a known layout, a chunk of\n"
    "                   the file's own section whose bytes read as no kind too\n"
    "  --append         insert the chunk as a new one before the last chunk; on a pair\n"
    "                   of the game's layout it renumbers every later chunk, which\n"
    "                   breaks the game, so it needs --force there\n"
    "  --manifest LIST  the FILE=CHUNK lines of LIST, FILE from LIST's directory;\n"
    "                   more than one LIST may be given\n"
    "  --bank F         the instrument bank: OP2 (genmidi.op2, or a Doom WAD whose\n"
    "                   GENMIDI lump is taken), WOPL, TMB or IBK, the last three\n"
    "                   converted to OP2 for tolvane (default: genmidi.op2 in the\n"
    "                   current directory)\n"
    "  --dir D          the pair in directory D (default: the current directory)\n"
    "  --layout L       one of list --layouts, or none, however the pair looks\n"
    "  --force          replace a chunk whatever it holds, append to a pair of the\n"
    "                   game's layout, write a sound the game would refuse or a chunk\n"
    "                   that the checks call an error\n"
    "  --help           this text\n";

namespace {

struct ImportRequest {
    std::vector<std::string> manifests;  // in the order given; their items come first
    std::vector<ImportItem> items;       // from the command line
    std::string ext;
    std::string dir;
    std::string bank;
    bool bankGiven;
    bool append;
    std::string layout;
    bool force;
};

// One file's chunk on its way into the pair. Only the item is held from its naming to
// its judgement, so that a long manifest costs memory by its items, not their files.
struct Incoming {
    ImportItem item;
    // The chunk it names, resolved as its line is read; a sound's name without its
    // section stands for two chunks until the file's kind picks one.
    size_t target = 0;
    bool targetKnown = false;
    bool sound = false;
    GameSound gameSound;              // a sound's
    std::vector<std::string> forced;  // what the game would refuse in it, written with --force
    TuneConversion conversion;        // a tune's
    Bytes chunk;                      // the new chunk, without a section's marker
    Bytes placed;                     // the chunk as the pair holds it
    size_t sizeBefore = 0;
};

std::vector<ImportItem> itemsOf(ParsedArgs& parsed, bool append, bool listed) {
    const bool numbered = parsed.values.count("--chunk") > 0;
    if (numbered || append) {
        if (numbered == append) throw UsageError("import: give either --chunk N or --append");
        if (listed) throw UsageError("import: --manifest takes no --chunk or --append");
        requirePositionals(parsed, 2, 2, "import", "TUNE and EXT");
        const std::string chunk = optionValue(parsed, "--chunk", "");
        if (numbered) checkChunkText(chunk, false, "import");
        return {{parsed.positional[0], chunk, ""}};
    }
    requirePositionals(parsed, listed ? 1 : 2, SIZE_MAX, "import", "TUNE and EXT");
    std::vector<ImportItem> items;
    for (size_t i = 0; i + 1 < parsed.positional.size(); ++i) {
        ImportItem item;
        if (!splitImportItem(parsed.positional[i], item)) {
            if (i == 0 && !listed) throw UsageError("import: give either --chunk N or --append");
            throw UsageError("import: '" + parsed.positional[i] + "' is not FILE=CHUNK");
        }
        checkChunkText(item.chunk, false, "import");
        items.push_back(item);
    }
    return items;
}

ImportRequest requestOf(const Invocation& invocation) {
    ParsedArgs parsed = invocation.parsed;
    ImportRequest request{};
    request.append = parsed.flags.count("--append") > 0;
    request.manifests = everyValue(parsed, "--manifest");
    request.items = itemsOf(parsed, request.append, !request.manifests.empty());
    request.ext = invocation.ext;
    request.dir = invocation.dir;
    request.bankGiven = parsed.values.count("--bank") > 0;
    request.bank = optionValue(parsed, "--bank", "genmidi.op2");
    request.force = parsed.flags.count("--force") > 0;
    request.layout = invocation.layout;
    return request;
}

std::string sectionWords(Section section) {
    return section == Section::AfterMusic ? "no section (after the music)" : "the " + sectionName(section);
}

ChunkKind kindOf(const Incoming& placement) {
    if (!placement.sound) return ChunkKind::Music;
    return placement.gameSound.kind == SoundKind::PcSpeaker ? ChunkKind::PcSpeaker : ChunkKind::AdLib;
}

// The pair as import judges it: held for the rewrite, and its shape.
struct JudgedPair {
    HeldPair& held;
    const PairShape& shape;
    const GameLayout* layout;
};

// Every file to its own chunk: the item that claimed each chunk so far.
using ChunkClaims = std::unordered_map<size_t, size_t>;

// A repeat is told at the later of the two items, also when the earlier one's chunk
// waited for its file's kind.
void claim(const std::vector<Incoming>& placements, size_t index, ChunkClaims& claims, const GameLayout* layout) {
    const size_t target = placements[index].target;
    const auto [found, fresh] = claims.emplace(target, index);
    if (fresh) return;
    const ImportItem& first = placements[std::min(index, found->second)].item;
    const ImportItem& second = placements[std::max(index, found->second)].item;
    throw Failure(atItem(second, chunkLabel(layout, static_cast<int>(target)) + " is given twice: for " + first.file +
                                     (first.origin.empty() ? "" : " (" + first.origin + ")") + " and for " +
                                     second.file));
}

// An item's chunk as its line is read, before any file is: a number or a name the
// layout holds, inside the pair. A sound's name without its section waits for the
// file's kind (the PC speaker's and the AdLib's chunk of that name differ).
Incoming named(const ImportRequest& request, const ImportItem& item, const JudgedPair& judged) {
    Incoming placement{};
    placement.item = item;
    if (request.append) return placement;
    HeldPair& pair = judged.held;
    try {
        const int asPc =
            resolveChunk(item.chunk, judged.layout, pair.count(), pair.headerPath(), {.preferred = Section::PcSpeaker})
                .first;
        const int asAdLib =
            resolveChunk(item.chunk, judged.layout, pair.count(), pair.headerPath(), {.preferred = Section::AdLib})
                .first;
        placement.target = static_cast<size_t>(asPc);
        placement.targetKnown = asPc == asAdLib;
    } catch (const Failure& failure) {
        throw Failure(atItem(item, failure.what()));
    }
    return placement;
}

// The chunk a file goes to, refused while the pair is unchanged: a chunk of another
// kind than the file's. In a known layout the section decides: a chunk of the file's
// own section is replaced when its bytes read as the file's kind, as none at all, or
// it is empty; elsewhere its bytes decide.
size_t targetChunk(const ImportRequest& request, const Incoming& placement, const JudgedPair& judged, ChunkKind kind) {
    HeldPair& pair = judged.held;
    const GameLayout* layout = judged.layout;
    if (request.append) {
        if (layout != nullptr && !request.force)
            throw Failure(pair.headerPath() + " has the game's " + layout->key +
                          " layout, whose chunks the game addresses by number: a chunk inserted before the last "
                          "renumbers every later one and breaks the game. Replace a chunk with --chunk, or give "
                          "--force to insert it all the same");
        return pair.count() - 1;
    }
    const Section wanted = kind == ChunkKind::PcSpeaker ? Section::PcSpeaker
                           : kind == ChunkKind::AdLib   ? Section::AdLib
                                                        : Section::Music;
    int target = static_cast<int>(placement.target);
    if (!placement.targetKnown) {
        ChunkQuery query;
        query.preferred = wanted;
        target = resolveChunk(placement.item.chunk, layout, pair.count(), pair.headerPath(), query).first;
    }
    if (request.force) return static_cast<size_t>(target);
    const ChunkKind found =
        chunkValue(pair.chunk(static_cast<size_t>(target)), static_cast<size_t>(target), judged.shape).kind;
    if (layout != nullptr && layout->sectionOf(target) != wanted)
        throw Failure(chunkLabel(layout, target) + " lies among " + sectionWords(layout->sectionOf(target)) + ", not " +
                      sectionWords(wanted) + "; give --force to replace it all the same");
    const bool ownSection = layout != nullptr && found == ChunkKind::Unknown;
    if (found != kind && found != ChunkKind::Empty && !ownSection)
        throw Failure(chunkLabel(layout, target) + " is neither " +
                      (kind == ChunkKind::Music ? std::string("music") : "a " + kindName(kind)) +
                      " nor empty ('brennock list' calls it " + kindName(found) +
                      "); give --force to replace it all the same");
    return static_cast<size_t>(target);
}

// A replaced chunk that closes a section keeps the marker after the new bytes; a
// marker after the final entry is a chunk of its own to the rewrite, kept where it is,
// so the pair keeps the shape it had.
Bytes placedChunk(const Bytes& chunk, bool append, const HeldPair& pair, const PairShape& shape, size_t target) {
    Bytes placed = chunk;
    if (!append && shape.closesSection(target) && std::binary_search(pair.marked.begin(), pair.marked.end(), target))
        placed.insert(placed.end(), {'!', 'I', 'D', '!'});
    return placed;
}

// A file that is neither a tune nor a sound text, told by what its bytes hold: a
// chunk's bytes as extract writes them are what kestrum puts in as they are.
std::string notATune(const std::string& file, const Bytes& whole) {
    // The last chunk of a section is extracted with its marker.
    const Bytes bytes = endsWithSectionMarker(whole) ? Bytes(whole.begin(), whole.end() - SectionMarkerSize) : whole;
    SoundHeader sound{};
    MusicChunk music{};
    std::string chunk;
    if (readPcSpeakerSound(bytes, sound)) chunk = "a PC speaker sound";
    else if (readAdLibSound(bytes, sound)) chunk = "an AdLib sound";
    else if (readMusicChunk(bytes, music)) chunk = "a music chunk";
    if (chunk.empty())
        return file + " is neither a standard MIDI file (MThd) nor a MUS score (MUS 0x1A)" +
               " nor a sound as 'brennock export' writes it";
    const std::string road =
        chunk == "a music chunk"
            ? "import converts tunes (MIDI or MUS) into music chunks: "
            : "import takes tunes (MIDI or MUS) and sounds as the text 'brennock export' writes: export the sound "
              "from its pair as text, or ";
    return file + " holds the bytes of " + chunk + " chunk, as 'brennock extract' writes them; " + road +
           "put these bytes in as they are with 'kestrum EXT -r " + file + " N'";
}

// The file read and judged against the held pair, so that a refusal comes before any
// conversion. Only a sound's chunk is kept; a tune is read again to be converted.
void judge(const ImportRequest& request, Incoming& placement, const JudgedPair& judged) {
    const ImportItem& item = placement.item;
    placement.sound = isSoundTextFile(item.file);
    if (placement.sound) {
        placement.gameSound = readSoundTextFile(item.file);
    } else {
        const Bytes file = readWholeFile(item.file);
        if (tuneKind(file) == TuneKind::Neither) throw Failure(notATune(item.file, file));
    }
    placement.target = targetChunk(request, placement, judged, kindOf(placement));
    placement.targetKnown = true;
    if (!placement.sound) return;
    placement.forced = soundRefusals(placement.gameSound);
    if (!placement.forced.empty() && !request.force) {
        std::string reasons;
        for (const std::string& refusal : placement.forced) reasons += (reasons.empty() ? "" : "; ") + refusal;
        throw Failure(item.file + ": the game would refuse this " + soundKindName(placement.gameSound.kind) + ": " +
                      reasons + ". Give --force to write it all the same");
    }
    placement.chunk = chunkOfSound(placement.gameSound);
}

// Every item named and its chunk claimed as it is read, manifest line after line,
// then every file judged: a bad line or a chunk given twice stops the import before
// any file is read.
std::vector<Incoming> judgedItems(const ImportRequest& request, const JudgedPair& judged) {
    std::vector<Incoming> placements;
    ChunkClaims claims;
    const auto take = [&](const ImportItem& item) {
        placements.push_back(named(request, item, judged));
        if (placements.back().targetKnown) claim(placements, placements.size() - 1, claims, judged.layout);
    };
    for (const std::string& manifest : request.manifests) readManifest(manifest, take);
    for (const ImportItem& item : request.items) take(item);
    for (size_t i = 0; i < placements.size(); ++i) {
        const bool claimed = placements[i].targetKnown;
        try {
            judge(request, placements[i], judged);
        } catch (const Failure& failure) {
            throw Failure(atItem(placements[i].item, failure.what()));
        }
        if (!claimed) claim(placements, i, claims, judged.layout);
    }
    return placements;
}

// The checks of brennock check on a chunk about to be written: warnings and notes
// are printed, an error stops the import unless --force is given.
void reportChecks(const std::vector<Finding>& findings, const HeldPair& pair, const GameLayout* layout, bool force) {
    bool error = false;
    for (const Finding& finding : findings) {
        std::fprintf(stderr, "brennock: %s\n", shownMessage(findingLine(finding, pair.headerPath(), layout)).c_str());
        error = error || finding.severity == Severity::Error;
    }
    if (error && !force)
        throw Failure("the chunk would give the game an error; give --force to import it all the same");
}

// Checked and written in one rewrite, under the lock the pair was judged under: what
// this run checked is what it replaces.
void storeChunks(const ImportRequest& request, std::vector<Incoming>& placements, HeldPair& held,
                 const PairShape& shape) {
    const GameLayout* layout = shape.layout;
    std::vector<ChunkReplacement> replacements;
    for (Incoming& placement : placements) {
        const PairChunk before = held.stream.place(placement.target);
        placement.sizeBefore = before.readable ? static_cast<size_t>(before.size) : 0;
        placement.placed = placedChunk(placement.chunk, request.append, held, shape, placement.target);
        reportChecks(checkChunkAt(shape, placement.target, placement.placed), held, layout, request.force);
        replacements.push_back({placement.target, placement.placed});
    }
    if (request.append) putChunk(held, placements[0].target, Placement::InsertBefore, placements[0].placed);
    else replaceChunks(held, replacements);
}

void printTuneDetails(const TuneConversion& conversion) {
    const MusicFields music = chunkAs(ChunkKind::Music, conversion.chunk).music;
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
void printSummary(const ImportRequest& request, const HeldPair& pair, const GameLayout* layout,
                  const Incoming& placement) {
    std::printf("Imported %s into %s of %s and %s (%s).\n", shownName(placement.item.file).c_str(),
                chunkLabel(layout, static_cast<int>(placement.target)).c_str(), shownName(pair.headerPath()).c_str(),
                shownName(pair.dataPath()).c_str(),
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
    const PairShape shape =
        shapeOf(held.count(), held.marked, held.stream.lastIsMarker(), request.layout, "import", request.ext);
    const GameLayout* layout = shape.layout;
    std::vector<Incoming> placements = judgedItems(request, JudgedPair{held, shape, layout});
    WorkDirectory work;
    Bytes bank;
    for (Incoming& placement : placements) {
        if (placement.sound) continue;
        if (bank.empty()) bank = instrumentBank(request.bank, request.bankGiven);
        try {
            placement.conversion = convertTune(placement.item.file, bank, work);
        } catch (const Failure& failure) {
            throw Failure(atItem(placement.item, failure.what()));
        }
        placement.chunk = placement.conversion.chunk;
    }
    storeChunks(request, placements, held, shape);
    for (const Incoming& placement : placements) printSummary(request, held, layout, placement);
    if (placements.size() > 1)
        std::printf("%s went into %s and %s in one rewrite.\n", countOf(placements.size(), "chunk", "chunks").c_str(),
                    shownName(held.headerPath()).c_str(), shownName(held.dataPath()).c_str());
    return ExitSuccess;
}

}  // namespace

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

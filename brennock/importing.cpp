// SPDX-License-Identifier: MIT
#include "importing.h"

#include <cstdio>

#include "audio_pair.h"
#include "chunk_kinds.h"
#include "command_line.h"
#include "failures.h"
#include "pair_rewriting.h"
#include "text_format.h"
#include "tool_output.h"
#include "tool_runs.h"
#include "tune_files.h"
#include "wad_file.h"
#include "work_directory.h"

namespace brennock {

const char* const ImportHelp =
    "Usage: brennock import TUNE EXT (--chunk N | --append) [--bank F] [--dir D] [--force]\n"
    "Converts TUNE (a standard MIDI file or a MUS score) into a music chunk with\n"
    "mid2mus and tolvane, and puts it into the audio pair audiohed.EXT / audiot.EXT\n"
    "as kestrum would: it replaces chunk N, or with --append is inserted before the\n"
    "last chunk. The chunk is byte for byte what 'tolvane NAME.mus' gives, NAME being\n"
    "TUNE's base name. The pair is held from the check of chunk N to the end of the\n"
    "rewrite, so that no other run changes it in between.\n"
    "\n"
    "  --chunk N   replace chunk N; refused unless 'brennock list' calls it music or\n"
    "              empty\n"
    "  --append    insert the chunk as a new one before the last chunk\n"
    "  --bank F    the OP2 bank: a genmidi.op2 file, or a Doom WAD whose GENMIDI lump\n"
    "              is taken (default: genmidi.op2 in the current directory)\n"
    "  --dir D     the pair in directory D (default: the current directory)\n"
    "  --force     replace chunk N whatever it holds\n"
    "  --help      this text\n";

namespace {

struct ImportRequest {
    std::string tune;
    std::string ext;
    std::string dir;
    std::string bank;
    bool bankGiven;
    bool append;
    int64_t chunk;
    bool force;
};

struct Conversion {
    Bytes chunk;
    bool truncated;
    std::string scoreLength;     // tolvane's "mm:ss" of score time up to the end or the cut
    uint64_t wholeMilliseconds;  // the whole tune's length, whatever the chunk holds
};

ImportRequest requestOf(const std::vector<std::string>& args, bool& help) {
    ParsedArgs parsed = parseArgs(args, {"--chunk", "--bank", "--dir"}, {"--append", "--force"}, "import");
    help = parsed.help;
    ImportRequest request{};
    if (help) return request;
    requirePositionals(parsed, 2, 2, "import", "TUNE and EXT");
    request.tune = parsed.positional[0];
    request.ext = checkedExtension(parsed.positional[1], "import");
    request.dir = optionValue(parsed, "--dir", ".");
    request.bankGiven = parsed.values.count("--bank") > 0;
    request.bank = optionValue(parsed, "--bank", "genmidi.op2");
    request.append = parsed.flags.count("--append") > 0;
    request.force = parsed.flags.count("--force") > 0;
    const bool numbered = parsed.values.count("--chunk") > 0;
    if (numbered == request.append) throw UsageError("import: give either --chunk N or --append");
    if (numbered && !parseChunkNumber(parsed.values["--chunk"], request.chunk))
        throw UsageError("import: invalid chunk number '" + parsed.values["--chunk"] + "'");
    return request;
}

// The chunk the tune goes to, refused while the pair is still unchanged.
size_t targetChunk(const ImportRequest& request, const AudioPair& pair) {
    const int64_t count = static_cast<int64_t>(pair.chunks.size());
    if (request.append) return static_cast<size_t>(count - 1);
    if (request.chunk >= count)
        throw Failure("chunk " + std::to_string(request.chunk) + " does not exist: " + pair.headerPath + " holds " +
                      countOf(static_cast<uint64_t>(count), "chunk", "chunks") + ", 0 to " + std::to_string(count - 1));
    const ChunkKind kind = guessChunkKinds(pair.chunks)[static_cast<size_t>(request.chunk)].kind;
    if (!request.force && kind != ChunkKind::Music && kind != ChunkKind::Empty)
        throw Failure("chunk " + std::to_string(request.chunk) +
                      " is neither music nor empty ('brennock list' calls it " + kindName(kind) +
                      "); give --force to replace it all the same");
    return static_cast<size_t>(request.chunk);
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
    ToolRun run = runTool(requireTool("mid2mus"), {request.tune, work.file(scoreName)}, ".");
    std::fputs(run.errors.c_str(), stderr);  // its errors and the warning of a cut score name themselves
    if (run.status != 0) throw Failure("mid2mus could not convert " + request.tune);
    uint64_t milliseconds = 0;
    if (!midiLength(run.output, milliseconds))
        milliseconds = musScoreTicks(readWholeFile(work.file(scoreName))) * 1000 / MusTicksPerSecond;
    return milliseconds;
}

Conversion convertTune(const ImportRequest& request, const Bytes& tune, const Bytes& bank, WorkDirectory& work) {
    const std::string name = tuneBaseName(request.tune);
    writeWholeFile(work.file("genmidi.op2"), bank);
    Conversion conversion{};
    conversion.wholeMilliseconds = placeScore(request, tune, work, name + ".mus");
    // tolvane reads genmidi.op2 from its current directory and names the chunk (and its
    // tag) after the score as given, so it runs in the work directory on NAME.mus.
    ToolRun run = runTool(requireTool("tolvane"), {name + ".mus"}, work.path);
    if (run.status != 1 || !fileExists(work.file(name + ".imf")))  // 1: tolvane wrote the chunk
        throw Failure("tolvane could not convert " + request.tune + ":\n" + tolvaneFailure(run.output));
    conversion.chunk = readWholeFile(work.file(name + ".imf"));
    const TolvaneReport report = readTolvaneReport(run.output);
    conversion.truncated = report.truncated;
    conversion.scoreLength = report.scoreLength;
    return conversion;
}

// Judged anew on the pair as held under its lock, and written under that same lock:
// what this run checked is what it replaces. Returns the chunk's size before.
size_t storeChunk(const ImportRequest& request, const Bytes& chunk, size_t& target) {
    HeldPair held(request.dir, request.ext);
    target = targetChunk(request, held.pair);
    const size_t before = held.pair.chunks[target].bytes.size();
    putChunk(held, target, request.append ? Placement::InsertBefore : Placement::Replace, chunk);
    return before;
}

// Told from what was written: the chunk this run put at target, and the one it replaced.
void printSummary(const ImportRequest& request, const AudioPair& pair, size_t target, size_t sizeBefore,
                  const Conversion& conversion) {
    MusicChunk music{};
    readMusicChunk(conversion.chunk, music);
    std::printf("Imported %s into chunk %zu of %s and %s (%s).\n", request.tune.c_str(), target,
                pair.headerPath.c_str(), pair.dataPath.c_str(),
                request.append ? "a new chunk, inserted before the last one" : "replaced");
    if (request.append) std::printf("Chunk %zu: new, %zu bytes", target, conversion.chunk.size());
    else std::printf("Chunk %zu: %zu bytes before, %zu bytes now", target, sizeBefore, conversion.chunk.size());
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

}  // namespace

int importCommand(const std::vector<std::string>& args) {
    bool help = false;
    ImportRequest request = requestOf(args, help);
    if (help) return printHelp(ImportHelp);
    // A first look, so that a chunk that will be refused is told before the conversion;
    // the judgement that counts is made again under the pair's lock.
    const AudioPair pair = readAudioPair(request.dir, request.ext);
    targetChunk(request, pair);
    Bytes tune = readWholeFile(request.tune);
    if (tuneKind(tune) == TuneKind::Neither)
        throw Failure(request.tune + " is neither a standard MIDI file (MThd) nor a MUS score (MUS 0x1A)");
    Bytes bank = bankBytes(request);
    WorkDirectory work;
    Conversion conversion = convertTune(request, tune, bank, work);
    size_t target = 0;
    const size_t sizeBefore = storeChunk(request, conversion.chunk, target);
    printSummary(request, pair, target, sizeBefore, conversion);
    return ExitSuccess;
}

}  // namespace brennock

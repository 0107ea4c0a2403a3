// SPDX-License-Identifier: MIT
#include "importing.h"

#include <algorithm>
#include <cstdio>

#include "arguments.h"
#include "audio_pair.h"
#include "chunk_kinds.h"
#include "failures.h"
#include "text_format.h"
#include "tool_runs.h"
#include "tune_files.h"
#include "wad_file.h"
#include "work_directory.h"

namespace brennock {

const char* const ImportHelp =
    "Usage: brennock import TUNE EXT (--chunk N | --append) [--bank F] [--dir D] [--force]\n"
    "Converts TUNE (a standard MIDI file or a MUS score) into a music chunk with\n"
    "mid2mus and tolvane, and puts it into the audio pair audiohed.EXT / audiot.EXT\n"
    "with kestrum: it replaces chunk N, or with --append is inserted before the last\n"
    "chunk. The chunk is byte for byte what 'tolvane NAME.mus' gives, NAME being\n"
    "TUNE's base name. The pair is read back to confirm the result.\n"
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

constexpr uint64_t ChunkStreamLimit = 64000;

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
int64_t targetChunk(const ImportRequest& request, const AudioPair& pair) {
    const int64_t count = static_cast<int64_t>(pair.chunks.size());
    if (request.append) return count - 1;
    if (request.chunk >= count)
        throw Failure("chunk " + std::to_string(request.chunk) + " does not exist: " + pair.headerPath + " holds " +
                      countOf(static_cast<uint64_t>(count), "chunk", "chunks") + ", 0 to " + std::to_string(count - 1));
    const ChunkKind kind = guessChunkKinds(pair.chunks)[static_cast<size_t>(request.chunk)].kind;
    if (!request.force && kind != ChunkKind::Music && kind != ChunkKind::Empty)
        throw Failure("chunk " + std::to_string(request.chunk) +
                      " is neither music nor empty ('brennock list' calls it " + kindName(kind) +
                      "); give --force to replace it all the same");
    return request.chunk;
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

// "MIDI: format 1, ..., length 01:32.903" in mid2mus's report, in milliseconds.
bool midiLength(const std::string& report, uint64_t& milliseconds) {
    std::string line = linesStartingWith(report, "MIDI: ");
    size_t at = line.rfind("length ");
    unsigned minutes = 0, secondsPart = 0, thousandths = 0;
    if (at == std::string::npos ||
        std::sscanf(line.c_str() + at, "length %u:%u.%u", &minutes, &secondsPart, &thousandths) != 3)
        return false;
    milliseconds = (uint64_t{minutes} * 60 + secondsPart) * 1000 + thousandths;
    return true;
}

std::string lastLines(const std::string& text, size_t count) {
    size_t end = text.size();
    while (end > 0 && text[end - 1] == '\n') --end;
    size_t start = end;
    for (size_t lines = 0; lines < count && start > 0; ++lines) {
        start = text.rfind('\n', start - 1);
        if (start == std::string::npos) {
            start = 0;
            break;
        }
    }
    return text.substr(start == 0 ? 0 : start + 1, end - (start == 0 ? 0 : start + 1));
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
    std::fputs(shownMessage(run.errors).c_str(), stderr);  // its errors and the warning of a cut score name themselves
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
        throw Failure("tolvane could not convert " + request.tune + ":\n" + lastLines(run.output, 3));
    conversion.chunk = readWholeFile(work.file(name + ".imf"));
    conversion.truncated = run.output.find("[truncated]") != std::string::npos;
    std::string length = linesStartingWith(run.output, "Output tune length: ");
    conversion.scoreLength = length.substr(std::min(length.size(), std::string("Output tune length: ").size()), 5);
    return conversion;
}

std::string kestrumReport(const ToolRun& run) {
    std::string lines = linesStartingWith(run.output, "Error:");
    if (lines.empty()) {
        // The pair's summary starts "FileIO: Audio Files:"; the other FileIO lines say what failed.
        std::string fileLines = linesStartingWith(run.output, "FileIO:");
        std::string summary = linesStartingWith(fileLines, "FileIO: Audio Files:");
        size_t at = fileLines.find(summary);
        if (!summary.empty() && at != std::string::npos) fileLines.erase(at, summary.size());
        lines = fileLines;
    }
    if (lines.empty()) return "kestrum reported no error";
    lines.pop_back();
    return "kestrum said:\n" + lines;
}

// kestrum's exit status tells only that its action ran, so the pair is read back.
void storeChunk(const ImportRequest& request, int64_t target, const std::string& chunkPath, const Bytes& chunk,
                size_t countBefore) {
    const std::string number = std::to_string(target);
    ToolRun run =
        runTool(requireTool("kestrum"), {request.ext, request.append ? "-i" : "-r", chunkPath, number}, request.dir);
    if (run.status != 1)  // 1: kestrum opened the pair and ran the action
        throw Failure("kestrum did not change the pair\n" + kestrumReport(run));
    AudioPair after = readAudioPair(request.dir, request.ext);
    const size_t countWanted = countBefore + (request.append ? 1 : 0);
    if (after.chunks.size() != countWanted || after.chunks[static_cast<size_t>(target)].bytes != chunk) {
        std::string message =
            "chunk " + number + " of " + after.headerPath + " is not the converted tune after kestrum ran";
        throw Failure(message + "\n" + kestrumReport(run));
    }
}

void printSummary(const ImportRequest& request, const AudioPair& pair, int64_t target, const Conversion& conversion) {
    MusicChunk music{};
    readMusicChunk(conversion.chunk, music);
    const size_t index = static_cast<size_t>(target);
    std::printf("Imported %s into chunk %lld of %s and %s (%s).\n", shownName(request.tune).c_str(),
                static_cast<long long>(target), shownName(pair.headerPath).c_str(), shownName(pair.dataPath).c_str(),
                request.append ? "a new chunk, inserted before the last one" : "replaced");
    if (request.append)
        std::printf("Chunk %lld: new, %zu bytes", static_cast<long long>(target), conversion.chunk.size());
    else
        std::printf("Chunk %lld: %zu bytes before, %zu bytes now", static_cast<long long>(target),
                    pair.chunks[index].bytes.size(), conversion.chunk.size());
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
    AudioPair pair = readAudioPair(request.dir, request.ext);
    const int64_t target = targetChunk(request, pair);
    Bytes tune = readWholeFile(request.tune);
    if (tuneKind(tune) == TuneKind::Neither)
        throw Failure(request.tune + " is neither a standard MIDI file (MThd) nor a MUS score (MUS 0x1A)");
    Bytes bank = bankBytes(request);
    WorkDirectory work;
    Conversion conversion = convertTune(request, tune, bank, work);
    storeChunk(request, target, work.file(tuneBaseName(request.tune) + ".imf"), conversion.chunk, pair.chunks.size());
    printSummary(request, pair, target, conversion);
    return ExitSuccess;
}

}  // namespace brennock

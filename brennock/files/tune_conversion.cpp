// SPDX-License-Identifier: MIT
#include "tune_conversion.h"

#include <unistd.h>

#include <cstdio>

#include "byte_files.h"
#include "failures.h"
#include "text_format.h"
#include "tool_output.h"
#include "tool_runs.h"
#include "tune_files.h"
#include "wad_file.h"
#include "work_directory.h"

namespace brennock {

namespace {

// The score in the work directory as scoreName: the tune itself, or what mid2mus
// makes of it. Returns the whole tune's length in milliseconds.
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

}  // namespace

Bytes instrumentBank(const std::string& path, bool given) {
    if (!given && !fileExists(path))
        throw Failure("no instrument bank: there is no genmidi.op2 in the current directory (name one with --bank)");
    Bytes bank = readWholeFile(path);
    if (isWad(bank)) {
        const WadFile wad(path, [](const std::string& name) { return name == "GENMIDI"; });
        if (wad.entries().empty()) throw Failure(path + " holds no GENMIDI lump");
        bank = wad.read(wad.entries().back());  // the engine takes the last lump of a name
    }
    std::string problem = op2BankProblem(bank);
    if (!problem.empty()) throw Failure(path + " is not an OP2 bank: " + problem);
    return bank;
}

TuneConversion convertTune(const std::string& file, const Bytes& bank, WorkDirectory& work) {
    const Bytes tune = readWholeFile(file);
    // The file was judged a tune before; one changed since then is refused here.
    if (tuneKind(tune) == TuneKind::Neither)
        throw Failure(file + " is neither a standard MIDI file (MThd) nor a MUS score (MUS 0x1A)");
    const std::string name = tuneBaseName(file);
    writeWholeFile(work.file("genmidi.op2"), bank);
    TuneConversion conversion{};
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

}  // namespace brennock

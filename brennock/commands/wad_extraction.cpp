// SPDX-License-Identifier: MIT
// A WAD's music lumps are named D_*, each a MUS score or a standard MIDI file; its
// instrument bank is the lump GENMIDI, an OP2 bank. Of two lumps of one name the
// engine takes the last, and so does brennock.
//
// A run chooses the lumps (the last of each wanted name, from the directory alone),
// checks them and every output before anything is written, then writes the lumps
// one at a time: memory holds the bank and one tune, however many entries the
// directory has and however many of them name the same bytes.
#include "wad_extraction.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "arguments.h"
#include "byte_files.h"
#include "failures.h"
#include "output_guard.h"
#include "paths.h"
#include "text_format.h"
#include "tune_files.h"
#include "work_directory.h"

namespace brennock {

const char* const WadHelp =
    "Usage: brennock wad WAD [--bank OUT] [--music DIR]\n"
    "Takes the instrument bank and the music out of a Doom WAD (IWAD or PWAD).\n"
    "A damaged WAD gives an error and nothing is written.\n"
    "\n"
    "  --bank OUT   the GENMIDI lump, an OP2 bank, to file OUT (as genmidi.op2 for\n"
    "               tolvane)\n"
    "  --music DIR  every music lump D_* to DIR, named after the lump in lower case:\n"
    "               .mus for a MUS score, .mid for a MIDI file (DIR is made if missing)\n"
    "  --help       this text\n";

namespace {

// The bytes that tell a MUS score from a MIDI file.
constexpr uint64_t SignatureSize = 4;

bool isMusicLump(const std::string& name) { return name.size() > 2 && name.compare(0, 2, "D_") == 0; }

struct TuneOutput {
    WadEntry lump;
    TuneKind kind;
    std::string name;  // the file's name in DIR
};

struct WadPlan {
    std::string bankPath;  // empty when the bank is not wanted
    std::string musicDir;  // empty when the tunes are not wanted
    std::optional<WadEntry> bankLump;
    std::vector<TuneOutput> tunes;
    Bytes bank;  // read when checked
};

// The last lump of each wanted name; a D_ lump that is neither a MUS score nor a
// MIDI file is skipped, and said so.
WadPlan chooseLumps(const WadFile& wad, const std::string& bankPath, const std::string& musicDir) {
    WadPlan plan{bankPath, musicDir, std::nullopt, {}, {}};
    for (const WadEntry& lump : wad.lastOfEachName()) {
        if (lump.name == "GENMIDI") {
            plan.bankLump = lump;
            continue;
        }
        WadLump start{lump.name, wad.read(lump, SignatureSize)};
        if (musicFileExtension(start.data).empty()) {
            std::printf("%-8s skipped: neither a MUS score nor a MIDI file\n", shownName(lump.name).c_str());
            continue;
        }
        plan.tunes.push_back({lump, tuneKind(start.data), musicFileName(start)});
    }
    return plan;
}

void checkTuneNames(const std::string& wad, const std::vector<TuneOutput>& tunes) {
    for (size_t later = 1; later < tunes.size(); ++later)
        for (size_t i = 0; i < later; ++i)
            if (tunes[i].name == tunes[later].name)
                throw Failure(wad + ": the lumps " + tunes[i].lump.name + " and " + tunes[later].lump.name +
                              " both go to " + tunes[i].name);
}

// The lumps are what they must be, and no output is an input or cannot be written.
void checkPlan(const WadFile& wad, WadPlan& plan) {
    const bool bankWanted = !plan.bankPath.empty();
    const bool musicWanted = !plan.musicDir.empty();
    checkTuneNames(wad.path(), plan.tunes);
    if (bankWanted && !plan.bankLump) throw Failure(wad.path() + " holds no GENMIDI lump");
    if (bankWanted) {
        plan.bank = wad.read(*plan.bankLump);
        std::string problem = op2BankProblem(plan.bank);
        if (!problem.empty()) throw Failure(wad.path() + ": the GENMIDI lump is not an OP2 bank: " + problem);
    }
    if (musicWanted && plan.tunes.empty()) throw Failure(wad.path() + " holds no music lump (D_*)");
    if (bankWanted) requireWritableOutput(plan.bankPath, {wad.path()}, true);
    if (musicWanted) {
        requireUsableDirectory(plan.musicDir);
        // A directory still to be made holds nothing to judge.
        struct stat status {};
        if (::stat(plan.musicDir.c_str(), &status) == 0)
            for (const TuneOutput& tune : plan.tunes)
                requireWritableOutput(joinPath(plan.musicDir, tune.name), {wad.path()}, true);
    }
}

void makeDirectory(const std::string& dir) {
    struct stat status {};
    if (::stat(dir.c_str(), &status) == 0) {
        if (!S_ISDIR(status.st_mode)) throw Failure("cannot write into " + dir + ": not a directory");
        return;
    }
    if (::mkdir(dir.c_str(), 0777) != 0)
        throw Failure("cannot make the directory " + dir + ": " + std::strerror(errno));
}

// A tune's file put in place from the work directory: renamed over a file of DIR, or,
// where DIR holds a link or a device of that name, written through it from there.
void placeTune(const std::string& staged, const std::string& target) {
    const OutputPlace place = placeOfOutput(target);
    if (place.kind != OutputKind::CharacterDevice && place.file == target) {
        if (::rename(staged.c_str(), target.c_str()) != 0)
            throw Failure("cannot write " + target + ": " + std::strerror(errno));
        return;
    }
    replaceFile(target, readWholeFile(staged));
}

// Every file is written in a work directory inside DIR first and put in place once
// all are written, so that a failed write (a full disk, a file size limit) leaves DIR
// as it was.
void writeTunes(const WadFile& wad, const WadPlan& plan) {
    makeDirectory(plan.musicDir);
    WorkDirectory work(plan.musicDir);
    for (const TuneOutput& tune : plan.tunes) {
        const Bytes bytes = wad.read(tune.lump);
        if (tuneKind(bytes) != tune.kind) throw Failure(wad.path() + " changed while it was read");
        writeWholeFile(work.file(tune.name), bytes, joinPath(plan.musicDir, tune.name));
    }
    for (const TuneOutput& tune : plan.tunes) {
        const std::string target = joinPath(plan.musicDir, tune.name);
        placeTune(work.file(tune.name), target);
        std::printf("%-8s -> %s (%llu bytes, %s)\n", shownName(tune.lump.name).c_str(), shownName(target).c_str(),
                    static_cast<unsigned long long>(tune.lump.size),
                    tune.kind == TuneKind::Mus ? "MUS score" : "MIDI file");
    }
}

void writePlan(const WadFile& wad, const WadPlan& plan) {
    if (!plan.bankPath.empty()) {
        replaceFile(plan.bankPath, plan.bank);
        std::printf("GENMIDI  -> %s (%zu bytes, OP2 bank)\n", shownName(plan.bankPath).c_str(), plan.bank.size());
    }
    if (!plan.musicDir.empty()) {
        writeTunes(wad, plan);
        std::printf("%s of %s written to %s\n", countOf(plan.tunes.size(), "tune", "tunes").c_str(),
                    shownName(wad.path()).c_str(), shownName(plan.musicDir).c_str());
    }
}

}  // namespace

std::string musicFileExtension(const Bytes& lump) {
    switch (tuneKind(lump)) {
        case TuneKind::Mus: return ".mus";
        case TuneKind::Midi: return ".mid";
        case TuneKind::Neither: break;
    }
    return "";
}

std::string musicFileName(const WadLump& lump) {
    std::string name;
    for (char c : lump.name) {
        if (c == '/' || static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E)
            throw Failure("the lump name " + lump.name + " cannot be a file name");
        name += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return name + musicFileExtension(lump.data);
}

namespace {

int runWad(const Invocation& invocation) {
    const ParsedArgs& parsed = invocation.parsed;
    const std::string bankPath = optionValue(parsed, "--bank", "");
    const std::string musicDir = optionValue(parsed, "--music", "");
    if (parsed.values.count("--bank") == 0 && parsed.values.count("--music") == 0)
        throw UsageError("wad: give --bank OUT, --music DIR or both");
    if ((parsed.values.count("--bank") > 0 && bankPath.empty()) ||
        (parsed.values.count("--music") > 0 && musicDir.empty()))
        throw UsageError("wad: an empty name for --bank or --music");
    const bool bankWanted = !bankPath.empty();
    const bool musicWanted = !musicDir.empty();
    const WadFile wad(parsed.positional[0], [&](const std::string& name) {
        return (bankWanted && name == "GENMIDI") || (musicWanted && isMusicLump(name));
    });
    WadPlan plan = chooseLumps(wad, bankPath, musicDir);
    checkPlan(wad, plan);
    writePlan(wad, plan);
    return ExitSuccess;
}

}  // namespace

const Subcommand WadSubcommand{WadHelp,
                               {{"--bank", "--music"}, {}, 1, 1, "WAD", false, CommandShape::Extension::None},
                               runWad};

}  // namespace brennock

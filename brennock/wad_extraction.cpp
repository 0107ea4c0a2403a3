// SPDX-License-Identifier: MIT
// A WAD's music lumps are named D_*, each a MUS score or a standard MIDI file; its
// instrument bank is the lump GENMIDI, an OP2 bank. Of two lumps of one name the
// engine takes the last, and so does brennock.
#include "wad_extraction.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "arguments.h"
#include "failures.h"
#include "output_guard.h"
#include "paths.h"
#include "text_format.h"
#include "tune_files.h"
#include "work_directory.h"

namespace brennock {

// Implements the wad subcommand, which copies the instrument bank, the tunes or both out of a WAD.
// wadCommand has readWadLumps fetch the wanted lumps, drops superseded duplicates with
// lastOfEachName, then names and checks what is left before the first output is written. The bank
// is written first, then writeMusic puts the tunes in place by way of a work directory. Tunes and
// their file names travel in two parallel vectors, so index i must mean the same tune in both.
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

// The size test keeps a lump named just "D_" from counting as music.
bool isMusicLump(const std::string& name) { return name.size() > 2 && name.compare(0, 2, "D_") == 0; }

// The last lump of each name, in the order of their first appearance.
std::vector<WadLump> lastOfEachName(std::vector<WadLump> lumps) {
    // Maps a name to its index in kept, so a later duplicate replaces the earlier lump in its
    // slot: D_A, D_B, D_A gives the second D_A, then D_B.
    std::map<std::string, size_t> latest;
    std::vector<WadLump> kept;
    for (WadLump& lump : lumps) {
        auto found = latest.find(lump.name);
        if (found != latest.end()) {
            kept[found->second] = std::move(lump);
            continue;
        }
        // The name has to be used as the key before the next line moves the lump away.
        latest[lump.name] = kept.size();
        kept.push_back(std::move(lump));
    }
    return kept;
}

// An existing directory, or a link to one, is accepted as it is. Otherwise just the last path
// component is made, so its parent must exist.
void makeDirectory(const std::string& dir) {
    struct stat status {};
    if (::stat(dir.c_str(), &status) == 0) {
        if (!S_ISDIR(status.st_mode)) throw Failure("cannot write into " + dir + ": not a directory");
        return;
    }
    if (::mkdir(dir.c_str(), 0777) != 0)
        throw Failure("cannot make the directory " + dir + ": " + std::strerror(errno));
}

// Every file is written in a work directory inside DIR first and renamed into place
// once all are written, so that a failed write leaves DIR as it was.
void writeMusic(const std::string& dir, const std::vector<WadLump>& music, const std::vector<std::string>& names) {
    makeDirectory(dir);
    // Being inside dir keeps the renames below on one file system, which rename requires. If a
    // write throws, the destructor removes the files made so far.
    WorkDirectory work(dir);
    for (size_t i = 0; i < music.size(); ++i) writeWholeFile(work.file(names[i]), music[i].data);
    for (size_t i = 0; i < music.size(); ++i) {
        std::string target = joinPath(dir, names[i]);
        if (::rename(work.file(names[i]).c_str(), target.c_str()) != 0)
            throw Failure("cannot write " + target + ": " + std::strerror(errno));
        // The kind is either MUS or MIDI here, because wadCommand has already dropped the lumps
        // that are neither.
        std::printf("%-8s -> %s (%zu bytes, %s)\n", shownName(music[i].name).c_str(), shownName(target).c_str(),
                    music[i].data.size(), tuneKind(music[i].data) == TuneKind::Mus ? "MUS score" : "MIDI file");
    }
}

}  // namespace

// An empty result means the lump is no tune; wadCommand skips lumps on that.
std::string musicFileExtension(const Bytes& lump) {
    switch (tuneKind(lump)) {
        case TuneKind::Mus: return ".mus";
        case TuneKind::Midi: return ".mid";
        case TuneKind::Neither: break;
    }
    return "";
}

// Lower-cases ASCII letters and adds the extension, so a MUS lump D_E1M1 becomes d_e1m1.mus. A
// slash would lead out of the target directory, and blanks, control characters and bytes above
// 0x7E are refused as well.
std::string musicFileName(const WadLump& lump) {
    std::string name;
    for (char c : lump.name) {
        if (c == '/' || static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E)
            throw Failure("the lump name " + lump.name + " cannot be a file name");
        name += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return name + musicFileExtension(lump.data);
}

int wadCommand(const std::vector<std::string>& args) {
    ParsedArgs parsed = parseArgs(args, {"--bank", "--music"}, {}, "wad");
    if (parsed.help) return printHelp(WadHelp);
    requirePositionals(parsed, 1, 1, "wad", "WAD");
    const std::string wad = parsed.positional[0];
    const bool bankWanted = parsed.values.count("--bank") > 0;
    const bool musicWanted = parsed.values.count("--music") > 0;
    if (!bankWanted && !musicWanted) throw UsageError("wad: give --bank OUT, --music DIR or both");

    // Everything is read and checked before anything is written.
    std::vector<WadLump> lumps = lastOfEachName(readWadLumps(wad, [&](const std::string& name) {
        return (bankWanted && name == "GENMIDI") || (musicWanted && isMusicLump(name));
    }));
    // Points into lumps, which must therefore stay unchanged until the bank is written.
    const WadLump* bank = nullptr;
    std::vector<WadLump> music;
    std::vector<std::string> names;
    for (const WadLump& lump : lumps) {
        if (lump.name == "GENMIDI") {
            bank = &lump;
        } else if (musicFileExtension(lump.data).empty()) {
            std::printf("%-8s skipped: neither a MUS score nor a MIDI file\n", shownName(lump.name).c_str());
        } else {
            names.push_back(musicFileName(lump));
            music.push_back(lump);
            // Lower-casing can merge names that lastOfEachName kept apart: MUS lumps D_E1M1 and
            // D_e1m1 both become d_e1m1.mus. The new name is compared with each earlier one, and a
            // match stops the command rather than letting one tune replace the other.
            for (size_t i = 0; i + 1 < names.size(); ++i)
                if (names[i] == names.back())
                    throw Failure(wad + ": the lumps " + music[i].name + " and " + lump.name + " both go to " +
                                  names[i]);
        }
    }
    if (bankWanted && bank == nullptr) throw Failure(wad + " holds no GENMIDI lump");
    if (bankWanted) {
        std::string problem = op2BankProblem(bank->data);
        if (!problem.empty()) throw Failure(wad + ": the GENMIDI lump is not an OP2 bank: " + problem);
    }
    // Skipped lumps do not count, so a WAD whose D_* lumps are all of unknown format fails here
    // too.
    if (musicWanted && music.empty()) throw Failure(wad + " holds no music lump (D_*)");
    // Both kinds of target are checked against the input WAD before either is written, so a
    // refusal over a tune comes before the bank is replaced.
    if (bankWanted) refuseOverwriting(parsed.values["--bank"], {wad});
    if (musicWanted)
        for (const std::string& name : names) refuseOverwriting(joinPath(parsed.values["--music"], name), {wad});

    if (bankWanted) {
        const std::string out = parsed.values["--bank"];
        replaceFile(out, bank->data);
        std::printf("GENMIDI  -> %s (%zu bytes, OP2 bank)\n", shownName(out).c_str(), bank->data.size());
    }
    if (musicWanted) {
        writeMusic(parsed.values["--music"], music, names);
        std::printf("%s of %s written to %s\n", countOf(music.size(), "tune", "tunes").c_str(), shownName(wad).c_str(),
                    shownName(parsed.values["--music"]).c_str());
    }
    return ExitSuccess;
}

}  // namespace brennock

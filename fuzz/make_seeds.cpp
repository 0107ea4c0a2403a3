// make_seeds: writes the seed corpus of the three fuzz targets, made from the
// project's own sample data (tools/make_samples) and a few small cases of its own:
//   OUT/conversion/  score and bank pairs in the input layout of fuzz_conversion
//   OUT/bank/        instrument banks for fuzz_bank
//   OUT/archive/     audio pairs with command lines in the layout of fuzz_archive
//
// Usage: make_seeds SAMPLEDIR OUT

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sample_data.h"

namespace {

namespace fs = std::filesystem;
using sampledata::appendU16;
using sampledata::appendU32;
using sampledata::Bytes;

bool failed = false;

Bytes readSample(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "make_seeds: cannot read %s\n", path.c_str());
        failed = true;
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeSeed(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
        failed = true;
    }
}

void appendBytes(Bytes& out, const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

Bytes prefix(const Bytes& bytes, size_t length) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(length, bytes.size())));
}

// One note held 32 ticks and released, then the score end.
Bytes oneNoteBody() {
    sampledata::ScoreBody score;
    sampledata::addNote(score, 0, 60, 100);
    sampledata::endGroup(score, 32);
    sampledata::addRelease(score, 0, 60);
    sampledata::endGroup(score, 16);
    sampledata::addEvent(score, sampledata::ScoreEnd, 0, {});
    return score.body;
}

// A body that plays eight notes and then bends them up and down until the register
// stream passes its size limit.
Bytes streamFillingBody() {
    sampledata::ScoreBody score;
    for (uint8_t note = 60; note < 68; ++note) sampledata::addNote(score, 0, note, 100);
    sampledata::addRelease(score, 0, 127);  // of a note that is not sounding: it ends the group
    sampledata::endGroup(score, 1);
    for (int i = 0; i < 4000; ++i) {
        sampledata::addEvent(score, sampledata::PitchWheel, 0, {static_cast<uint8_t>(i % 2 == 0 ? 255 : 0)});
        sampledata::endGroup(score, 1);
    }
    sampledata::addEvent(score, sampledata::ScoreEnd, 0, {});
    return score.body;
}

void writeConversionSeeds(const fs::path& dir, const Bytes& score, const Bytes& bank) {
    auto seed = [&](const char* name, const Bytes& scoreFile, const Bytes& bankFile) {
        Bytes input;
        appendU16(input, static_cast<uint16_t>(scoreFile.size()));
        appendBytes(input, scoreFile);
        appendBytes(input, bankFile);
        writeSeed(dir / name, input);
    };
    const Bytes oneNote = oneNoteBody();
    seed("sample", score, bank);
    seed("one-note", sampledata::musFile(oneNote, {}, 1), bank);
    seed("no-score-end", sampledata::musFile(prefix(oneNote, oneNote.size() - 1), {}, 1), bank);
    seed("event-cut-short", sampledata::musFile(prefix(oneNote, 2), {}, 1), bank);
    seed("fills-the-stream", sampledata::musFile(streamFillingBody(), {}, 1), bank);
    seed("short-header", prefix(score, 10), bank);
    seed("short-bank", score, prefix(bank, 6307));
}

void writeBankSeeds(const fs::path& dir, const Bytes& bank) {
    writeSeed(dir / "sample", bank);
    writeSeed(dir / "signature-only", prefix(bank, 8));
    writeSeed(dir / "one-byte-short", prefix(bank, 6307));
}

// fuzz_archive's layout: a byte of planted leftovers; three argument texts, each
// ended by a NUL; the header as a 16-bit length and its bytes; the source file
// likewise; the data file is the rest.
Bytes archiveInput(const std::vector<std::string>& args, const Bytes& header, const Bytes& source, const Bytes& data,
                   uint8_t leftovers = 0) {
    Bytes input = {leftovers};
    for (size_t i = 0; i < 3; ++i) {
        if (i < args.size()) input.insert(input.end(), args[i].begin(), args[i].end());
        input.push_back(0);
    }
    appendU16(input, static_cast<uint16_t>(header.size()));
    appendBytes(input, header);
    appendU16(input, static_cast<uint16_t>(source.size()));
    appendBytes(input, source);
    appendBytes(input, data);
    return input;
}

Bytes offsetTable(std::initializer_list<uint32_t> offsets) {
    Bytes header;
    for (uint32_t offset : offsets) appendU32(header, offset);
    return header;
}

void writeArchiveSeeds(const fs::path& dir, const Bytes& header, const Bytes& data, const Bytes& note) {
    struct Seed {
        const char* name;
        std::vector<std::string> args;
    };
    const Seed commands[] = {
        {"info", {}},
        {"extract-all", {"-e"}},
        {"extract-range", {"-e", "1", "2"}},
        {"insert", {"-i", "src.bin", "1"}},
        {"insert-last", {"-i", "src.bin"}},
        {"replace", {"-r", "src.bin", "3"}},
        {"delete", {"-d", "2"}},
        {"delete-bad-number", {"-d", "x2"}},
    };
    for (const Seed& command : commands) {
        writeSeed(dir / command.name, archiveInput(command.args, header, note, data));
    }
    const Bytes tenBytes(10, 'x');
    writeSeed(dir / "decreasing-offsets", archiveInput({"-i", "src.bin", "0"}, offsetTable({6, 2, 0}), note, tenBytes));
    writeSeed(dir / "offset-past-data", archiveInput({"-d", "0"}, offsetTable({0, 200}), note, tenBytes));
    writeSeed(dir / "empty-data", archiveInput({"-r", "src.bin"}, offsetTable({0}), note, {}));
    writeSeed(dir / "short-header", archiveInput({"-e"}, {0, 0, 0}, note, tenBytes));
    writeSeed(dir / "unfinished-rewrite", archiveInput({}, header, note, data, 3));
    writeSeed(dir / "committed-rewrite", archiveInput({"-d", "1"}, header, offsetTable({0, 3}), data, 7));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_seeds SAMPLEDIR OUT\n");
        return 2;
    }
    const fs::path samples = argv[1];
    const fs::path out = argv[2];
    const Bytes score = readSample(samples / "sample.mus");
    const Bytes bank = readSample(samples / "genmidi.op2");
    const Bytes header = readSample(samples / "audiohed.SMP");
    const Bytes data = readSample(samples / "audiot.SMP");
    const Bytes note = readSample(samples / "note.bin");
    std::error_code error;
    for (const char* target : {"conversion", "bank", "archive"}) fs::create_directories(out / target, error);
    if (failed || error) return 1;
    writeConversionSeeds(out / "conversion", score, bank);
    writeBankSeeds(out / "bank", bank);
    writeArchiveSeeds(out / "archive", header, data, note);
    return failed ? 1 : 0;
}

// SPDX-License-Identifier: MIT
// Fuzz target: the whole of kestrum (command line, opening the pair, chunk reads,
// extraction and the three rewrites) on an arbitrary audio pair with arbitrary
// action arguments.
//
// Input: one byte whose bits 0 to 2 plant what a killed rewrite leaves (the new
// header, the new data file, both holding the source's bytes, and the journal as
// committed; without the last, the journal as still open); up to three argument texts after the extension (the
// parameter, then the file or first number, then the last number), each ended by a NUL, where an empty text ends the
// command line; the header file audiohed.FZ as a 16-bit little-endian length and its bytes; the source file src.bin
// likewise; the data file audiot.FZ is the rest of the input.
//
// Beyond the sanitizers' checks, no work file may be left behind by a run that opens
// the pair, and a pair that a rewrite changed must be well formed: entries from 0,
// never decreasing, none past the end of the data file. A planted committed journal
// (empty, as the earlier versions made it) puts the planted new files in place only
// when they read as a pair (whole entries, none past the end of the data file, which
// need not be well formed beyond that); planted files that do not stay, with the
// journal and the pair, untouched.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive_index.h"
#include "command_line.h"
#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes readWholeFile(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "fuzz_archive: %s\n", what);
    std::abort();
}

uint32_t entryAt(const Bytes& header, size_t i) {
    return static_cast<uint32_t>(header[i]) | static_cast<uint32_t>(header[i + 1]) << 8 |
           static_cast<uint32_t>(header[i + 2]) << 16 | static_cast<uint32_t>(header[i + 3]) << 24;
}

void checkRewrittenPair(const Bytes& header, const Bytes& data) {
    if (header.size() % 4 != 0) finding("rewritten header is not whole entries");
    uint32_t previous = 0;
    for (size_t i = 0; i < header.size(); i += 4) {
        const uint32_t entry = entryAt(header, i);
        if (i == 0 && entry != 0) finding("rewritten header does not start at 0");
        if (entry < previous) finding("rewritten header decreases");
        if (entry > data.size()) finding("rewritten header points past the data");
        previous = entry;
    }
}

// Whether a header and a data file read as a pair: whole entries, at least one, none
// past the end of the data (an entry above INT32_MAX is a negative offset).
bool readsAsAPair(const Bytes& header, const Bytes& data) {
    if (header.size() < 4 || header.size() % 4 != 0) return false;
    for (size_t i = 0; i < header.size(); i += 4) {
        if (entryAt(header, i) > data.size()) return false;
    }
    return true;
}

void checkNoTemporaryLeft() {
    for (const auto& entry : fs::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".audiohed.FZ.") || name.starts_with(".audiot.FZ.")) finding("a work file was left");
    }
}

// Extracting from a first chunk far below 0 prints two lines for every number up
// to 0, as intended; such a range only costs the fuzzer time.
bool extractsFromFarBelowZero(const std::vector<std::string>& args) {
    int32_t first = 0;
    return args.size() >= 2 && args[0].size() >= 2 && args[0][0] == '-' && args[0][1] == 'e' &&
           kestrum::parseChunkNumber(args[1].c_str(), &first) && first < -1000;
}

constexpr uint8_t PlantedHeaderTemporary = 1;
constexpr uint8_t PlantedDataTemporary = 2;
constexpr uint8_t PlantedMarker = 4;

void plantLeftovers(uint8_t leftovers, const uint8_t* bytes, size_t size) {
    if ((leftovers & PlantedHeaderTemporary) != 0) fuzzsupport::writeInputFile(".audiohed.FZ.new", bytes, size);
    if ((leftovers & PlantedDataTemporary) != 0) fuzzsupport::writeInputFile(".audiot.FZ.new", bytes, size);
    // The journal of the rewrite that left them: committed, or still open.
    const bool planted = (leftovers & (PlantedHeaderTemporary | PlantedDataTemporary)) != 0;
    if ((leftovers & PlantedMarker) != 0) {
        fuzzsupport::writeInputFile(".audiot.FZ.done", nullptr, 0);
    } else if (planted) {
        fuzzsupport::writeInputFile(".audiot.FZ.open", nullptr, 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzsupport::enterScratchDirectory(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    fuzzsupport::InputReader reader{input, size};
    const uint8_t leftovers = fuzzsupport::takeByte(reader);
    std::vector<std::string> args;
    bool lineEnded = false;
    for (int i = 0; i < 3; ++i) {
        std::string text = fuzzsupport::takeText(reader);
        lineEnded = lineEnded || text.empty();
        if (!lineEnded) args.push_back(text);
    }
    if (extractsFromFarBelowZero(args)) return 0;
    const uint8_t* header = nullptr;
    const size_t headerSize = fuzzsupport::takeBytes(reader, fuzzsupport::takeU16(reader), &header);
    const uint8_t* source = nullptr;
    const size_t sourceSize = fuzzsupport::takeBytes(reader, fuzzsupport::takeU16(reader), &source);
    const uint8_t* data = nullptr;
    const size_t dataSize = fuzzsupport::takeBytes(reader, reader.left, &data);

    fuzzsupport::clearScratchDirectory();
    fuzzsupport::writeInputFile("audiohed.FZ", header, headerSize);
    fuzzsupport::writeInputFile("audiot.FZ", data, dataSize);
    fuzzsupport::writeInputFile("src.bin", source, sourceSize);
    plantLeftovers(leftovers, source, sourceSize);

    std::vector<std::string> line = {"kestrum", "FZ"};
    line.insert(line.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : line) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Only a run that gets as far as opening the pair clears planted leftovers.
    kestrum::CommandLine parsed{};
    const bool opensThePair = kestrum::parseCommandLine(static_cast<int>(line.size()), argv.data(), &parsed);
    kestrum::runKestrum(static_cast<int>(line.size()), argv.data());
    kestrum::resetArchive();
    kestrum::archiveExtension = nullptr;

    const Bytes oldHeader(header, header + headerSize);
    const Bytes oldData(data, data + dataSize);
    const Bytes sourceBytes(source, source + sourceSize);
    const bool marked = (leftovers & PlantedMarker) != 0;
    const bool plantedNew = (leftovers & (PlantedHeaderTemporary | PlantedDataTemporary)) != 0;
    const bool noPair = marked && plantedNew &&
                        !readsAsAPair((leftovers & PlantedHeaderTemporary) != 0 ? sourceBytes : oldHeader,
                                      (leftovers & PlantedDataTemporary) != 0 ? sourceBytes : oldData);
    const Bytes newHeader = readWholeFile("audiohed.FZ");
    const Bytes newData = readWholeFile("audiot.FZ");
    const bool changed = newHeader != oldHeader || newData != oldData;
    if (noPair) {
        // Left alone, and in their way a rewrite changes nothing either.
        if (changed) finding("planted files that read as no pair changed the pair");
        if (!fs::exists(".audiot.FZ.done")) finding("the journal beside planted files of no pair went");
    } else if (leftovers == 0 || opensThePair) {
        checkNoTemporaryLeft();
    }
    if (changed && !marked) checkRewrittenPair(newHeader, newData);
    // Settled or not, the pair is one that reads as a pair, or what a rewrite after the
    // settling left (a delete of the last chunk leaves a header of no entries).
    if (changed && marked && !readsAsAPair(newHeader, newData)) checkRewrittenPair(newHeader, newData);
    return 0;
}

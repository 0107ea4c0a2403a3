// SPDX-License-Identifier: MIT
// Fuzz target: brennock's wad, the WAD reader and the choice, checks and writing of
// the bank and the tunes, on an arbitrary WAD file.
//
// Input: one byte whose bit 0 asks for the bank (--bank out.op2) and bit 1 for the
// tunes (--music tunes), both when neither is set; the WAD file game.wad is the rest.
//
// Beyond the sanitizers' checks: no output line holds a control byte but its
// newlines; a run that fails writes no file; no run leaves a file beside what it was
// asked for (no hidden temporary, no work directory).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "brennock_fuzz.h"
#include "fuzz_support.h"
#include "wad_extraction.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "fuzz_wad: %s\n", what);
    std::abort();
}

void checkWhatIsLeft(bool failed) {
    for (const auto& entry : fs::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (name == "game.wad" || name == "tunes") continue;
        if (name != "out.op2") finding("a file beside the outputs was left");
        if (failed) finding("a failed run wrote the bank");
    }
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator("tunes", missing)) {
        const std::string name = entry.path().filename().string();
        if (failed) finding("a failed run wrote a tune");
        if (name.starts_with(".")) finding("a hidden file was left among the tunes");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzsupport::enterScratchDirectory(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    fuzzsupport::InputReader reader{input, size};
    uint8_t wanted = fuzzsupport::takeByte(reader) & 3;
    if (wanted == 0) wanted = 3;
    const uint8_t* wad = nullptr;
    const size_t wadSize = fuzzsupport::takeBytes(reader, reader.left, &wad);
    fuzzsupport::clearScratchDirectory();
    fuzzsupport::writeInputFile("game.wad", wad, wadSize);
    std::vector<std::string> args = {"game.wad"};
    if ((wanted & 1) != 0) args.insert(args.end(), {"--bank", "out.op2"});
    if ((wanted & 2) != 0) args.insert(args.end(), {"--music", "tunes"});
    checkWhatIsLeft(brennockfuzz::runCommand(brennock::WadSubcommand, "wad", args).failed);
    return 0;
}

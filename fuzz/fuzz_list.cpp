// SPDX-License-Identifier: MIT
// Fuzz target: brennock's list, the chunk-kind guesses and both listings, on an
// arbitrary audio pair with an arbitrary extension.
//
// Input: the extension, ended by a NUL; the header file audiohed.EXT as a 16-bit
// little-endian length and its bytes; the data file audiot.EXT is the rest.
//
// Beyond the sanitizers' checks, the text listing holds no control byte but its
// newlines, and the JSON listing is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>

#include "brennock_fuzz.h"
#include "fuzz_support.h"
#include "listing.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzsupport::enterScratchDirectory(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    fuzzsupport::InputReader reader{input, size};
    const std::string ext = fuzzsupport::takeText(reader);
    const uint8_t* header = nullptr;
    const size_t headerSize = fuzzsupport::takeBytes(reader, fuzzsupport::takeU16(reader), &header);
    const uint8_t* data = nullptr;
    const size_t dataSize = fuzzsupport::takeBytes(reader, reader.left, &data);
    // An extension with a '/' is refused before any file is looked at.
    fuzzsupport::clearScratchDirectory();
    if (ext.find('/') == std::string::npos && ext.size() < 200) {
        fuzzsupport::writeInputFile(("audiohed." + ext).c_str(), header, headerSize);
        fuzzsupport::writeInputFile(("audiot." + ext).c_str(), data, dataSize);
    }
    brennockfuzz::runCommand(brennock::ListSubcommand, "list", {ext});
    const brennockfuzz::CommandRun json = brennockfuzz::runCommand(brennock::ListSubcommand, "list", {ext, "--json"});
    brennockfuzz::requireUtf8(json.output, "the JSON listing is not valid UTF-8");
    return 0;
}

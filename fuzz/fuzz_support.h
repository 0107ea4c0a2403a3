// SPDX-License-Identifier: MIT
// What the three fuzz targets share: a scratch directory to run the tools in, and a
// reader that cuts one fuzz input into the files and arguments of a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

// Makes a fresh directory under TMPDIR the working directory for the rest of the
// process (removed again at exit) and sends standard output to /dev/null, so that
// the tools' messages cost nothing. Call once, from LLVMFuzzerInitialize with its
// arguments: relative paths among them (corpus directories, inputs, the artifact
// prefix) are made absolute first, so that they still name the same files.
void enterScratchDirectory(int* argc, char*** argv);

// Removes every file the previous run left in the scratch directory.
void clearScratchDirectory();

// Writes the bytes to name in the scratch directory; aborts when it cannot, since
// that is a fault of the harness, not of the tool.
void writeInputFile(const char* name, const uint8_t* bytes, size_t size);

// Takes pieces off the front of a fuzz input. Past the end every piece is empty
// or zero, so that any input makes a run.
struct InputReader {
    const uint8_t* next;
    size_t left;
};

uint8_t takeByte(InputReader& reader);
uint16_t takeU16(InputReader& reader);  // little-endian
// The next length bytes (fewer when the input ends first); returns how many.
size_t takeBytes(InputReader& reader, size_t length, const uint8_t** bytes);
// Text up to the next NUL byte or the end of the input; the NUL is consumed.
std::string takeText(InputReader& reader);

}  // namespace fuzzsupport

// SPDX-License-Identifier: MIT
// Converter driver: banner, usage, the output chunk file.
#pragma once

#include <cstdint>

namespace tolvane {

extern const char* const HomePage;

void printBanner();
void printUsage();

// A new heap string (free with std::free) naming the output beside the input, or null.
char* outputNameFor(const char* path);

// Converts the score at path. Returns 1 when the output chunk was written, else 0.
int convertFile(const char* path);

// The whole program: banner, then usage or convertFile, then a line on standard
// error if standard output could not take the console lines. Returns the exit status.
int runConverter(int argc, char** argv);

}  // namespace tolvane

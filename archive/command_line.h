// SPDX-License-Identifier: MIT
// kestrum's entry: banner, usage, the command line, and the dispatch to one action.
#pragma once

#include <cstdint>

namespace kestrum {

// The numbers are part of the output: the debug line prints them.
enum class ChunkAction : int { Info = 1, Extract = 2, Insert = 3, Replace = 4, Delete = 5 };

struct CommandLine {
    const char* ext;
    ChunkAction action;
    int32_t n1;  // -1 when not given
    int32_t n2;  // -1 when not given; set by Extract only
    const char* file;
};

void printBanner();
void printUsage();

// Optional leading white space, an optional sign, decimal digits and nothing else,
// within the signed 32-bit range.
bool parseChunkNumber(const char* text, int32_t* number);

// Needs at least one argument after the program's name. Prints an argument error and
// returns false when the run must stop; an unknown parameter only prints and goes on.
bool parseCommandLine(int argc, char** argv, CommandLine* line);

// The whole program; the result is the exit status.
int runKestrum(int argc, char** argv);

// At exit: one line on standard error when standard output could not be written.
void reportStandardOutput();

}  // namespace kestrum

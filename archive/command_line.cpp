// SPDX-License-Identifier: MIT
#include "command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archive_index.h"
#include "extraction.h"
#include "interruption.h"
#include "rewrite.h"
#include "rewriting.h"

namespace kestrum {

constexpr const char* HomePage = "https://brennock.example/";
constexpr const char* AuthorEmail = "tamsk@brennock.example";

void printBanner() {
    std::printf("Vantrel v2.0 for Wolf3D build from %s\n", BRENNOCK_BUILD_DATE);
    std::printf("Written by Tamsk for the Brennock project\n");
    std::printf("---------------------------------------------------------\n");
    std::printf("Brennock Home Page:  %s\n", HomePage);
    std::printf("Tamsk's e-mail:   %s\n\n", AuthorEmail);
}

// "ommited", "form" and "it do NOT overwrites" are the tool's own wording: intended.
void printUsage() {
    std::printf("Usage:\n");
    std::printf("kestrum.exe <ext> [param]\n\n");
    std::printf("<ext>: data files' extension (audiohed.EXT). WL6 for example\n");
    std::printf("param: parameters can be one of the following:\n");
    std::printf("       -e [{n | first last}]\n");
    std::printf("       -i <filename> [n]\n");
    std::printf("       -r <filename> [n]\n");
    std::printf("       -d n\n");
    std::printf("       if ommited info about <ext> files is displayed\n");
    std::printf("   -e: extracts chunk n or chunks form first till last\n");
    std::printf("       default is all chunks in data files\n");
    std::printf("       you will get files aud_xxx.ext, where xxx is a chunk number\n");
    std::printf("   -i: inserts chunk form <filename> before chunk [n](default is last chunk)\n");
    std::printf("       it do NOT overwrites chunks\n");
    std::printf("   -r: inserts chunk from <filename> replacing chunk [n](default last chunk)\n");
    std::printf("       it DO overwrites chunk\n");
    std::printf("   -d: delete chunk n\n");
}

namespace {

bool isWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

bool parseChunkNumber(const char* text, int32_t* number) {
    while (isWhiteSpace(*text)) ++text;
    bool negative = *text == '-';
    if (*text == '+' || *text == '-') ++text;
    if (*text < '0' || *text > '9') return false;
    // One past INT32_MAX is the magnitude of INT32_MIN.
    const int64_t limit = negative ? -int64_t{INT32_MIN} : int64_t{INT32_MAX};
    int64_t magnitude = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        magnitude = magnitude * 10 + (*text - '0');
        if (magnitude > limit) return false;
    }
    if (*text != '\0') return false;
    *number = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}

namespace {

// Reads argument index, when the command line has it, as a chunk number.
bool readNumberArgument(int argc, char** argv, int index, int32_t* number) {
    if (index >= argc) return true;
    if (parseChunkNumber(argv[index], number)) return true;
    std::printf("Error: invalid chunk number: %s\n", argv[index]);
    return false;
}

bool parseParameter(int argc, char** argv, CommandLine* line) {
    const char* parameter = argv[2];
    // Only the second character counts, so "-extract" acts as "-e": intended.
    char letter = parameter[0] == '-' ? parameter[1] : '\0';
    switch (letter) {
        case 'd':
            line->action = ChunkAction::Delete;
            if (argc < 4) {
                std::printf("Error: chunk number to delete required\n");
                return false;
            }
            return readNumberArgument(argc, argv, 3, &line->n1);
        case 'e':
            line->action = ChunkAction::Extract;
            return readNumberArgument(argc, argv, 3, &line->n1) && readNumberArgument(argc, argv, 4, &line->n2);
        case 'i':
        case 'r':
            line->action = letter == 'i' ? ChunkAction::Insert : ChunkAction::Replace;
            if (argc < 4) {
                std::printf(letter == 'i' ? "Error: <filename> to insert required\n"
                                          : "Error: <filename> to replace required\n");
                return false;
            }
            line->file = argv[3];
            return readNumberArgument(argc, argv, 4, &line->n1);
        default: std::printf("Error: unknown parameter %s\n", parameter); return true;
    }
}

}  // namespace

bool parseCommandLine(int argc, char** argv, CommandLine* line) {
    *line = CommandLine{argv[1], ChunkAction::Info, -1, -1, nullptr};
    return argc < 3 || parseParameter(argc, argv, line);
}

namespace {

void runAction(const CommandLine& line, const Source& source) {
    switch (line.action) {
        case ChunkAction::Info: break;
        case ChunkAction::Extract: extractChunks(line.n1, line.n2); break;
        case ChunkAction::Insert: storeChunk(source, line.n1, false); break;
        case ChunkAction::Replace: storeChunk(source, line.n1, true); break;
        case ChunkAction::Delete: deleteChunk(line.n1); break;
    }
}

// Listings and extractions share the pair; a rewrite has it to itself.
PairAccess accessFor(ChunkAction action) {
    bool rewrites = action == ChunkAction::Insert || action == ChunkAction::Replace || action == ChunkAction::Delete;
    return rewrites ? PairAccess::Exclusive : PairAccess::Shared;
}

}  // namespace

// The statuses are reversed on purpose: 0 for usage and errors, 1 once an action ran.
int runKestrum(int argc, char** argv) {
    pairstore::ignoreFileSizeSignal();
    pairstore::ignoreBrokenPipeSignal();
    // Options only as the one argument: "--help -e" still names a pair.
    const bool alone = argc == 2;
    if (alone && std::strcmp(argv[1], "--version") == 0) {
        std::printf("kestrum %s\n", BRENNOCK_VERSION);
        return 0;
    }
    printBanner();
    if (argc < 2 || (alone && std::strcmp(argv[1], "--help") == 0)) {
        printUsage();
        return 0;
    }
    std::printf("Checking Command Line Arguments...\n");
    CommandLine line{};
    if (!parseCommandLine(argc, argv, &line)) return 0;
    archiveExtension = line.ext;
    std::printf("DEBUG: ext=%s, action=%d, n1=%d, n2=%d, file=%s\n\n", line.ext, static_cast<int>(line.action), line.n1,
                line.n2, line.file != nullptr ? line.file : "");
    std::printf("Opening data files...\n");
    if (accessFor(line.action) == PairAccess::Exclusive && !pairstore::extensionRewritable(line.ext)) {
        std::printf("FileIO: Extension too long for a rewrite (at most %d characters)\n",
                    pairstore::MaxRewrittenExtensionLength);
        return 0;
    }
    // The source is taken before the pair is locked; its problems are told in its turn.
    Source source{};
    if (line.file != nullptr) source = takeSource(line.file);
    if (openArchive(line.ext, accessFor(line.action)) == 0) {
        releaseSource(&source);
        return 0;
    }
    runAction(line, source);
    releaseSource(&source);
    resetArchive();
    return 1;
}

// Everything else goes to standard output, so a failure to write there is the one
// thing said on standard error; the exit status stays what the run decided.
void reportStandardOutput() {
    errno = 0;
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return;
    int reason = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "kestrum: error writing standard output: %s\n", std::strerror(reason));
}

}  // namespace kestrum

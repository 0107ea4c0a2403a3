// SPDX-License-Identifier: MIT
// Converter driver: banner, usage, and the output chunk file.
//
// Output chunk file (little-endian):
//   2 bytes   length word: the stream length L, or 0xFFFC when L is above 0xFFFC
//   L bytes   the whole register stream, 4-byte IMF records (even past 0xFFFC bytes)
//   1 byte    0x5F ("_") when the size limit cut the tune, else 0x00
//   N bytes   the output file name as opened, ASCII letters upper-cased, no terminator
//   1 byte    "1"
//   the rest  "Converted to IMF with Tamsk's TOLVANE [" home page "]", no terminator
#include "driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conversion.h"
#include "instrument_bank.h"
#include "mus_score.h"
#include "register_stream.h"
#include "signal_cleanup.h"

namespace tolvane {

const char* const HomePage = "https://brennock.example/";

namespace {

constexpr const char* BankName = "genmidi.op2";
constexpr int32_t LengthWordCap = 0xFFFC;
constexpr uint8_t TruncatedMark = 0x5F;

char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Length of the path up to the first "." of its file-name component, not counting a
// dot that starts the component; the whole length when there is none.
size_t stemLength(const char* path, size_t length) {
    size_t nameStart = 0;
    for (size_t i = 0; i < length; ++i) {
        if (isSeparator(path[i])) nameStart = i + 1;
    }
    for (size_t i = nameStart + 1; i < length; ++i) {
        if (path[i] == '.') return i;
    }
    return length;
}

bool writeBytes(std::FILE* out, const void* bytes, size_t count) { return std::fwrite(bytes, 1, count, out) == count; }

bool writeText(std::FILE* out, const char* text) { return writeBytes(out, text, std::strlen(text)); }

bool writeUpperCased(std::FILE* out, const char* text) {
    for (const char* c = text; *c != '\0'; ++c) {
        if (std::fputc(asciiUpper(*c), out) == EOF) return false;
    }
    return true;
}

bool writeTag(std::FILE* out, const char* name) {
    const uint8_t mark = truncated ? TruncatedMark : 0x00;
    return writeBytes(out, &mark, 1) && writeUpperCased(out, name) && writeText(out, "1") &&
           writeText(out, "Converted to IMF with Tamsk's TOLVANE [") && writeText(out, HomePage) && writeText(out, "]");
}

bool writeChunk(std::FILE* out, uint16_t lengthWord, int32_t length, const char* name) {
    const uint8_t word[2] = {static_cast<uint8_t>(lengthWord & 0xFF), static_cast<uint8_t>(lengthWord >> 8)};
    return writeBytes(out, word, sizeof word) && writeBytes(out, registerStream.buffer, static_cast<size_t>(length)) &&
           writeTag(out, name);
}

bool isSameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The output opened for writing and emptied, as fopen's "wb" does, or null. A score
// named like its output (X.imf), or reached through a link of that name, would be
// emptied before a byte is written: the file is opened without truncation first, so
// that what it is can be checked.
std::FILE* openOutput(const char* name, const char* input) {
    if (std::strcmp(name, input) == 0) return nullptr;
    const int fd = open(name, O_WRONLY | O_CREAT, 0666);
    if (fd < 0) return nullptr;
    struct stat output;
    struct stat score;
    const bool usable = fstat(fd, &output) == 0 && !(stat(input, &score) == 0 && isSameFile(output, score)) &&
                        (!S_ISREG(output.st_mode) || ftruncate(fd, 0) == 0);
    std::FILE* out = usable ? fdopen(fd, "wb") : nullptr;
    if (out == nullptr) static_cast<void>(close(fd));  // nothing written, nothing to lose
    return out;
}

// Creates the chunk file; 1 when written, 0 after printing the failure.
int saveChunk(const char* name, int32_t length, const char* input) {
    const uint16_t lengthWord = static_cast<uint16_t>(length <= LengthWordCap ? length : LengthWordCap);
    signalcleanup::holdStopSignals();
    std::FILE* out = openOutput(name, input);
    if (out == nullptr) {
        signalcleanup::releaseOutput();
        std::printf("Error opening output file.\n");
        return 0;
    }
    signalcleanup::guardOutput(name);
    const bool written = writeChunk(out, lengthWord, length, name);
    if (std::fclose(out) != 0 || !written) {
        std::printf("Error writing output file.\n");
        std::remove(name);
        signalcleanup::releaseOutput();
        return 0;
    }
    signalcleanup::releaseOutput();
    std::printf("Music chunk length is %d%s\n\n", length, lengthWord != length ? "?" : "");
    return 1;
}

int writeOutput(const char* path) {
    const int32_t length = streamLength();
    char* name = outputNameFor(path);
    if (name == nullptr) {
        std::printf("Error opening output file.\n");
        return 0;
    }
    std::printf("Opening %s for output...\n", name);
    const int result = saveChunk(name, length, path);
    std::free(name);
    return result;
}

// The console is standard output; a line that could not be written there is
// reported on standard error, the only line tolvane ever writes there.
void reportStandardOutputFailure() {
    errno = 0;
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return;
    // An earlier failed write whose bytes stdio dropped leaves no reason behind.
    const int reason = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "tolvane: error writing standard output: %s\n", std::strerror(reason));
}

}  // namespace

void printBanner() {
    // "build form" is the banner's own wording, kept.
    std::printf("TOLVANE v2.0 converter for Wolf3D build form %s\n", BRENNOCK_BUILD_DATE);
    std::printf("Written by Tamsk for the Brennock project\n");
    std::printf("--------------------------------------------------------\n");
    std::printf("Brennock Home Page:  %s\n", HomePage);
    std::printf("Tamsk's e-mail:   tamsk@brennock.example\n\n");
}

void printUsage() {
    std::printf("Usage:\n");
    std::printf("tolvane.exe <mus_file>\n\n");
    std::printf("<mus_file>: name of the input filename in mus format.\n");
    std::printf("            you can find midi2mus converters somewhere on the net!\n");
}

char* outputNameFor(const char* path) {
    if (path == nullptr || path[0] == '\0') return nullptr;
    const size_t length = std::strlen(path);
    char* name = static_cast<char*>(std::malloc(length + 5));
    if (name == nullptr) return nullptr;
    const size_t stem = stemLength(path, length);
    std::memcpy(name, path, stem);
    std::memcpy(name + stem, ".imf", 5);
    return name;
}

int convertFile(const char* path) {
    std::printf("Reading input file %s...\n", path);
    if (loadScore(path) == 0) {
        std::printf("Error reading input file.\n");
        return 0;
    }
    // The score stays loaded when the bank fails: the run ends right after.
    if (loadInstrumentBank(BankName) == 0) {
        std::printf("Error reading instrument file.\n");
        return 0;
    }
    convertScore();
    const int result = writeOutput(path);
    releaseInputs();
    return result;
}

// Exit status 1 for a written chunk and 0 otherwise, usage included: intended.
int runConverter(int argc, char** argv) {
    signalcleanup::ignoreFileSizeSignal();
    // Options only as the one argument; a score of either name is given as ./--help.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("tolvane %s\n", BRENNOCK_VERSION);
        reportStandardOutputFailure();
        return 0;
    }
    printBanner();
    int result = 0;
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
        printUsage();
    } else {
        result = convertFile(argv[1]);
        // convertFile keeps the score after a failed bank load, as intended; the run
        // gives it back before it ends, so that it ends holding nothing.
        releaseInputs();
    }
    reportStandardOutputFailure();
    return result;
}

}  // namespace tolvane

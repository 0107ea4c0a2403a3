// SPDX-License-Identifier: MIT
// MUS score file, as read here (all 16-bit fields little-endian and unsigned):
//
//   offset 0   4 bytes   signature "MUS" 0x1A, compared byte for byte
//   offset 4   16 bits   scoreLength        bytes in the score body
//   offset 6   16 bits   scoreStart         file offset of the body
//   offset 8   16 bits   primaryChannels    printed only
//   offset 10  16 bits   secondaryChannels  printed only
//   offset 12  16 bits   instrumentCount    printed only
//   offset 14  16 bits   reserved
//
// The list of instrumentCount 16-bit instrument numbers that follows the header is
// not read: the body is taken from scoreStart, whatever lies before it (a start
// below 16 overlaps the header), and anything after its last byte is ignored. The
// event encoding of the body belongs to the conversion loop; here it is opaque.
#include "mus_score.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "input_file.h"

namespace tolvane {

MusScore musScore = {};

namespace {

constexpr size_t HeaderSize = 16;
constexpr uint8_t MusSignature[4] = {0x4D, 0x55, 0x53, 0x1A};

uint16_t headerField(const uint8_t* header, size_t offset) {
    return static_cast<uint16_t>(header[offset] | (header[offset + 1] << 8));
}

// Every failure after the file opened: its line, an empty score, the file closed.
// The close result is not examined here: the load has failed either way.
int failLoad(std::FILE* file, const char* message) {
    std::puts(message);
    releaseScore();
    std::fclose(file);
    return 0;
}

void printSummary() {
    std::printf(" File info:\n ----------\n");
    std::printf("Instrument count   %u\n", static_cast<unsigned>(musScore.instrumentCount));
    std::printf("Primary   channels %u\n", static_cast<unsigned>(musScore.primaryChannels));
    std::printf("Secondary channels %u\n", static_cast<unsigned>(musScore.secondaryChannels));
    std::printf("Score start %u (size %u)\n", static_cast<unsigned>(musScore.scoreStart),
                static_cast<unsigned>(musScore.scoreLength));
}

}  // namespace

int loadScore(const char* path) {
    releaseScore();
    std::FILE* file = openInputFile(path);
    if (file == nullptr) {
        std::puts("Can't open file\n");
        return 0;
    }
    uint8_t header[HeaderSize];
    if (std::fread(header, 1, HeaderSize, file) != HeaderSize) return failLoad(file, "Unexpected end of file\n");
    if (std::memcmp(header, MusSignature, sizeof MusSignature) != 0) return failLoad(file, "Not a MUS file\n");

    const uint16_t scoreLength = headerField(header, 4);
    const uint16_t scoreStart = headerField(header, 6);
    // One byte more than the body, so that an empty body is an ordinary allocation
    // and a null result always means the memory ran out.
    musScore.body = static_cast<uint8_t*>(std::malloc(size_t{scoreLength} + 1));
    if (musScore.body == nullptr) return failLoad(file, "Not enough memory\n");
    // A start beyond the end of the file is not an error of the seek; it shows as the
    // short read below.
    if (std::fseek(file, long{scoreStart}, SEEK_SET) != 0) return failLoad(file, "Unexpected end of file\n");
    if (std::fread(musScore.body, 1, scoreLength, file) != scoreLength)
        return failLoad(file, "Unexpected end of file\n");
    if (std::fclose(file) != 0) {
        std::puts("Unexpected end of file\n");
        releaseScore();
        return 0;
    }

    musScore.scoreLength = scoreLength;
    musScore.scoreStart = scoreStart;
    musScore.primaryChannels = headerField(header, 8);
    musScore.secondaryChannels = headerField(header, 10);
    musScore.instrumentCount = headerField(header, 12);
    printSummary();
    return 1;
}

void releaseScore() {
    std::free(musScore.body);
    musScore = {};
}

}  // namespace tolvane

// SPDX-License-Identifier: MIT
// mid2mus: turns a standard MIDI file into a MUS score that tolvane plays at the
// MIDI's own tempo.
//
// Usage: mid2mus input.mid output.mus
//        mid2mus --help | --version
//
// The report goes to standard output, errors and the warning of a cut score to
// standard error. Exit status 0 on success, 1 when the conversion fails, 2 for a
// usage error: the common convention, unlike kestrum and tolvane.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "midi_file.h"
#include "mus_writer.h"
#include "signal_cleanup.h"
#include "translation.h"

namespace mid2mus {

namespace {

constexpr int Success = 0;
constexpr int Failure = 1;
constexpr int UsageError = 2;

constexpr const char* Usage = "Usage: mid2mus input.mid output.mus\n";

bool readWholeFile(const char* path, Bytes& bytes) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    unsigned char block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + got);
    bool failed = std::ferror(file) != 0;
    return std::fclose(file) == 0 && !failed;
}

enum class WriteResult { Written, IsTheInput, Failed };

bool isSameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Opened without truncation first, so that the input, named twice or reached through
// a link, is found before it is emptied; otherwise emptied as fopen's "wb" does.
// Only a regular file may be removed again after a failure: the output may be
// named /dev/null or a FIFO.
std::FILE* openOutput(const char* path, const char* input, bool& isInput, bool& isRegular) {
    isInput = std::strcmp(path, input) == 0;
    if (isInput) return nullptr;
    int fd = open(path, O_WRONLY | O_CREAT, 0666);
    if (fd < 0) return nullptr;
    struct stat output;
    struct stat source;
    if (fstat(fd, &output) != 0) {
        close(fd);
        return nullptr;
    }
    isInput = stat(input, &source) == 0 && isSameFile(output, source);
    isRegular = S_ISREG(output.st_mode);
    std::FILE* file = !isInput && (!isRegular || ftruncate(fd, 0) == 0) ? fdopen(fd, "wb") : nullptr;
    if (file == nullptr) close(fd);
    return file;
}

WriteResult writeWholeFile(const char* path, const Bytes& bytes, const char* input) {
    bool isInput = false;
    bool isRegular = false;
    signalcleanup::holdStopSignals();
    std::FILE* file = openOutput(path, input, isInput, isRegular);
    if (file == nullptr) {
        signalcleanup::releaseOutput();
        return isInput ? WriteResult::IsTheInput : WriteResult::Failed;
    }
    if (isRegular) signalcleanup::guardOutput(path);
    else signalcleanup::releaseOutput();  // nothing to remove; a stop signal must still end a write that blocks
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    bool closed = std::fclose(file) == 0;
    if (!(written && closed) && isRegular) std::remove(path);
    signalcleanup::releaseOutput();
    return written && closed ? WriteResult::Written : WriteResult::Failed;
}

// Report lines that could not be written are reported where they can still be seen.
void reportStandardOutputFailure() {
    errno = 0;
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return;
    // An earlier failed write whose bytes stdio dropped leaves no reason behind.
    int reason = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "mid2mus: error writing standard output: %s\n", std::strerror(reason));
}

// Minutes and seconds, rounded down, as tolvane prints a tune's length.
std::string tickLength(uint32_t ticks) {
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u", static_cast<unsigned>(ticks / (60 * TicksPerSecond)),
                  static_cast<unsigned>(ticks / TicksPerSecond % 60));
    return text;
}

std::string exactLength(uint64_t microseconds) {
    char text[40];
    std::snprintf(text, sizeof text, "%02llu:%02llu.%03llu", static_cast<unsigned long long>(microseconds / 60000000),
                  static_cast<unsigned long long>(microseconds / 1000000 % 60),
                  static_cast<unsigned long long>(microseconds / 1000 % 1000));
    return text;
}

// "1 track", "2 tracks": the count with its noun.
std::string counted(uint64_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

void printDropped(const DroppedEvents& dropped) {
    std::printf("Dropped %s", counted(droppedTotal(dropped), "event").c_str());
    const char* separator = ": ";
    for (unsigned controller = 0; controller < dropped.controllers.size(); ++controller) {
        if (dropped.controllers[controller] == 0) continue;
        std::printf("%scontroller %u: %u", separator, controller,
                    static_cast<unsigned>(dropped.controllers[controller]));
        separator = ", ";
    }
    if (dropped.keyPressure > 0) {
        std::printf("%skey pressure: %u", separator, static_cast<unsigned>(dropped.keyPressure));
        separator = ", ";
    }
    if (dropped.channelPressure > 0)
        std::printf("%schannel pressure: %u", separator, static_cast<unsigned>(dropped.channelPressure));
    std::printf("\n");
}

void printReport(const char* input, const char* output, const MidiSong& song, const Translation& translation,
                 const MusFile& score) {
    std::printf("mid2mus: %s -> %s\n", input, output);
    std::printf("MIDI: format %u, %s, division %u, %s, length %s\n", static_cast<unsigned>(song.format),
                counted(song.trackCount, "track").c_str(), static_cast<unsigned>(song.division),
                counted(song.tempoChanges, "tempo event").c_str(), exactLength(song.lengthMicroseconds).c_str());
    std::printf("MUS: %s, %s, body %s, length %s (%s)\n", counted(score.eventsWritten, "event").c_str(),
                counted(score.instrumentCount, "instrument").c_str(), counted(score.bodyLength, "byte").c_str(),
                tickLength(score.lengthTicks).c_str(), counted(score.lengthTicks, "tick").c_str());
    printDropped(translation.dropped);
    std::printf("Skipped %u SysEx and %s\n", static_cast<unsigned>(song.sysExSkipped),
                counted(song.metaSkipped, "meta event").c_str());
}

void warnOfCut(const MusFile& score, const MidiSong& song) {
    std::fprintf(stderr,
                 "mid2mus: warning: the score body would exceed %u bytes; it ends at %s of %s, "
                 "%u sounding notes released\n",
                 static_cast<unsigned>(MaxBodyLength), tickLength(score.lengthTicks).c_str(),
                 tickLength(song.endTick).c_str(), static_cast<unsigned>(score.notesReleasedAtCut));
}

int convert(const char* input, const char* output) {
    Bytes file;
    if (!readWholeFile(input, file)) {
        std::fprintf(stderr, "mid2mus: cannot read %s\n", input);
        return Failure;
    }
    MidiSong song;
    try {
        song = readMidi(file);
    } catch (const MidiError& error) {
        std::fprintf(stderr, "mid2mus: %s: %s\n", input, error.what());
        return Failure;
    }
    Translation translation = translateMessages(song.messages);
    MusFile score = writeMusScore(translation.events, song.endTick);
    WriteResult written = writeWholeFile(output, score.bytes, input);
    if (written == WriteResult::IsTheInput) {
        std::fprintf(stderr, "mid2mus: cannot write %s: it is the input file\n", output);
        return Failure;
    }
    if (written == WriteResult::Failed) {
        std::fprintf(stderr, "mid2mus: cannot write %s\n", output);
        return Failure;
    }
    printReport(input, output, song, translation, score);
    if (score.cut) warnOfCut(score, song);
    return Success;
}

}  // namespace

}  // namespace mid2mus

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("%s", mid2mus::Usage);
        return mid2mus::Success;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("mid2mus %s\n", BRENNOCK_VERSION);
        return mid2mus::Success;
    }
    if (argc != 3) {
        std::fprintf(stderr, "%s", mid2mus::Usage);
        return mid2mus::UsageError;
    }
    signalcleanup::ignoreFileSizeSignal();
    int status = mid2mus::Failure;
    try {
        status = mid2mus::convert(argv[1], argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "mid2mus: %s\n", error.what());
    }
    mid2mus::reportStandardOutputFailure();
    return status;
}

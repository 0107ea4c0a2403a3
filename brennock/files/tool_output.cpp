// SPDX-License-Identifier: MIT
// The lines brennock reads, each where the tool prints it on standard output:
//
//   mid2mus  "MIDI: format 1, 2 tracks, division 96, 1 tempo event, length 01:32.903"
//            the last "length mm:ss.ttt" of the line: the whole MIDI file's length
//   tolvane  "Output tune length: 00:08 " or "Output tune length: 08:13 [truncated]"
//            mm:ss of score time in the chunk; "[truncated]" on that line when the
//            tune was cut at ChunkStreamLimit
//   tolvane  its last three lines, shown as they are when it wrote no chunk (they hold
//            its error, "Error reading input file." and the like)
//
// A line that is not there, or not in that form, leaves its value unknown; brennock
// then measures the score itself or leaves the fact out of its report.
#include "tool_output.h"

#include <cstdio>

namespace brennock {

namespace {

constexpr const char* MidiLinePrefix = "MIDI: ";
constexpr const char* TuneLengthPrefix = "Output tune length: ";
constexpr const char* TruncatedMark = "[truncated]";
constexpr size_t FailureLines = 3;

// The first line of text that starts with prefix, without its newline; empty if none.
std::string lineStartingWith(const std::string& text, const std::string& prefix) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (text.compare(start, prefix.size(), prefix) == 0) return text.substr(start, end - start);
        start = end + 1;
    }
    return "";
}

std::string lastLines(const std::string& text, size_t count) {
    size_t end = text.size();
    while (end > 0 && text[end - 1] == '\n') --end;
    size_t start = end;
    for (size_t lines = 0; lines < count && start > 0; ++lines) {
        start = text.rfind('\n', start - 1);
        if (start == std::string::npos) {
            start = 0;
            break;
        }
    }
    return text.substr(start == 0 ? 0 : start + 1, end - (start == 0 ? 0 : start + 1));
}

}  // namespace

bool midiLength(const std::string& mid2musOutput, uint64_t& milliseconds) {
    const std::string line = lineStartingWith(mid2musOutput, MidiLinePrefix);
    const size_t at = line.rfind("length ");
    unsigned minutes = 0, secondsPart = 0, thousandths = 0;
    if (at == std::string::npos ||
        std::sscanf(line.c_str() + at, "length %u:%u.%u", &minutes, &secondsPart, &thousandths) != 3)
        return false;
    milliseconds = (uint64_t{minutes} * 60 + secondsPart) * 1000 + thousandths;
    return true;
}

TolvaneReport readTolvaneReport(const std::string& tolvaneOutput) {
    const std::string line = lineStartingWith(tolvaneOutput, TuneLengthPrefix);
    const std::string prefix = TuneLengthPrefix;
    TolvaneReport report{};
    if (line.empty()) return report;
    report.scoreLength = line.substr(prefix.size(), 5);
    report.truncated = line.find(TruncatedMark, prefix.size()) != std::string::npos;
    return report;
}

std::string tolvaneFailure(const std::string& tolvaneOutput) { return lastLines(tolvaneOutput, FailureLines); }

}  // namespace brennock

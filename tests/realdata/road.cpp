// SPDX-License-Identifier: MIT
#include "road.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "program_runner.h"

namespace realdata {

namespace {

// The rest of the first line that starts with prefix.
std::string lineAfter(const std::string& output, const std::string& prefix) {
    size_t start = 0;
    // The first line has no newline before it, so it is tested apart. Later lines are sought with
    // the newline in front, which keeps the prefix from matching in the middle of a line.
    if (output.compare(0, prefix.size(), prefix) != 0) {
        size_t newline = output.find("\n" + prefix);
        if (newline == std::string::npos) throw std::runtime_error("no line \"" + prefix + "\" in:\n" + output);
        start = newline + 1;
    }
    start += prefix.size();
    // On a last line without a newline the count becomes huge, and substr stops at the end of the
    // text.
    return output.substr(start, output.find('\n', start) - start);
}

uint32_t numberAt(const std::string& text, size_t at) {
    if (at >= text.size()) throw std::runtime_error("no number in \"" + text + "\"");
    // stoul stops at the first character that is no digit, so text after the number does no harm.
    return static_cast<uint32_t>(std::stoul(text.substr(at)));
}

// "controller 6: 48, controller 100: 48" by kind.
std::map<std::string, uint32_t> droppedKinds(const std::string& list) {
    std::map<std::string, uint32_t> kinds;
    for (size_t start = 0; start < list.size();) {
        // The last item has no separator after it: the end is then the list's size, and the next
        // start, 2 past that, ends the loop.
        size_t end = std::min(list.find(", ", start), list.size());
        std::string item = list.substr(start, end - start);
        size_t colon = item.rfind(": ");
        // In "controller 6: 48" the colon is at 12, so the kind is "controller 6" and the number
        // starts at 14. A kind listed twice is summed.
        kinds[item.substr(0, colon)] += numberAt(item, colon + 2);
        start = end + 2;
    }
    return kinds;
}

}  // namespace

RoadRun runRoad(const std::string& base, const Bytes& midi, const Bytes& bank) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("genmidi.op2"), bank);
    testsupport::writeFile(dir.file(base + ".mid"), midi);
    // Zeroed, so when mid2mus fails and tolvane never runs, tolvaneStatus is 0, which the tests do
    // not take for its success.
    RoadRun run{};
    testsupport::ProgramRun mid2mus = testsupport::runProgram(MID2MUS_PATH, {base + ".mid", base + ".mus"}, dir.path);
    run.mid2musStatus = mid2mus.status;
    run.mid2musOutput = mid2mus.output;
    if (mid2mus.status != 0) return run;
    testsupport::ProgramRun tolvane = testsupport::runProgram(TOLVANE_PATH, {base + ".mus"}, dir.path);
    run.tolvaneStatus = tolvane.status;
    run.tolvaneOutput = tolvane.output;
    run.chunkName = base + ".imf";
    if (testsupport::fileExists(dir.file(run.chunkName))) run.chunk = testsupport::readFile(dir.file(run.chunkName));
    return run;
}

Mid2musReport parseMid2musReport(const std::string& output) {
    Mid2musReport report{};
    std::string midi = lineAfter(output, "MIDI: ");
    report.midiLength = midi.substr(midi.rfind("length ") + 7);
    unsigned minutes = 0, seconds = 0, milliseconds = 0;
    if (std::sscanf(report.midiLength.c_str(), "%u:%u.%u", &minutes, &seconds, &milliseconds) != 3)
        throw std::runtime_error("no MIDI length in \"" + midi + "\"");
    // "01:02.500" gives 62 * 1000000 + 500 * 1000 = 62500000. The fraction is read as a whole
    // number, so it must have three digits.
    report.midiMicroseconds = (uint64_t{minutes} * 60 + seconds) * 1000000 + uint64_t{milliseconds} * 1000;
    std::string mus = lineAfter(output, "MUS: ");
    report.musTicks = numberAt(mus, mus.rfind('(') + 1);
    std::string dropped = lineAfter(output, "Dropped ");
    size_t list = dropped.find(": ");
    // Without a list after the count the map stays empty.
    if (list != std::string::npos) report.dropped = droppedKinds(dropped.substr(list + 2));
    std::string skipped = lineAfter(output, "Skipped ");
    unsigned sysEx = 0, meta = 0;
    if (std::sscanf(skipped.c_str(), "%u SysEx and %u meta events", &sysEx, &meta) != 2)
        throw std::runtime_error("no skipped counts in \"" + skipped + "\"");
    report.sysExSkipped = sysEx;
    report.metaSkipped = meta;
    return report;
}

TolvaneReport parseTolvaneReport(const std::string& output) {
    TolvaneReport report{};
    std::string length = lineAfter(output, "Output tune length: ");
    // The time ends at the first space, as in "00:00 "; the truncation mark is looked for in the
    // whole line.
    report.tuneLength = length.substr(0, length.find(' '));
    report.truncated = length.find("[truncated]") != std::string::npos;
    report.chunkLength = numberAt(lineAfter(output, "Music chunk length is "), 0);
    return report;
}

ImfChunk splitChunk(const Bytes& chunk, uint32_t streamLength) {
    // Summed in 64 bits, as a length near the 32-bit limit would wrap to a small number and pass.
    if (chunk.size() < 2 + uint64_t{streamLength}) throw std::runtime_error("chunk shorter than its stream");
    ImfChunk out{};
    out.lengthWord = static_cast<uint16_t>(chunk[0] | (chunk[1] << 8));
    // Only whole records are taken: a stream of 6 bytes gives one record, and the tag still starts
    // at byte 8.
    for (size_t at = 2; at + 4 <= 2 + size_t{streamLength}; at += 4)
        out.records.push_back({chunk[at], chunk[at + 1], static_cast<uint16_t>(chunk[at + 2] | (chunk[at + 3] << 8))});
    out.tag.assign(chunk.begin() + 2 + streamLength, chunk.end());
    return out;
}

}  // namespace realdata

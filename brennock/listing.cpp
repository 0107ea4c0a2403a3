// SPDX-License-Identifier: MIT
#include "listing.h"

#include <array>
#include <cstdio>

#include "arguments.h"
#include "audio_pair.h"
#include "chunk_kinds.h"
#include "text_format.h"

namespace brennock {

const char* const ListHelp =
    "Usage: brennock list EXT [--dir D] [--json]\n"
    "Lists the chunks of the audio pair audiohed.EXT / audiot.EXT: number, offset,\n"
    "size and the kind guessed from the bytes and the place of each (PC speaker\n"
    "sound, AdLib sound, digitized-sound slot, music, empty, unknown), the sections\n"
    "that the game's marker !ID! closes, and a summary line per kind.\n"
    "\n"
    "  --dir D   the pair in directory D (default: the current directory)\n"
    "  --json    the same as one JSON document\n"
    "  --help    this text\n";

namespace {

struct KindTotal {
    uint64_t chunks = 0;
    uint64_t bytes = 0;
    uint64_t delayUnits = 0;
};

std::array<KindTotal, ChunkKindCount> totalsOf(const AudioPair& pair, const std::vector<ChunkGuess>& guesses) {
    std::array<KindTotal, ChunkKindCount> totals{};
    for (size_t i = 0; i < guesses.size(); ++i) {
        KindTotal& total = totals[static_cast<size_t>(guesses[i].kind)];
        ++total.chunks;
        total.bytes += pair.chunks[i].bytes.size();
        total.delayUnits += guesses[i].music.delayUnits;
    }
    return totals;
}

int sectionCount(const std::vector<ChunkGuess>& guesses) {
    int count = 0;
    for (const ChunkGuess& guess : guesses) count += guess.closesSection ? 1 : 0;
    return count;
}

std::string soundDetails(const ChunkGuess& guess) {
    std::string text = countOf(guess.sound.length, "sample", "samples") + ", " +
                       seconds(guess.sound.length, SoundRate) + " s at 140 Hz, priority " +
                       std::to_string(guess.sound.priority);
    if (guess.kind == ChunkKind::AdLib) text += ", octave " + std::to_string(guess.sound.octave);
    return text;
}

std::string musicDetails(const MusicChunk& music) {
    std::string text = "length word " + std::to_string(music.lengthWord) + ", " +
                       countOf(music.writes, "register write", "register writes") + ", " +
                       minutesAndSeconds(music.delayUnits, MusicRate) + " at 700 Hz";
    if (!music.tag.empty()) text += ", tag " + quotedBytes(music.tag);
    return text;
}

std::string details(const PairChunk& chunk, const ChunkGuess& guess) {
    if (!chunk.readable) return chunk.size < 0 ? "ends before it starts" : "lies outside the data file";
    switch (guess.kind) {
        case ChunkKind::PcSpeaker:
        case ChunkKind::AdLib: return soundDetails(guess);
        case ChunkKind::Music: return musicDetails(guess.music);
        default: return "";
    }
}

std::string chunkLine(size_t number, const PairChunk& chunk, const ChunkGuess& guess) {
    char text[96];
    std::snprintf(text, sizeof text, "%5zu %10lld %8lld  ", number, static_cast<long long>(chunk.offset),
                  static_cast<long long>(chunk.size));
    std::string line = text + kindName(guess.kind);
    std::string more = details(chunk, guess);
    if (!more.empty()) line += ": " + more;
    return line + "\n";
}

std::string sectionLine(const ChunkGuess& guess, size_t first, size_t last) {
    return "      !ID! closes section " + std::to_string(guess.section + 1) + " (" + sectionName(guess.section) +
           "): chunks " + std::to_string(first) + " to " + std::to_string(last) + "\n";
}

std::string summaryLine(ChunkKind kind, const KindTotal& total) {
    char text[160];
    std::snprintf(text, sizeof text, "%-22s %6llu %-6s %10llu %s", (kindName(kind) + ":").c_str(),
                  static_cast<unsigned long long>(total.chunks), total.chunks == 1 ? "chunk" : "chunks",
                  static_cast<unsigned long long>(total.bytes), total.bytes == 1 ? "byte" : "bytes");
    std::string line = text;
    if (kind == ChunkKind::Music && total.chunks > 0)
        line += ", " + minutesAndSeconds(total.delayUnits, MusicRate) + " at 700 Hz";
    return line + "\n";
}

std::string jsonChunk(size_t number, const PairChunk& chunk, const ChunkGuess& guess) {
    std::string text = "{\"number\": " + std::to_string(number) + ", \"offset\": " + std::to_string(chunk.offset) +
                       ", \"size\": " + std::to_string(chunk.size) +
                       ", \"readable\": " + (chunk.readable ? "true" : "false") + ", \"kind\": \"" +
                       kindKey(guess.kind) + "\"";
    if (guess.section >= 0)
        text += ", \"section\": " + std::to_string(guess.section + 1) +
                ", \"closes_section\": " + (guess.closesSection ? "true" : "false");
    if (guess.kind == ChunkKind::PcSpeaker || guess.kind == ChunkKind::AdLib) {
        text += ", \"samples\": " + std::to_string(guess.sound.length) +
                ", \"priority\": " + std::to_string(guess.sound.priority) +
                ", \"seconds\": " + jsonSeconds(guess.sound.length, SoundRate);
        if (guess.kind == ChunkKind::AdLib) text += ", \"octave\": " + std::to_string(guess.sound.octave);
    }
    if (guess.kind == ChunkKind::Music)
        text += ", \"length_word\": " + std::to_string(guess.music.lengthWord) +
                ", \"register_writes\": " + std::to_string(guess.music.writes) +
                ", \"seconds\": " + jsonSeconds(guess.music.delayUnits, MusicRate) +
                ", \"tag\": " + (guess.music.tag.empty() ? std::string("null") : jsonString(guess.music.tag));
    return text + "}";
}

std::string listText(const AudioPair& pair, const std::vector<ChunkGuess>& guesses) {
    const int sections = sectionCount(guesses);
    std::string text = shownName(pair.headerPath) + " and " + shownName(pair.dataPath) + ": " +
                       countOf(pair.chunks.size(), "chunk", "chunks");
    text += sections > 0 ? ", " + countOf(static_cast<uint64_t>(sections), "section", "sections") + " closed by !ID!\n"
                         : ", no !ID! marker: kinds guessed from the bytes alone\n";
    text += "chunk     offset     size  kind\n";
    size_t sectionStart = 0;
    for (size_t i = 0; i < guesses.size(); ++i) {
        text += chunkLine(i, pair.chunks[i], guesses[i]);
        if (!guesses[i].closesSection) continue;
        text += sectionLine(guesses[i], sectionStart, i);
        sectionStart = i + 1;
    }
    text += "\n";
    std::array<KindTotal, ChunkKindCount> totals = totalsOf(pair, guesses);
    for (int kind = 0; kind < ChunkKindCount; ++kind)
        text += summaryLine(static_cast<ChunkKind>(kind), totals[static_cast<size_t>(kind)]);
    return text;
}

std::string listJson(const AudioPair& pair, const std::vector<ChunkGuess>& guesses) {
    std::string text = "{\n  \"header\": " + jsonString(pair.headerPath) +
                       ",\n  \"data\": " + jsonString(pair.dataPath) +
                       ",\n  \"chunk_count\": " + std::to_string(pair.chunks.size()) + ",\n  \"sections\": [";
    size_t sectionStart = 0;
    const char* separator = "\n    ";
    for (size_t i = 0; i < guesses.size(); ++i) {
        if (!guesses[i].closesSection) continue;
        text += separator + std::string("{\"number\": ") + std::to_string(guesses[i].section + 1) +
                ", \"name\": " + jsonString(sectionName(guesses[i].section)) +
                ", \"first_chunk\": " + std::to_string(sectionStart) + ", \"last_chunk\": " + std::to_string(i) + "}";
        separator = ",\n    ";
        sectionStart = i + 1;
    }
    text += std::string(sectionStart > 0 ? "\n  " : "") + "],\n  \"chunks\": [";
    for (size_t i = 0; i < guesses.size(); ++i)
        text += (i == 0 ? "\n    " : ",\n    ") + jsonChunk(i, pair.chunks[i], guesses[i]);
    text += "\n  ],\n  \"summary\": {";
    std::array<KindTotal, ChunkKindCount> totals = totalsOf(pair, guesses);
    for (int kind = 0; kind < ChunkKindCount; ++kind) {
        const KindTotal& total = totals[static_cast<size_t>(kind)];
        text += std::string(kind == 0 ? "\n    " : ",\n    ") + "\"" + kindKey(static_cast<ChunkKind>(kind)) +
                "\": {\"chunks\": " + std::to_string(total.chunks) + ", \"bytes\": " + std::to_string(total.bytes);
        if (static_cast<ChunkKind>(kind) == ChunkKind::Music)
            text += ", \"seconds\": " + jsonSeconds(total.delayUnits, MusicRate);
        text += "}";
    }
    return text + "\n  }\n}\n";
}

}  // namespace

int listCommand(const std::vector<std::string>& args) {
    ParsedArgs parsed = parseArgs(args, {"--dir"}, {"--json"}, "list");
    if (parsed.help) return printHelp(ListHelp);
    requirePositionals(parsed, 1, 1, "list", "EXT");
    const std::string ext = checkedExtension(parsed.positional[0], "list");
    AudioPair pair = readAudioPair(optionValue(parsed, "--dir", "."), ext);
    std::vector<ChunkGuess> guesses = guessChunkKinds(pair.chunks);
    std::string text = parsed.flags.count("--json") ? listJson(pair, guesses) : listText(pair, guesses);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return ExitSuccess;
}

}  // namespace brennock

// SPDX-License-Identifier: MIT
// The game's PC speaker and AdLib sounds as a line-based text that a modder edits:
// a sound read from and written to its chunk bytes, and to and from its text. The
// text's format is described at the head of sound_text.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"
#include "chunk_values.h"

namespace brennock {

enum class SoundKind { PcSpeaker, AdLib };

constexpr size_t InstrumentSize = 16;

// The file a sound text takes its instrument from, with its "instrument" line: the
// reader of the text sees no file, so the caller reads it (readSoundTextFile does).
struct InstrumentSource {
    std::string file;   // as the text gives it; empty when the text gives the bytes
    std::string entry;  // the name of a bank's instrument; empty for an SBI file
    size_t line = 0;    // of the "instrument" line, for the messages
};

struct GameSound {
    SoundKind kind;
    uint16_t priority;
    uint8_t instrument[InstrumentSize];  // AdLib only
    uint8_t octave;                      // AdLib only
    Bytes samples;                       // one every 1/140 s
    Bytes tail;                          // the bytes after the samples, kept as they are
    InstrumentSource instrumentFrom;     // AdLib only, from a text
};

// The sound in a chunk's bytes (the section marker taken off); false when they do
// not hold a sound of the kind.
bool soundOfChunk(const Bytes& content, SoundKind kind, GameSound& sound);
// The sound of a chunk whose value is a PC speaker or AdLib sound; false for another kind.
bool soundOfValue(const ChunkValue& chunk, GameSound& sound);
Bytes chunkOfSound(const GameSound& sound);

// The text of a sound, the comment lines of about first (what it is, where from).
std::string soundText(const GameSound& sound, const std::vector<std::string>& about);

// The most bytes the chunk of a sound text may take: a pair's offsets are signed
// 32-bit, so its files, and any chunk in them, stay under 2 GiB; a sound holds at most
// this less its header of samples. (The game itself reads no chunk of 64 KiB or more,
// as brennock check says, and import writes one only with --force; a pair of another
// program's making may hold one, and its text reads back.)
constexpr uint64_t LargestSoundChunk = (uint64_t{1} << 31) - 1;
// The longest line of a sound text, its comment left out: every line but the tail is
// a keyword and a few short values, and the tail's bytes take up to four characters
// each (\xNN), so this holds a tail of 256 KiB where the game's are a few bytes.
constexpr size_t LongestSoundTextLine = size_t{1} << 20;

// Whether bytes start with the format's first line (after a UTF-8 byte order mark,
// which an editor may put first).
bool isSoundText(const Bytes& bytes);

// Reads a sound text as it comes, a piece at a time, holding the line being read and
// the sound's bytes, never the text: memory stays near the size of the chunk.
class SoundTextReader {
public:
    // name: as the messages call the text. largestChunk: LargestSoundChunk, or less
    // where a test wants to reach it.
    explicit SoundTextReader(std::string name, uint64_t largestChunk = LargestSoundChunk);
    // The next bytes of the text; throws Failure "NAME:LINE: what is wrong" at the
    // first line that does not fit the format.
    void read(const uint8_t* bytes, size_t size);
    // The sound, once the whole text is read; throws Failure as read does.
    GameSound finish();

private:
    // What the next line holds, in the format's order.
    enum class Stage { FirstLine, Kind, Priority, Instrument, Unused, Octave, SamplesLine, Samples, Tail, Done };

    void endLine();
    void meaningfulLine(const std::vector<std::string>& words, const std::string& rest);
    const std::vector<std::string>& take(const std::vector<std::string>& words, const char* keyword, size_t values);
    uint64_t number(const std::string& word, uint64_t limit, const std::string& what) const;
    void sample(const std::vector<std::string>& words);
    void instrumentLine(const std::string& rest);
    [[noreturn]] void fail(const std::string& what) const;

    std::string name_;
    uint64_t largestChunk_;
    GameSound sound_{};
    Stage stage_ = Stage::FirstLine;
    size_t instrumentByte_ = 0;
    size_t octaveLine_ = 0;  // where the octave was given, for a note outside it
    size_t lineNumber_ = 1;  // of the line being read, from 1 as an editor counts them
    size_t lastMeaningful_ = 0;
    std::string line_;      // the line so far, without its comment
    bool started_ = false;  // a byte of the text was read (a byte order mark skipped)
    size_t markBytes_ = 0;  // bytes of a byte order mark matched so far
    bool comment_ = false;
    bool quoted_ = false;
    bool escaped_ = false;
};

// The sound a whole text holds, read by a SoundTextReader.
GameSound parseSoundText(const Bytes& text, const std::string& name);

// What in the sound the game would refuse or brennock would not read back as its
// kind; empty when nothing. Import writes such a sound only with --force.
std::vector<std::string> soundRefusals(const GameSound& sound);

std::string soundKindName(SoundKind kind);  // "PC speaker sound", "AdLib sound"

}  // namespace brennock

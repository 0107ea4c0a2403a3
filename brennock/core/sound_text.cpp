// SPDX-License-Identifier: MIT
// FILE FORMAT: a sound of the game as text (written by brennock export, read by
// brennock import). Lines end in LF (a CR before it is dropped); "#" at the start
// of a line or after a space or tab starts a comment that runs to the end of the
// line (outside a quoted tail; within a word it is a sharp: "C#5"); blank lines and
// comments are ignored. Every other line is a keyword and its values, separated by
// spaces or tabs, in this order (keywords in any case):
//
//   brennock sound 1     the first line, exactly: it marks the file as a sound
//   kind pc_speaker      or "kind adlib"
//   priority 50          0 to 65535: a sound of higher priority cuts off a lower one
//   AdLib sounds only: the instrument, 16 bytes in the game's order, one line each,
//   a byte being 0x00 to 0xFF or 0 to 255; the register each goes to, on voice 0:
//     mChar B            modulator 0x20: tremolo, vibrato, sustain, key scale rate,
//     cChar B            carrier 0x23    frequency multiple
//     mScale B           modulator 0x40: key scale level and output level
//     cScale B           carrier 0x43
//     mAttack B          modulator 0x60: attack and decay rates
//     cAttack B          carrier 0x63
//     mSus B             modulator 0x80: sustain level and release rate
//     cSus B             carrier 0x83
//     mWave B            modulator 0xE0: waveform
//     cWave B            carrier 0xE3
//     nConn B            feedback and connection: the game writes 0 to 0xC0 whatever
//                        it holds, but keeps the byte
//     unused B B B B B   five bytes the game never reads, kept as they are
//     octave N           the block of every sample, 0 to 7
//   samples              then one line per sample, one every 1/140 s:
//     VALUE              a byte, or "rest" (0: silence, the AdLib key off); for a PC
//                        speaker sound also a frequency "440Hz" (the nearest byte),
//                        for an AdLib sound a note "A4", "C#5", "Eb3" (the nearest
//                        F-number byte at the octave)
//   end                  the end of the samples: their number is the sound's length
//   tail "..."           optional: the bytes after the samples (a terminating byte,
//                        a name), quoted: printable ASCII as it is, \" \\ \0 and \xNN
//                        for the rest; none without the line
//
// brennock writes each sample as a byte with a comment: its time from the start and,
// for a PC speaker sound, the tone's frequency 1193182 / (60 x byte) Hz; for an AdLib
// sound the nearest note, how far off in cents, and the frequency
// byte x 49716 / 2^(20 - octave) Hz (the chip's F-number formula, with the high bits
// of the F-number 0, as the game writes them).
//
// The chunk bytes (chunk_kinds.cpp describes them): length (the samples), priority,
// for AdLib the 16 instrument bytes and the octave, the samples, the tail.
#include "sound_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "chunk_kinds.h"
#include "failures.h"
#include "text_format.h"

namespace brennock {

namespace {

const char* const FirstLine = "brennock sound 1";
constexpr double PitTimerHz = 1193182.0;  // the PC's timer clock; the game divides it by 60 x byte
constexpr double OplSampleHz = 49716.0;   // the OPL2's clock over 288, the unit of its F-numbers
constexpr size_t ModulatorSustainAt = 6, CarrierSustainAt = 7;  // mSus and cSus

// The instrument's first eleven bytes by name, in the order the chunk holds them.
const char* const InstrumentNames[11] = {"mChar", "cChar", "mScale", "cScale", "mAttack", "cAttack",
                                         "mSus",  "cSus",  "mWave",  "cWave",  "nConn"};
const char* const NoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

double pcFrequency(uint8_t byte) { return PitTimerHz / (60.0 * byte); }
double adLibFrequency(uint8_t byte, uint8_t octave) { return byte * OplSampleHz / std::ldexp(1.0, 20 - octave); }

std::string hexByte(uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(byte));
    return text;
}

std::string pitchOf(uint8_t byte, uint8_t octave) {
    const double hz = adLibFrequency(byte, octave);
    const double midi = 69.0 + 12.0 * std::log2(hz / 440.0);
    const long note = std::lround(midi);
    char text[64];
    if (note < 0 || octave > HighestOctave) {
        std::snprintf(text, sizeof text, "%.2f Hz", hz);
    } else {
        std::snprintf(text, sizeof text, "%s%ld %+ld cents, %.2f Hz", NoteNames[note % 12], note / 12 - 1,
                      std::lround((midi - static_cast<double>(note)) * 100.0), hz);
    }
    return text;
}

std::string sampleLine(const GameSound& sound, size_t tick) {
    const uint8_t byte = sound.samples[tick];
    std::string line = hexByte(byte) + "    # " + jsonSeconds(tick, SoundRate) + " s  ";
    if (byte == 0) return line + "rest\n";
    if (sound.kind == SoundKind::PcSpeaker) {
        char hz[32];
        std::snprintf(hz, sizeof hz, "%.0f Hz", pcFrequency(byte));
        return line + hz + "\n";
    }
    return line + pitchOf(byte, sound.octave) + "\n";
}

// ---- reading ----------------------------------------------------------------------

struct TextLine {
    size_t number;
    std::vector<std::string> words;
    std::string quoted;  // the raw text after "tail", its comment taken off
};

[[noreturn]] void lineError(const std::string& name, size_t line, const std::string& what) {
    throw Failure(name + ":" + std::to_string(line) + ": " + what);
}

// The line without its comment; a "#" inside double quotes is not one, nor is one
// within a word (the sharp of "C#5").
std::string withoutComment(const std::string& line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && quoted) {
            ++i;
        } else if (line[i] == '"') {
            quoted = !quoted;
        } else if (line[i] == '#' && !quoted && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
            return line.substr(0, i);
        }
    }
    return line;
}

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        at = text.find_first_not_of(" \t", at);
        if (at == std::string::npos) break;
        const size_t end = text.find_first_of(" \t", at);
        words.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
    return words;
}

// The lines that hold something, numbered from 1 as an editor counts them.
std::vector<TextLine> meaningfulLines(const Bytes& bytes) {
    const std::vector<std::string> text = textLines(bytes);
    std::vector<TextLine> lines;
    for (size_t number = 1; number <= text.size(); ++number) {
        const std::string content = withoutComment(text[number - 1]);
        TextLine parsed{number, wordsOf(content), ""};
        if (parsed.words.empty()) continue;
        const size_t keyword = content.find(parsed.words[0]);
        parsed.quoted = content.substr(keyword + parsed.words[0].size());
        lines.push_back(std::move(parsed));
    }
    return lines;
}

bool parseUnsigned(const std::string& text, uint64_t limit, uint64_t& value) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const size_t from = hex ? 2 : 0;
    if (text.size() == from || text.size() - from > 8) return false;
    value = 0;
    for (size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return false;
        value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    }
    return value <= limit;
}

// A note name: a letter, an optional sharp or flat, an octave from -1 to 9; its MIDI
// note number (A4 = 69).
bool parseNote(const std::string& text, int& midi) {
    static const int Steps[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (text.empty()) return false;
    const char letter = static_cast<char>(text[0] & ~0x20);
    if (letter < 'A' || letter > 'G') return false;
    int note = Steps[letter - 'A'];
    size_t at = 1;
    if (at < text.size() && (text[at] == '#' || text[at] == 'b')) note += text[at++] == '#' ? 1 : -1;
    const bool negative = at < text.size() && text[at] == '-';
    if (negative) ++at;
    if (at + 1 != text.size() || text[at] < '0' || text[at] > '9') return false;
    const int octave = negative ? -(text[at] - '0') : text[at] - '0';
    if (octave < -1) return false;
    midi = (octave + 1) * 12 + note;
    return true;
}

// The sample byte of a value; an error message, empty when it was read.
std::string readSample(const std::string& value, const GameSound& sound, uint8_t& byte) {
    uint64_t number = 0;
    if (lowerCase(value) == "rest") {
        byte = 0;
        return "";
    }
    if (parseUnsigned(value, 255, number)) {
        byte = static_cast<uint8_t>(number);
        return "";
    }
    const std::string lower = lowerCase(value);
    if (sound.kind == SoundKind::PcSpeaker && lower.size() > 2 && lower.compare(lower.size() - 2, 2, "hz") == 0) {
        if (!parseUnsigned(value.substr(0, value.size() - 2), 1000000, number) || number == 0)
            return "'" + value + "' is not a frequency (a whole number of Hz, as 440Hz)";
        const long nearest = std::lround(PitTimerHz / (60.0 * static_cast<double>(number)));
        if (nearest < 1 || nearest > 255)
            return value + " is outside what a byte gives (" + std::to_string(std::lround(pcFrequency(255))) +
                   "Hz to " + std::to_string(std::lround(pcFrequency(1))) + "Hz)";
        byte = static_cast<uint8_t>(nearest);
        return "";
    }
    int midi = 0;
    if (sound.kind == SoundKind::AdLib && parseNote(value, midi)) {
        const double hz = 440.0 * std::exp2((midi - 69) / 12.0);
        const long nearest = std::lround(hz * std::ldexp(1.0, 20 - sound.octave) / OplSampleHz);
        if (nearest < 1 || nearest > 255)
            return value + " is outside octave " + std::to_string(sound.octave) + " (from " + pitchOf(1, sound.octave) +
                   " to " + pitchOf(255, sound.octave) + ")";
        byte = static_cast<uint8_t>(nearest);
        return "";
    }
    return "'" + value + "' is not a sample: a byte (0x00 to 0xFF, 0 to 255), rest" +
           (sound.kind == SoundKind::PcSpeaker ? std::string(", or a frequency as 440Hz")
                                               : std::string(", or a note as A4, C#5, Eb3"));
}

bool parseQuoted(const std::string& text, Bytes& bytes) {
    const size_t open = text.find_first_not_of(" \t");
    if (open == std::string::npos || text[open] != '"') return false;
    size_t at = open + 1;
    for (; at < text.size() && text[at] != '"'; ++at) {
        if (text[at] != '\\') {
            bytes.push_back(static_cast<uint8_t>(text[at]));
            continue;
        }
        if (++at >= text.size()) return false;
        uint64_t value = 0;
        if (text[at] == '0') {
            bytes.push_back(0);
        } else if (text[at] == '"' || text[at] == '\\') {
            bytes.push_back(static_cast<uint8_t>(text[at]));
        } else if (text[at] == 'x' && at + 2 < text.size() &&
                   parseUnsigned("0x" + text.substr(at + 1, 2), 255, value)) {
            bytes.push_back(static_cast<uint8_t>(value));
            at += 2;
        } else {
            return false;
        }
    }
    return at < text.size() && text.find_first_not_of(" \t", at + 1) == std::string::npos;
}

// Reads the lines in order; each step takes the next line and checks its keyword.
struct SoundReader {
    const std::vector<TextLine>& lines;
    const std::string& name;
    size_t next = 0;

    const TextLine& take(const std::string& keyword, size_t values) {
        if (next >= lines.size()) {
            const size_t last = lines.empty() ? 1 : lines.back().number;
            lineError(name, last, "the text ends where '" + keyword + "' is expected");
        }
        const TextLine& line = lines[next++];
        if (lowerCase(line.words[0]) != lowerCase(keyword))
            lineError(name, line.number, "'" + keyword + "' expected, not '" + line.words[0] + "'");
        if (values != SIZE_MAX && line.words.size() != values + 1)
            lineError(name, line.number,
                      "'" + keyword + "' takes " + countOf(values, "value", "values") + ", not " +
                          std::to_string(line.words.size() - 1));
        return line;
    }

    uint64_t number(const TextLine& line, size_t word, uint64_t limit, const std::string& what) {
        uint64_t value = 0;
        if (!parseUnsigned(line.words[word], limit, value))
            lineError(name, line.number,
                      "'" + line.words[word] + "' is not " + what + " (0 to " + std::to_string(limit) + ")");
        return value;
    }
};

}  // namespace

bool soundOfChunk(const Bytes& content, SoundKind kind, GameSound& sound) {
    SoundHeader header{};
    const bool pc = kind == SoundKind::PcSpeaker;
    if (!(pc ? readPcSpeakerSound(content, header) : readAdLibSound(content, header))) return false;
    sound = GameSound{kind, header.priority, {}, header.octave, {}, {}};
    const size_t start = pc ? PcSoundHeaderSize : AdLibSoundHeaderSize;
    if (!pc) std::memcpy(sound.instrument, content.data() + AdLibInstrumentAt, InstrumentSize);
    sound.samples.assign(content.begin() + static_cast<ptrdiff_t>(start),
                         content.begin() + static_cast<ptrdiff_t>(start + header.length));
    sound.tail.assign(content.begin() + static_cast<ptrdiff_t>(start + header.length), content.end());
    return true;
}

Bytes chunkOfSound(const GameSound& sound) {
    Bytes bytes;
    const uint32_t length = static_cast<uint32_t>(sound.samples.size());
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(length >> shift));
    bytes.push_back(static_cast<uint8_t>(sound.priority & 0xFF));
    bytes.push_back(static_cast<uint8_t>(sound.priority >> 8));
    if (sound.kind == SoundKind::AdLib) {
        bytes.insert(bytes.end(), sound.instrument, sound.instrument + InstrumentSize);
        bytes.push_back(sound.octave);
    }
    bytes.insert(bytes.end(), sound.samples.begin(), sound.samples.end());
    bytes.insert(bytes.end(), sound.tail.begin(), sound.tail.end());
    return bytes;
}

std::string soundText(const GameSound& sound, const std::vector<std::string>& about) {
    std::string text = std::string(FirstLine) + "\n";
    for (const std::string& line : about) text += "# " + line + "\n";
    text += std::string("kind ") + (sound.kind == SoundKind::PcSpeaker ? "pc_speaker" : "adlib") + "\n";
    text += "priority " + std::to_string(sound.priority) + "\n";
    if (sound.kind == SoundKind::AdLib) {
        for (size_t i = 0; i < 11; ++i)
            text += std::string(InstrumentNames[i]) + " " + hexByte(sound.instrument[i]) + "\n";
        text += "unused";
        // Appended in two steps: GCC 12's -O3 takes the insert at the front of " " + string
        // for a copy onto itself (-Wrestrict), a false alarm that stops a -Werror build.
        for (size_t i = 11; i < InstrumentSize; ++i) {
            text += ' ';
            text += hexByte(sound.instrument[i]);
        }
        text += "\noctave " + std::to_string(sound.octave) + "\n";
    }
    text += "samples    # " + countOf(sound.samples.size(), "sample", "samples") + ", " +
            seconds(sound.samples.size(), SoundRate) + " s at 140 Hz\n";
    for (size_t tick = 0; tick < sound.samples.size(); ++tick) text += sampleLine(sound, tick);
    text += "end\n";
    if (!sound.tail.empty()) text += "tail " + quotedBytes(sound.tail) + "\n";
    return text;
}

bool isSoundText(const Bytes& bytes) {
    const std::string first = FirstLine;
    if (!startsWith(bytes, first)) return false;
    return bytes.size() == first.size() || bytes[first.size()] == '\n' || bytes[first.size()] == '\r';
}

GameSound parseSoundText(const Bytes& text, const std::string& name) {
    const std::vector<TextLine> lines = meaningfulLines(text);
    if (!isSoundText(text)) lineError(name, 1, std::string("the first line is not '") + FirstLine + "'");
    SoundReader reader{lines, name};
    reader.next = 1;
    GameSound sound{};
    const TextLine& kind = reader.take("kind", 1);
    const std::string kindValue = lowerCase(kind.words[1]);
    if (kindValue != "pc_speaker" && kindValue != "adlib")
        lineError(name, kind.number, "the kind is pc_speaker or adlib, not '" + kind.words[1] + "'");
    sound.kind = kindValue == "adlib" ? SoundKind::AdLib : SoundKind::PcSpeaker;
    sound.priority = static_cast<uint16_t>(reader.number(reader.take("priority", 1), 1, 65535, "a priority"));
    if (sound.kind == SoundKind::AdLib) {
        for (size_t i = 0; i < 11; ++i)
            sound.instrument[i] =
                static_cast<uint8_t>(reader.number(reader.take(InstrumentNames[i], 1), 1, 255, "a byte"));
        const TextLine& unused = reader.take("unused", 5);
        for (size_t i = 0; i < 5; ++i)
            sound.instrument[11 + i] = static_cast<uint8_t>(reader.number(unused, 1 + i, 255, "a byte"));
        sound.octave = static_cast<uint8_t>(reader.number(reader.take("octave", 1), 1, 255, "an octave"));
    }
    reader.take("samples", 0);
    for (;;) {
        if (reader.next >= lines.size()) lineError(name, lines.back().number, "the samples have no 'end' line");
        const TextLine& line = lines[reader.next++];
        if (lowerCase(line.words[0]) == "end" && line.words.size() == 1) break;
        if (line.words.size() != 1)
            lineError(name, line.number, "a sample line holds one value, not " + std::to_string(line.words.size()));
        uint8_t byte = 0;
        const std::string problem = readSample(line.words[0], sound, byte);
        if (!problem.empty()) lineError(name, line.number, problem);
        if (sound.samples.size() == UINT32_MAX) lineError(name, line.number, "more samples than the length holds");
        sound.samples.push_back(byte);
    }
    if (reader.next < lines.size()) {
        const TextLine& tail = reader.take("tail", SIZE_MAX);
        if (!parseQuoted(tail.quoted, sound.tail))
            lineError(name, tail.number, "the tail is one quoted string, as \"\\0NAME\\0\" (\\\" \\\\ \\0 \\xNN)");
    }
    if (reader.next < lines.size())
        lineError(name, lines[reader.next].number,
                  "nothing may follow the tail: '" + lines[reader.next].words[0] + "'");
    return sound;
}

std::vector<std::string> soundRefusals(const GameSound& sound) {
    std::vector<std::string> refusals;
    if (sound.kind == SoundKind::AdLib) {
        if (sound.instrument[ModulatorSustainAt] == 0 && sound.instrument[CarrierSustainAt] == 0)
            refusals.push_back("its instrument's mSus and cSus are both 0: the game quits with \"Bad instrument\"");
        if (sound.octave > HighestOctave)
            refusals.push_back("its octave " + std::to_string(sound.octave) + " is above 7, the highest block");
    }
    GameSound back{};
    if (refusals.empty() && !soundOfChunk(chunkOfSound(sound), sound.kind, back))
        refusals.push_back(sound.kind == SoundKind::PcSpeaker
                               ? "its tail is longer than the one terminating byte a PC speaker sound has"
                               : "brennock would not read it back as an AdLib sound (a waveform above 7, or a tail "
                                 "other than a terminating byte and a name ending in a NUL)");
    return refusals;
}

std::string soundKindName(SoundKind kind) {
    return kindName(kind == SoundKind::PcSpeaker ? ChunkKind::PcSpeaker : ChunkKind::AdLib);
}

}  // namespace brennock

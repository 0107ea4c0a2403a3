// SPDX-License-Identifier: MIT
// What the game does that a chunk can get wrong (how it plays each kind is at the
// head of chunk_playing.cpp):
// - music: voice 0 is the AdLib sounds' own, so a tune that writes it clashes with
//   them; the game starts the chunk again without resetting the chip, so a note still
//   keyed on at the end carries into the restart; it plays what the length word
//   covers, no more;
// - AdLib sound: an instrument whose two sustain bytes are both 0 makes the game quit
//   with "Bad instrument"; it keeps only the low 3 bits of the octave;
// - a sound plays as many samples as its length says, whatever follows;
// - any chunk: the game reads a chunk whole in one read of at most 65535 bytes, and
//   quits with "CA_FarRead doesn't support 64K reads yet!" on a larger one.
// A chunk's section is where the game looks for its kind: by the chunk's number in
// the pair's layout (one of the two the game shipped, game_layouts.h), else by the
// pair's "!ID!" markers, else (a pair without either) the bytes alone decide.
#include "chunk_checks.h"

#include <cstdio>
#include <set>

#include "chunk_kinds.h"
#include "chunk_references.h"
#include "note_timeline.h"
#include "opl_registers.h"
#include "text_format.h"

namespace brennock {

namespace {

constexpr size_t MusicSection = 3;
constexpr size_t AdLibSustainsAt = 12;  // the modulator's and the carrier's sustain/release bytes
constexpr size_t MissingRegistersShown = 5;
constexpr size_t LargestGameRead = 0xFFFF;  // the bytes of a chunk the game reads, its marker's among them

// The section (counted from 0) of chunk number; -1 when the pair tells none.
int sectionAt(const GameLayout* layout, size_t number, const std::vector<ChunkGuess>& guesses) {
    if (layout != nullptr) return static_cast<int>(layout->sectionOf(static_cast<int>(number)));
    if (guesses.empty()) return -1;
    return guesses[std::min(number, guesses.size() - 1)].section;
}

std::string hexByte(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

class Findings {
public:
    explicit Findings(std::vector<Finding>& list) : list_(list) {}
    void add(Severity severity, const std::string& key, const std::string& message) {
        list_.push_back({-1, severity, key, message});
    }

private:
    std::vector<Finding>& list_;
};

// A sound's length against the bytes after its header; tailFits says whether what
// follows the samples is the kind's allowed tail.
void checkSoundLength(const Bytes& bytes, size_t header, bool tailFits, Findings& findings) {
    const uint64_t length = u32At(bytes, 0);
    const uint64_t held = bytes.size() - header;
    if (length > held)
        findings.add(Severity::Error, "length_past_end",
                     "its length (" + countOf(length, "sample", "samples") + ") runs past the chunk, which holds " +
                         countOf(held, "byte", "bytes") + " after the header: the game plays what follows as samples");
    else if (!tailFits)
        findings.add(Severity::Warning, "length_short",
                     "its length (" + countOf(length, "sample", "samples") + ") leaves " +
                         countOf(held - length, "byte", "bytes") + " of the chunk unplayed");
}

void checkPcSpeaker(const Bytes& bytes, Findings& findings) {
    if (bytes.size() < PcSoundHeaderSize) {
        findings.add(Severity::Error, "too_short",
                     "it is too short for a PC speaker sound (" + countOf(bytes.size(), "byte", "bytes") +
                         ", the header alone takes 6)");
        return;
    }
    checkSoundLength(bytes, PcSoundHeaderSize, bytes.size() - PcSoundHeaderSize <= uint64_t{u32At(bytes, 0)} + 1,
                     findings);
}

void checkAdLib(const Bytes& bytes, Findings& findings) {
    if (bytes.size() < AdLibSoundHeaderSize) {
        findings.add(Severity::Error, "too_short",
                     "it is too short for an AdLib sound (" + countOf(bytes.size(), "byte", "bytes") +
                         ", the header and the instrument take 23)");
        return;
    }
    if (bytes[AdLibSustainsAt] == 0 && bytes[AdLibSustainsAt + 1] == 0)
        findings.add(Severity::Error, "bad_instrument",
                     "its instrument's two sustain bytes are both 0: the game quits with \"Bad instrument\"");
    const uint8_t octave = bytes[AdLibSoundHeaderSize - 1];
    if (octave > 7)
        findings.add(Severity::Warning, "octave_above_7",
                     "its octave (" + std::to_string(octave) + ") is above 7: the game keeps its low 3 bits (octave " +
                         std::to_string(octave & 7) + ")");
    const uint64_t length = u32At(bytes, 0);
    checkSoundLength(bytes, AdLibSoundHeaderSize,
                     length <= bytes.size() - AdLibSoundHeaderSize && isAdLibTail(bytes, AdLibSoundHeaderSize + length),
                     findings);
}

// The bytes after the length word's records read as more records (and not as a tag
// of tolvane's, which starts with 0 or its cut mark).
bool tailReadsAsRecords(const Bytes& bytes, size_t recordsEnd) {
    const size_t tail = bytes.size() - recordsEnd;
    if (tail < 4 || tail % 4 != 0 || bytes[recordsEnd] == 0 || bytes[recordsEnd] == TolvaneCutMark) return false;
    for (size_t at = recordsEnd; at < bytes.size(); at += 4)
        if (!isOplRegister(bytes[at])) return false;
    return true;
}

void checkMusicTimeline(const Bytes& bytes, Findings& findings) {
    const Timeline timeline = noteTimeline(ChunkKind::Music, bytes);
    if (timeline.voiceZeroWrites > 0)
        findings.add(Severity::Warning, "voice_zero",
                     "it writes OPL voice 0's registers (" + countOf(timeline.voiceZeroWrites, "write", "writes") +
                         "): the game plays its AdLib sounds there, so they clash with the tune");
    if (!timeline.missingRegisters.empty()) {
        std::string registers;
        for (size_t i = 0; i < timeline.missingRegisters.size() && i < MissingRegistersShown; ++i)
            registers += (i > 0 ? ", " : "") + hexByte(timeline.missingRegisters[i]);
        if (timeline.missingRegisters.size() > MissingRegistersShown) registers += ", ...";
        findings.add(Severity::Warning, "missing_registers", "it writes registers an OPL2 lacks (" + registers + ")");
    }
    std::set<int> voices;
    uint64_t sounding = 0;
    for (const Note& note : timeline.notes) {
        if (!note.soundingAtEnd) continue;
        ++sounding;
        voices.insert(note.voice);
    }
    if (sounding == 0) return;
    std::string list;
    for (int voice : voices) list += (list.empty() ? "" : ", ") + std::to_string(voice);
    findings.add(Severity::Warning, "keyed_at_end",
                 countOf(sounding, "note is", "notes are") + " still keyed on at its end (" +
                     (voices.size() == 1 ? "voice " : "voices ") + list +
                     "): the game starts the chunk again without a key-off, so they carry into the restart");
}

void checkMusic(const Bytes& bytes, Findings& findings) {
    if (bytes.size() < 2) {
        findings.add(Severity::Error, "too_short", "it is too short for a music chunk's length word");
        return;
    }
    const size_t length = u16At(bytes, 0);
    const size_t held = bytes.size() - 2;
    if (length == 0)
        findings.add(Severity::Error, "length_word", "its length word is 0: the game has no register write to play");
    else if (length % 4 != 0)
        findings.add(Severity::Error, "length_word",
                     "its length word (" + std::to_string(length) + ") is not a whole number of 4-byte records");
    else if (length > held)
        findings.add(Severity::Error, "length_word",
                     "its length word (" + std::to_string(length) + ") runs past the chunk, which holds " +
                         countOf(held, "byte", "bytes") + " after it");
    else if (tailReadsAsRecords(bytes, 2 + length))
        findings.add(Severity::Warning, "length_word",
                     "its length word (" + std::to_string(length) + ") covers " +
                         countOf(length / 4, "record", "records") + ", and the " +
                         countOf(held - length, "byte", "bytes") +
                         " after them read as register writes that the game never plays");
    checkMusicTimeline(bytes, findings);
    if (length <= held && tagSaysCut(Bytes(bytes.begin() + 2 + static_cast<std::ptrdiff_t>(length), bytes.end())))
        findings.add(Severity::Note, "cut_at_size_limit",
                     "its tag says that tolvane cut the tune at its size limit: the chunk holds the tune's start");
}

std::string withArticle(ChunkKind kind) {
    switch (kind) {
        case ChunkKind::PcSpeaker: return "a " + kindName(kind);
        case ChunkKind::AdLib: return "an " + kindName(kind);
        default: return kindName(kind);
    }
}

std::string sectionOf(ChunkKind kind) { return kind == ChunkKind::Music ? "music" : kindName(kind) + "s"; }

bool fitsKind(ChunkKind kind, const Bytes& bytes) {
    SoundHeader sound{};
    MusicChunk music{};
    switch (kind) {
        case ChunkKind::PcSpeaker: return readPcSpeakerSound(bytes, sound);
        case ChunkKind::AdLib: return readAdLibSound(bytes, sound);
        case ChunkKind::Music: return readMusicChunk(bytes, music);
        default: return false;
    }
}

// The bytes as the kind of their section; a chunk that reads as another kind is
// named for it first.
void checkAsKind(ChunkKind expected, const Bytes& bytes, Findings& findings) {
    if (!fitsKind(expected, bytes)) {
        for (ChunkKind other : {ChunkKind::PcSpeaker, ChunkKind::AdLib, ChunkKind::Music}) {
            if (other == expected || !fitsKind(other, bytes)) continue;
            findings.add(Severity::Error, "wrong_section",
                         "it reads as " + withArticle(other) + " in the section of " + sectionOf(expected) +
                             ": the game plays it as " + withArticle(expected));
            return;
        }
    }
    switch (expected) {
        case ChunkKind::PcSpeaker: return checkPcSpeaker(bytes, findings);
        case ChunkKind::AdLib: return checkAdLib(bytes, findings);
        case ChunkKind::Music: return checkMusic(bytes, findings);
        default: return;
    }
}

std::vector<Finding> findingsOf(const GameLayout* layout, size_t number, const Bytes& bytes,
                                const std::vector<ChunkGuess>& guesses) {
    std::vector<Finding> list;
    Findings findings(list);
    Bytes content = bytes;
    if (endsWithSectionMarker(content)) content.resize(content.size() - SectionMarkerSize);
    if (content.empty()) return list;
    if (bytes.size() > LargestGameRead)
        findings.add(Severity::Error, "too_large_for_the_game",
                     "it takes " + countOf(bytes.size(), "byte", "bytes") +
                         ", more than the 65535 the game reads of a chunk: it quits with \"CA_FarRead doesn't "
                         "support 64K reads yet!\"");
    const int section = sectionAt(layout, number, guesses);
    ChunkKind expected = section >= 0 ? sectionKind(section) : ChunkKind::Unknown;
    if (section < 0)  // no section: the bytes tell the kind, if any
        for (ChunkKind kind : {ChunkKind::PcSpeaker, ChunkKind::AdLib, ChunkKind::Music})
            if (expected == ChunkKind::Unknown && fitsKind(kind, content)) expected = kind;
    if (expected == ChunkKind::DigitizedSlot)
        findings.add(Severity::Note, "digitized_slot",
                     "it holds " + countOf(content.size(), "byte", "bytes") +
                         " in a digitized-sound slot, which the game never reads from this pair");
    else checkAsKind(expected, content, findings);
    for (Finding& finding : list) finding.chunk = static_cast<int64_t>(number);
    return list;
}

}  // namespace

std::vector<Finding> checkChunkAt(const std::vector<PairChunk>& chunks, size_t number, const Bytes& bytes,
                                  const GameLayout* layout) {
    return findingsOf(layout, number, bytes, guessChunkKinds(chunks, layout));
}

std::vector<Finding> checkPair(const std::vector<PairChunk>& chunks, const GameLayout* layout) {
    std::vector<Finding> list;
    Findings findings(list);
    const std::vector<ChunkGuess> guesses = guessChunkKinds(chunks, layout);
    if (layout == nullptr)
        findings.add(Severity::Note, "unknown_layout",
                     "the header holds " + countOf(chunks.size(), "entry", "entries") +
                         ", which matches neither of the game's layouts (289 entries for Wolfenstein 3-D, 268 for "
                         "Spear of Destiny): " +
                         (!guesses.empty() && guesses[0].section >= 0 ? "the sections are told from the !ID! markers"
                                                                      : "each chunk's kind is told from its bytes"));
    for (size_t i = 0; i < chunks.size(); ++i) {
        if (!chunks[i].readable) {
            list.push_back({static_cast<int64_t>(i), Severity::Error, "unreadable",
                            chunks[i].size < 0 ? "it ends before it starts" : "it lies outside the data file"});
            continue;
        }
        for (Finding& finding : findingsOf(layout, i, chunks[i].bytes, guesses)) list.push_back(std::move(finding));
    }
    if (layout == nullptr) return list;
    for (size_t section = 0; section <= MusicSection; ++section) {
        const size_t last = static_cast<size_t>(layout->firstChunkOf(static_cast<Section>(section + 1))) - 1;
        if (last >= chunks.size()) break;  // a pair shorter than the layout given
        if (chunks[last].readable && endsWithSectionMarker(chunks[last].bytes)) continue;
        list.push_back({static_cast<int64_t>(last), Severity::Warning, "missing_marker",
                        "it ends the section of " + sectionName(static_cast<int>(section)) +
                            " without the marker !ID! that closes each of the game's sections"});
    }
    return list;
}

std::string severityName(Severity severity) {
    switch (severity) {
        case Severity::Note: return "note";
        case Severity::Warning: return "warning";
        case Severity::Error: break;
    }
    return "error";
}

std::string findingLine(const Finding& finding, const std::string& headerPath, const GameLayout* layout) {
    return (finding.chunk < 0 ? headerPath : chunkLabel(layout, static_cast<int>(finding.chunk))) + ": " +
           severityName(finding.severity) + ": " + finding.message;
}

}  // namespace brennock

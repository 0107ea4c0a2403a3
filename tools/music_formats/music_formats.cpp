// SPDX-License-Identifier: MIT
// MUS score file, as musFile writes it (16-bit fields little-endian):
//
//   offset 0   "MUS" 0x1A
//   offset 4   u16 scoreLength        bytes in the body
//   offset 6   u16 scoreStart         16 + 2 * instrumentCount
//   offset 8   u16 primaryChannels    melodic channels used
//   offset 10  u16 secondaryChannels  0
//   offset 12  u16 instrumentCount
//   offset 14  u16 reserved, 0
//   offset 16  instrumentCount u16: the instruments the score plays
//   scoreStart the body
//
// The body is a sequence of event groups. An event is a byte (bit 7: last of its
// group, a delay follows; bits 6-4 the EventType; bits 3-0 the channel, 15
// percussion) and its data bytes: release note 1 (note), play note 1 or 2 (note, bit
// 7 set when the volume byte follows), pitch wheel 1 (128 is centre), system event 1,
// controller 2 (number, value), measure end and score end none. A delay is the tick
// count (1/128 s) to the next group in 7-bit groups, most significant first, bit 7
// set on every byte but the last. The score end has no delay after it.
//
// OP2 instrument bank (16-bit fields little-endian):
//
//   offset 0   "#OPL_II#"
//   offset 8   instrument records of 36 bytes, 175 in a whole bank: the melodic
//              programs 0 to 127, then the percussion notes 35 to 81
//
//   record:    u16 flags (bit 0 fixed pitch, bit 2 double voice), u8 fine tune,
//              u8 fixed note, then two voices of 16 bytes
//   voice:     modulator operator (6 bytes), u8 feedback, carrier operator (6),
//              u8 reserved 0, s16 note offset in semitones
//   operator:  characteristic, attack/decay, sustain/release, waveform, key scale,
//              level, one byte each
#include "music_formats.h"

namespace musicformats {

namespace {

constexpr uint8_t MusSignature[4] = {'M', 'U', 'S', 0x1A};
constexpr char BankSignature[8] = {'#', 'O', 'P', 'L', '_', 'I', 'I', '#'};

void appendOperator(Bytes& out, const OperatorBytes& op) { out.insert(out.end(), op.bytes, op.bytes + 6); }

}  // namespace

void appendU16(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void appendU32(Bytes& out, uint32_t value) {
    appendU16(out, static_cast<uint16_t>(value & 0xFFFF));
    appendU16(out, static_cast<uint16_t>(value >> 16));
}

void addEvent(ScoreBody& score, EventType type, uint8_t channel, std::initializer_list<uint8_t> data) {
    addEvent(score, type, channel, data.begin(), data.size());
}

void addEvent(ScoreBody& score, EventType type, uint8_t channel, const uint8_t* data, size_t length) {
    score.lastEvent = score.body.size();
    score.body.push_back(static_cast<uint8_t>(type << 4 | (channel & 0x0F)));
    score.body.insert(score.body.end(), data, data + length);
    ++score.events;
}

void addNote(ScoreBody& score, uint8_t channel, uint8_t note) {
    addEvent(score, PlayNote, channel, {note});
    ++score.notes;
}

void addNote(ScoreBody& score, uint8_t channel, uint8_t note, uint8_t volume) {
    addEvent(score, PlayNote, channel, {static_cast<uint8_t>(note | 0x80), volume});
    ++score.notes;
}

void addRelease(ScoreBody& score, uint8_t channel, uint8_t note) { addEvent(score, ReleaseNote, channel, {note}); }

size_t delaySize(uint32_t ticks) {
    size_t size = 1;
    while (ticks >>= 7) ++size;
    return size;
}

void endGroup(ScoreBody& score, uint32_t ticks) {
    score.body[score.lastEvent] |= 0x80;
    for (size_t i = delaySize(ticks); i-- > 0;) {
        const auto part = static_cast<uint8_t>((ticks >> (7 * i)) & 0x7F);
        score.body.push_back(i > 0 ? static_cast<uint8_t>(part | 0x80) : part);
    }
    ++score.groups;
}

void appendScore(ScoreBody& score, const ScoreBody& more) {
    score.lastEvent = score.body.size() + more.lastEvent;
    score.body.insert(score.body.end(), more.body.begin(), more.body.end());
    score.events += more.events;
    score.groups += more.groups;
    score.notes += more.notes;
}

void appendMusHeader(Bytes& out, const MusHeader& header) {
    // Byte by byte: GCC 12 at -O3 takes an insert into a new, empty vector for an overflow.
    for (uint8_t byte : MusSignature) out.push_back(byte);
    appendU16(out, header.scoreLength);
    appendU16(out, header.scoreStart);
    appendU16(out, header.primaryChannels);
    appendU16(out, header.secondaryChannels);
    appendU16(out, header.instrumentCount);
    appendU16(out, 0);  // reserved
}

Bytes musFile(const Bytes& body, const std::vector<uint16_t>& instruments, uint16_t primaryChannels) {
    Bytes file;
    appendMusHeader(file, {.scoreLength = static_cast<uint16_t>(body.size()),
                           .scoreStart = static_cast<uint16_t>(MusHeaderSize + 2 * instruments.size()),
                           .primaryChannels = primaryChannels,
                           .secondaryChannels = 0,
                           .instrumentCount = static_cast<uint16_t>(instruments.size())});
    for (uint16_t instrument : instruments) appendU16(file, instrument);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

VoiceBytes plainVoice(uint8_t multiple, uint8_t attackDecay, uint8_t sustainRelease, uint8_t modulatorLevel,
                      uint8_t feedback) {
    return {.modulator = {{static_cast<uint8_t>(0x20 | multiple), attackDecay, sustainRelease, 0x00, 0x40,
                           modulatorLevel}},
            .feedback = feedback,
            .carrier = {{0x21, attackDecay, sustainRelease, 0x00, 0x00, 0x00}},
            .noteOffset = -12};
}

void appendVoice(Bytes& out, const VoiceBytes& voice) {
    appendOperator(out, voice.modulator);
    out.push_back(voice.feedback);
    appendOperator(out, voice.carrier);
    out.push_back(0);  // reserved
    appendU16(out, static_cast<uint16_t>(voice.noteOffset));
}

void appendInstrument(Bytes& out, const InstrumentBytes& instrument) {
    appendU16(out, instrument.flags);
    out.push_back(instrument.fineTune);
    out.push_back(instrument.fixedNote);
    for (const VoiceBytes& voice : instrument.voices) appendVoice(out, voice);
}

Bytes bankFile(const std::vector<InstrumentBytes>& instruments) {
    Bytes bank(BankSignature, BankSignature + sizeof BankSignature);
    for (const InstrumentBytes& instrument : instruments) appendInstrument(bank, instrument);
    return bank;
}

Bytes blankBank() { return bankFile(std::vector<InstrumentBytes>(BankRecordCount)); }

}  // namespace musicformats

// MUS body: event bytes are last-of-group << 7 | type << 4 | channel, then the
// event's data bytes; each group ends with its delay in ticks, seven bits a byte,
// the most significant first, bit 7 set on every byte but the last.
#include "sample_data.h"

#include <cstdio>

namespace sampledata {

void appendU16(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void appendU32(Bytes& out, uint32_t value) {
    appendU16(out, static_cast<uint16_t>(value & 0xFFFF));
    appendU16(out, static_cast<uint16_t>(value >> 16));
}

void addEvent(ScoreBody& score, EventType type, uint8_t channel, std::initializer_list<uint8_t> data) {
    score.lastEvent = score.body.size();
    score.body.push_back(static_cast<uint8_t>(type << 4 | (channel & 0x0F)));
    score.body.insert(score.body.end(), data.begin(), data.end());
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

void endGroup(ScoreBody& score, uint32_t ticks) {
    score.body[score.lastEvent] |= 0x80;
    uint8_t digits[5];
    int count = 0;
    do {
        digits[count++] = static_cast<uint8_t>(ticks & 0x7F);
        ticks >>= 7;
    } while (ticks != 0);
    while (count > 1) score.body.push_back(static_cast<uint8_t>(digits[--count] | 0x80));
    score.body.push_back(digits[0]);
    ++score.groups;
}

void appendScore(ScoreBody& score, const ScoreBody& more) {
    score.lastEvent = score.body.size() + more.lastEvent;
    score.body.insert(score.body.end(), more.body.begin(), more.body.end());
    score.events += more.events;
    score.groups += more.groups;
    score.notes += more.notes;
}

Bytes musFile(const Bytes& body, const std::vector<uint16_t>& instruments, uint16_t primaryChannels) {
    Bytes file = {'M', 'U', 'S', 0x1A};
    appendU16(file, static_cast<uint16_t>(body.size()));
    appendU16(file, static_cast<uint16_t>(16 + 2 * instruments.size()));
    appendU16(file, primaryChannels);
    appendU16(file, 0);  // secondary channels
    appendU16(file, static_cast<uint16_t>(instruments.size()));
    appendU16(file, 0);  // reserved
    for (uint16_t instrument : instruments) appendU16(file, instrument);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

void appendVoice(Bytes& out, const OperatorBytes& modulator, uint8_t feedback, const OperatorBytes& carrier,
                 int16_t noteOffset) {
    out.insert(out.end(), modulator.bytes, modulator.bytes + 6);
    out.push_back(feedback);
    out.insert(out.end(), carrier.bytes, carrier.bytes + 6);
    out.push_back(0);  // reserved
    appendU16(out, static_cast<uint16_t>(noteOffset));
}

bool writeFile(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace sampledata

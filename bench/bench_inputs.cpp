#include "bench_inputs.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

namespace bench {

namespace {

void appendU16(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void appendU32(Bytes& out, uint32_t value) {
    appendU16(out, static_cast<uint16_t>(value & 0xFFFF));
    appendU16(out, static_cast<uint16_t>(value >> 16));
}

// Event bytes are last-of-group << 7 | type << 4 | channel; each group ends with
// its delay in ticks, base 128, most significant group first.
struct ScoreWriter {
    Bytes body;
    size_t lastEvent = 0;
    uint32_t events = 0;
    uint32_t groups = 0;
    uint32_t notes = 0;

    void event(uint8_t type, uint8_t channel, std::initializer_list<uint8_t> data) {
        lastEvent = body.size();
        body.push_back(static_cast<uint8_t>(type << 4 | channel));
        body.insert(body.end(), data.begin(), data.end());
        ++events;
    }
    void wait(uint32_t ticks) {
        body[lastEvent] |= 0x80;
        uint8_t digits[5];
        int count = 0;
        do {
            digits[count++] = static_cast<uint8_t>(ticks & 0x7F);
            ticks >>= 7;
        } while (ticks != 0);
        while (count > 1) body.push_back(static_cast<uint8_t>(digits[--count] | 0x80));
        body.push_back(digits[0]);
        ++groups;
    }
    void play(uint8_t channel, uint8_t note) {
        event(1, channel, {note});
        ++notes;
    }
    void playLoud(uint8_t channel, uint8_t note, uint8_t volume) {
        event(1, channel, {static_cast<uint8_t>(note | 0x80), volume});
        ++notes;
    }
    void release(uint8_t channel, uint8_t note) { event(0, channel, {note}); }
    void append(const ScoreWriter& other) {
        body.insert(body.end(), other.body.begin(), other.body.end());
        events += other.events;
        groups += other.groups;
        notes += other.notes;
    }
};

constexpr uint8_t Chords[2][8] = {{48, 52, 55, 60, 64, 67, 72, 76}, {50, 53, 57, 62, 65, 69, 74, 77}};
constexpr uint8_t Drums[4] = {35, 38, 42, 46};
constexpr int BusyGroupsPerChord = 10;

// One chord change (eight releases and eight notes: 56 register records, as every
// note silences, reloads and keys its voice) and ten groups that cost the voice layer
// work but record nothing, so that a 65 000-byte body stays below the converter's
// size limit (at 64 000 bytes of stream the conversion stops, and so would the growth
// of its cost).
void appendDenseCycle(ScoreWriter& score, uint32_t cycle) {
    const uint8_t* previous = Chords[(cycle + 1) % 2];
    const uint8_t* chord = Chords[cycle % 2];
    for (int i = 0; i < 8; ++i) score.release(0, previous[i]);
    score.playLoud(0, chord[0], 110);
    for (int i = 1; i < 8; ++i) score.play(0, chord[i]);
    score.wait(12);
    for (int group = 0; group < BusyGroupsPerChord; ++group) {
        for (uint8_t drum : Drums) score.play(15, drum);  // all voices sound: dropped
        score.event(2, 0, {128});                        // the bend the voices already have
        score.event(2, 0, {128});
        score.event(4, 0, {3, 127});                     // the volume they already have
        for (uint8_t drum : Drums) score.release(15, drum);
        score.wait(12);
    }
}

constexpr uint8_t Melody[16] = {72, 74, 76, 79, 74, 71, 74, 79, 72, 76, 79, 81, 77, 76, 74, 72};
constexpr int RestsPerNote = 12;

void appendQuietCycle(ScoreWriter& score, uint32_t cycle) {
    score.release(1, Melody[(cycle + 15) % 16]);
    score.play(1, Melody[cycle % 16]);
    score.wait(160);
    for (int rest = 0; rest < RestsPerNote; ++rest) {
        score.event(5, 1, {});  // measure end
        score.wait(160);
    }
}

void appendVoice(Bytes& out, uint8_t multiple, uint8_t attackDecay, uint8_t modulatorLevel, uint8_t feedback) {
    const uint8_t modulator[6] = {static_cast<uint8_t>(0x20 | multiple), attackDecay, 0x54, 0x00, 0x40, modulatorLevel};
    const uint8_t carrier[6] = {0x21, attackDecay, 0x54, 0x00, 0x00, 0x00};
    out.insert(out.end(), modulator, modulator + 6);
    out.push_back(feedback);
    out.insert(out.end(), carrier, carrier + 6);
    out.push_back(0);
    appendU16(out, static_cast<uint16_t>(-12));  // notes sound as written
}

// xorshift64: fixed seed, so every run measures the same pair.
uint64_t nextRandom(uint64_t& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

}  // namespace

ScoreBody makeScoreBody(ScoreKind kind, uint32_t targetBytes) {
    ScoreWriter score;
    for (uint32_t cycle = 0;; ++cycle) {
        ScoreWriter next;
        if (kind == ScoreKind::Dense) {
            appendDenseCycle(next, cycle);
        } else {
            appendQuietCycle(next, cycle);
        }
        if (score.body.size() + next.body.size() + 1 > targetBytes) break;
        score.append(next);
    }
    score.event(6, 0, {});  // score end
    return {score.body, score.events, score.groups, score.notes};
}

Bytes makeMusFile(const Bytes& body) {
    const uint16_t instruments[] = {0, 128, 131, 135, 139};
    const uint16_t count = sizeof instruments / sizeof instruments[0];
    Bytes file = {'M', 'U', 'S', 0x1A};
    appendU16(file, static_cast<uint16_t>(body.size()));
    appendU16(file, static_cast<uint16_t>(16 + 2 * count));
    appendU16(file, 2);  // primary channels
    appendU16(file, 0);  // secondary channels
    appendU16(file, count);
    appendU16(file, 0);
    for (uint16_t instrument : instruments) appendU16(file, instrument);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

Bytes makeBankFile() {
    Bytes bank = {'#', 'O', 'P', 'L', '_', 'I', 'I', '#'};
    for (int index = 0; index < 175; ++index) {
        bool percussion = index >= 128;
        appendU16(bank, percussion ? 0x0001 : 0x0000);  // percussion plays at a fixed pitch
        bank.push_back(128);
        bank.push_back(static_cast<uint8_t>(percussion ? 40 + index % 30 : 0));
        appendVoice(bank, static_cast<uint8_t>(1 + index % 4), static_cast<uint8_t>(0xF0 | (index % 8)),
                    static_cast<uint8_t>(0x10 + index % 32), static_cast<uint8_t>((index % 7) << 1));
        appendVoice(bank, 1, 0xF2, 0x20, 0);
    }
    return bank;
}

AudioPair makeAudioPair(uint32_t chunkCount, uint32_t dataBytes) {
    uint64_t state = 0x9E3779B97F4A7C15u;
    std::vector<uint32_t> offsets(chunkCount);
    for (uint32_t& offset : offsets) offset = static_cast<uint32_t>(nextRandom(state) % (uint64_t{dataBytes} + 1));
    std::sort(offsets.begin(), offsets.end());
    offsets[0] = 0;
    for (uint32_t i = 999; i + 1 < chunkCount; i += 1000) offsets[i + 1] = offsets[i];

    AudioPair pair;
    for (uint32_t offset : offsets) appendU32(pair.header, offset);
    pair.data.resize(dataBytes);
    uint64_t word = 0;
    for (uint32_t i = 0; i < dataBytes; ++i, word >>= 8) {
        if (i % 8 == 0) word = nextRandom(state);
        pair.data[i] = static_cast<uint8_t>(word & 0xFF);
    }
    return pair;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace bench

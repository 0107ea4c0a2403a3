// make_samples: writes the sample data that the demo runs the two tools on, all of
// it made here, so that nothing from a third party is needed:
//   audiohed.SMP, audiot.SMP  a small audio pair of four chunks
//   note.bin                  a file to insert into the pair
//   genmidi.op2               an instrument bank of 175 plain two-operator voices
//   sample.mus                a short tune: chords, a melody, a pitch bend and drums
//
// Usage: make_samples DIR

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void appendU16(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void appendU32(Bytes& out, uint32_t value) {
    appendU16(out, static_cast<uint16_t>(value & 0xFFFF));
    appendU16(out, static_cast<uint16_t>(value >> 16));
}

void appendText(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

bool writeFile(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// An audio pair of four chunks of text, the second one empty.
void makeAudioPair(Bytes& header, Bytes& data) {
    const char* chunks[] = {"first chunk\n", "", "third chunk, a little longer\n", "fourth\n"};
    for (const char* chunk : chunks) {
        appendU32(header, static_cast<uint32_t>(data.size()));
        appendText(data, chunk);
    }
}

// One 16-byte OP2 voice: modulator, feedback, carrier, reserved, note offset.
void appendVoice(Bytes& out, uint8_t multiple, uint8_t attackDecay, uint8_t sustainRelease,
                 uint8_t modulatorLevel, uint8_t feedback, int16_t noteOffset) {
    const uint8_t modulator[6] = {static_cast<uint8_t>(0x20 | multiple), attackDecay, sustainRelease, 0x00, 0x40,
                                  modulatorLevel};
    const uint8_t carrier[6] = {0x21, attackDecay, sustainRelease, 0x00, 0x00, 0x00};
    out.insert(out.end(), modulator, modulator + 6);
    out.push_back(feedback);
    out.insert(out.end(), carrier, carrier + 6);
    out.push_back(0);
    appendU16(out, static_cast<uint16_t>(noteOffset));
}

// 128 melodic programs that differ in brightness and envelope, then 47 percussion
// sounds at fixed pitches.
Bytes makeBank() {
    Bytes bank;
    appendText(bank, "#OPL_II#");
    for (int program = 0; program < 128; ++program) {
        appendU16(bank, 0);  // flags
        bank.push_back(128);  // fine tune
        bank.push_back(0);    // fixed note
        appendVoice(bank, static_cast<uint8_t>(1 + program % 4), static_cast<uint8_t>(0xF0 | (program % 8)), 0x54,
                    static_cast<uint8_t>(0x10 + program % 32), static_cast<uint8_t>((program % 7) << 1), -12);
        appendVoice(bank, 1, 0xF2, 0x54, 0x20, 0, -12);
    }
    for (int note = 35; note <= 81; ++note) {
        appendU16(bank, 0x0001);  // fixed pitch
        bank.push_back(128);
        bank.push_back(static_cast<uint8_t>(30 + note % 40));
        appendVoice(bank, 0x0F, 0xF8, 0x1F, 0x00, 0x0E, -12);
        appendVoice(bank, 1, 0xF2, 0x54, 0x20, 0, -12);
    }
    return bank;
}

// The score body: event bytes are last-of-group << 7 | type << 4 | channel, each
// group followed by its delay in ticks of 1/128 s, big-endian base 128.
struct ScoreWriter {
    Bytes body;
    size_t lastEvent = 0;

    void event(uint8_t type, uint8_t channel, std::initializer_list<uint8_t> data) {
        lastEvent = body.size();
        body.push_back(static_cast<uint8_t>(type << 4 | channel));
        body.insert(body.end(), data.begin(), data.end());
    }
    void wait(uint32_t ticks) {
        body[lastEvent] |= 0x80;
        uint8_t groups[5];
        int count = 0;
        do {
            groups[count++] = static_cast<uint8_t>(ticks & 0x7F);
            ticks >>= 7;
        } while (ticks != 0);
        while (count > 1) body.push_back(static_cast<uint8_t>(groups[--count] | 0x80));
        body.push_back(groups[0]);
    }
    void play(uint8_t channel, uint8_t note, uint8_t volume) {
        event(1, channel, {static_cast<uint8_t>(note | 0x80), volume});
    }
    void release(uint8_t channel, uint8_t note) { event(0, channel, {note}); }
    void controller(uint8_t channel, uint8_t number, uint8_t value) { event(4, channel, {number, value}); }
};

constexpr uint8_t Beat = 32;  // a quarter of a second

Bytes makeScore() {
    ScoreWriter score;
    score.controller(0, 0, 0);    // chords: program 0
    score.controller(1, 0, 5);    // melody: program 5
    score.controller(1, 4, 80);   // melody a little to the right
    score.controller(0, 3, 100);  // chords a little quieter
    const uint8_t chords[4][3] = {{48, 52, 55}, {43, 47, 50}, {45, 48, 52}, {41, 45, 48}};
    const uint8_t melody[16] = {72, 74, 76, 79, 74, 71, 74, 79, 72, 76, 79, 81, 77, 76, 74, 72};
    for (int bar = 0; bar < 8; ++bar) {
        const uint8_t* chord = chords[bar % 4];
        for (int i = 0; i < 3; ++i) score.play(0, chord[i], 90);
        for (int beat = 0; beat < 4; ++beat) {
            uint8_t note = melody[(bar * 4 + beat) % 16];
            score.play(1, note, 110);
            score.play(15, beat % 2 == 0 ? 36 : 38, 100);
            if (beat == 3 && bar % 2 == 1) {
                score.wait(Beat / 2);
                score.event(2, 1, {160});  // bend the last note up a little
            }
            score.wait(beat == 3 && bar % 2 == 1 ? Beat / 2 : Beat);
            score.release(1, note);
            score.release(15, beat % 2 == 0 ? 36 : 38);
            if (beat == 3 && bar % 2 == 1) score.event(2, 1, {128});
        }
        for (int i = 0; i < 3; ++i) score.release(0, chord[i]);
    }
    score.event(6, 0, {});  // score end
    return score.body;
}

Bytes makeMusFile(const Bytes& body) {
    const uint16_t instruments[] = {0, 5, 100 + 36, 100 + 38};
    const uint16_t count = sizeof instruments / sizeof instruments[0];
    Bytes file;
    appendText(file, "MUS\x1A");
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_samples DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    Bytes header, data;
    makeAudioPair(header, data);
    bool ok = writeFile(dir + "/audiohed.SMP", header) && writeFile(dir + "/audiot.SMP", data) &&
              writeFile(dir + "/note.bin", Bytes{'a', ' ', 'n', 'o', 't', 'e', '\n'}) &&
              writeFile(dir + "/genmidi.op2", makeBank()) && writeFile(dir + "/sample.mus", makeMusFile(makeScore()));
    if (!ok) {
        std::fprintf(stderr, "make_samples: cannot write the samples into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}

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

#include "sample_data.h"

namespace {

using namespace sampledata;

void appendText(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// An audio pair of four chunks of text, the second one empty.
void makeAudioPair(Bytes& header, Bytes& data) {
    const char* chunks[] = {"first chunk\n", "", "third chunk, a little longer\n", "fourth\n"};
    for (const char* chunk : chunks) {
        appendU32(header, static_cast<uint32_t>(data.size()));
        appendText(data, chunk);
    }
}

// 128 melodic programs that differ in brightness and envelope, then 47 percussion
// sounds at fixed pitches.
Bytes makeBank() {
    const VoiceBytes secondVoice = plainVoice(1, 0xF2, 0x54, 0x20, 0);
    std::vector<InstrumentBytes> instruments;
    for (int program = 0; program < 128; ++program) {
        const VoiceBytes voice =
            plainVoice(static_cast<uint8_t>(1 + program % 4), static_cast<uint8_t>(0xF0 | (program % 8)), 0x54,
                       static_cast<uint8_t>(0x10 + program % 32), static_cast<uint8_t>((program % 7) << 1));
        instruments.push_back({.flags = 0, .fineTune = 128, .fixedNote = 0, .voices = {voice, secondVoice}});
    }
    for (int note = 35; note <= 81; ++note) {
        instruments.push_back({.flags = 0x0001,  // fixed pitch
                               .fineTune = 128,
                               .fixedNote = static_cast<uint8_t>(30 + note % 40),
                               .voices = {plainVoice(0x0F, 0xF8, 0x1F, 0x00, 0x0E), secondVoice}});
    }
    return bankFile(instruments);
}

constexpr uint8_t Beat = 32;  // a quarter of a second

Bytes makeScore() {
    ScoreBody score;
    addEvent(score, Controller, 0, {0, 0});    // chords: program 0
    addEvent(score, Controller, 1, {0, 5});    // melody: program 5
    addEvent(score, Controller, 1, {4, 80});   // melody a little to the right
    addEvent(score, Controller, 0, {3, 100});  // chords a little quieter
    const uint8_t chords[4][3] = {{48, 52, 55}, {43, 47, 50}, {45, 48, 52}, {41, 45, 48}};
    const uint8_t melody[16] = {72, 74, 76, 79, 74, 71, 74, 79, 72, 76, 79, 81, 77, 76, 74, 72};
    for (int bar = 0; bar < 8; ++bar) {
        const uint8_t* chord = chords[bar % 4];
        for (int i = 0; i < 3; ++i) addNote(score, 0, chord[i], 90);
        for (int beat = 0; beat < 4; ++beat) {
            uint8_t note = melody[(bar * 4 + beat) % 16];
            addNote(score, 1, note, 110);
            addNote(score, 15, beat % 2 == 0 ? 36 : 38, 100);
            if (beat == 3 && bar % 2 == 1) {
                endGroup(score, Beat / 2);
                addEvent(score, PitchWheel, 1, {160});  // bend the last note up a little
            }
            endGroup(score, beat == 3 && bar % 2 == 1 ? Beat / 2 : Beat);
            addRelease(score, 1, note);
            addRelease(score, 15, beat % 2 == 0 ? 36 : 38);
            if (beat == 3 && bar % 2 == 1) addEvent(score, PitchWheel, 1, {128});
        }
        for (int i = 0; i < 3; ++i) addRelease(score, 0, chord[i]);
    }
    addEvent(score, ScoreEnd, 0, {});
    return score.body;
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
              writeFile(dir + "/genmidi.op2", makeBank()) && writeFile(dir + "/sample.mus", musFile(makeScore(), {0, 5, 100 + 36, 100 + 38}, 2));
    if (!ok) {
        std::fprintf(stderr, "make_samples: cannot write the samples into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}

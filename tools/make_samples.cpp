// SPDX-License-Identifier: MIT
// make_samples: writes the sample data that the demo runs the two tools on, all of
// it made here, so that nothing from a third party is needed:
//   audiohed.SMP, audiot.SMP  a small audio pair of four chunks
//   note.bin                  a file to insert into the pair
//   genmidi.op2               an instrument bank of 175 plain two-operator voices
//   sample.mus                a short tune: chords, a melody, a pitch bend and drums
//   sample.mid                a short standard MIDI file, the start of the road
//                             through mid2mus (its reader describes the format)
//   wolf3d/AUDIOHED.WL6, wolf3d/AUDIOT.WL6
//                             a pair of the game's wolf3d layout (87 PC speaker and
//                             87 AdLib sounds, 87 digitized slots, 27 tunes), named
//                             as the game's own files are on most installs and
//                             shaped as they are: the music's !ID! after the final
//                             entry
//   spear/audiohed.sod, spear/audiot.sod
//                             a pair of the spear layout (81 sounds, 24 tunes), of
//                             the same shape
//
// Usage: make_samples DIR

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "sample_data.h"

namespace {

using namespace sampledata;
using namespace musicformats;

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

void appendBigU16(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value & 0xFF));
}

void appendBigU32(Bytes& out, uint32_t value) {
    appendBigU16(out, static_cast<uint16_t>(value >> 16));
    appendBigU16(out, static_cast<uint16_t>(value & 0xFFFF));
}

// One event after a delta time of fewer than 16384 ticks.
void appendMidiEvent(Bytes& track, uint32_t delta, std::initializer_list<uint8_t> bytes) {
    if (delta >= 128) track.push_back(static_cast<uint8_t>(0x80 | (delta >> 7)));
    track.push_back(static_cast<uint8_t>(delta & 0x7F));
    track.insert(track.end(), bytes);
}

// Format 1 at 96 ticks a quarter note: a tempo track (100 quarters a minute), a
// melody on channel 0 and a bass on channel 1, two bars of four quarters each.
Bytes makeMidi() {
    Bytes tempo;
    appendMidiEvent(tempo, 0, {0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0});  // 600000 us a quarter
    appendMidiEvent(tempo, 0, {0xFF, 0x2F, 0x00});
    Bytes melody;
    appendMidiEvent(melody, 0, {0xC0, 73});  // a flute
    const uint8_t tune[8] = {72, 76, 79, 76, 74, 77, 81, 79};
    for (uint8_t note : tune) {
        appendMidiEvent(melody, 0, {0x90, note, 100});
        appendMidiEvent(melody, 96, {0x80, note, 0});
    }
    appendMidiEvent(melody, 0, {0xFF, 0x2F, 0x00});
    Bytes bass;
    appendMidiEvent(bass, 0, {0xC1, 32});  // an acoustic bass
    for (uint8_t note : {48, 53}) {
        appendMidiEvent(bass, 0, {0x91, note, 90});
        appendMidiEvent(bass, 4 * 96, {0x81, note, 0});
    }
    appendMidiEvent(bass, 0, {0xFF, 0x2F, 0x00});

    Bytes file = {'M', 'T', 'h', 'd'};
    appendBigU32(file, 6);
    appendBigU16(file, 1);
    appendBigU16(file, 3);
    appendBigU16(file, 96);
    for (const Bytes* track : {&tempo, &melody, &bass}) {
        file.insert(file.end(), {'M', 'T', 'r', 'k'});
        appendBigU32(file, static_cast<uint32_t>(track->size()));
        file.insert(file.end(), track->begin(), track->end());
    }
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
              writeFile(dir + "/genmidi.op2", makeBank()) &&
              writeFile(dir + "/sample.mus", musFile(makeScore(), {0, 5, 100 + 36, 100 + 38}, 2)) &&
              writeFile(dir + "/sample.mid", makeMidi());
    for (const auto& [subdirectory, header, data, sounds, tunes] :
         {std::tuple{"wolf3d", "AUDIOHED.WL6", "AUDIOT.WL6", Wolf3dSounds, Wolf3dTunes},
          std::tuple{"spear", "audiohed.sod", "audiot.sod", SpearSounds, SpearTunes}}) {
        std::error_code error;
        std::filesystem::create_directory(dir + "/" + subdirectory, error);
        const AudioPairBytes pair = gameShapedPair(sounds, tunes);
        ok = ok && !error && writeFile(dir + "/" + subdirectory + "/" + header, pair.header) &&
             writeFile(dir + "/" + subdirectory + "/" + data, pair.data);
    }
    if (!ok) {
        std::fprintf(stderr, "make_samples: cannot write the samples into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}

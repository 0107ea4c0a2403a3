// Writers of MUS and OP2 files and their little-endian fields, for the programs
// around the two tools: mid2mus writes its scores with them, and the demo's sample
// maker, the benchmarks' input generator, the fuzz seeds and the test fixtures build
// the project's own inputs with them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace sampledata {

using Bytes = std::vector<uint8_t>;

void appendU16(Bytes& out, uint16_t value);
void appendU32(Bytes& out, uint32_t value);

// MUS event types, as the event byte's bits 6 to 4 carry them.
enum EventType : uint8_t {
    ReleaseNote = 0,
    PlayNote = 1,
    PitchWheel = 2,
    SystemEvent = 3,
    Controller = 4,
    MeasureEnd = 5,
    ScoreEnd = 6,
};

// A score body being written: event groups, each closed by its delay.
struct ScoreBody {
    Bytes body;
    size_t lastEvent = 0;
    uint32_t events = 0;  // every event, the score end included
    uint32_t groups = 0;  // groups closed by a delay
    uint32_t notes = 0;   // play-note events
};

void addEvent(ScoreBody& score, EventType type, uint8_t channel, std::initializer_list<uint8_t> data);
void addNote(ScoreBody& score, uint8_t channel, uint8_t note);
void addNote(ScoreBody& score, uint8_t channel, uint8_t note, uint8_t volume);
void addRelease(ScoreBody& score, uint8_t channel, uint8_t note);
// Marks the last event as the group's last and appends the delay in ticks of 1/128 s.
void endGroup(ScoreBody& score, uint32_t ticks);
void appendScore(ScoreBody& score, const ScoreBody& more);

// A whole MUS file: the 16-byte header, the instrument list, the body.
Bytes musFile(const Bytes& body, const std::vector<uint16_t>& instruments, uint16_t primaryChannels);

// One 16-byte OP2 instrument voice; each operator is characteristic, attack/decay,
// sustain/release, waveform, key scale, level.
struct OperatorBytes {
    uint8_t bytes[6];
};
void appendVoice(Bytes& out, const OperatorBytes& modulator, uint8_t feedback, const OperatorBytes& carrier,
                 int16_t noteOffset);

bool writeFile(const std::string& path, const Bytes& bytes);

}  // namespace sampledata

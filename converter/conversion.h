// SPDX-License-Identifier: MIT
// Conversion loop: plays the MUS score body group by group into the register stream.
#pragma once

#include <cstdint>

namespace tolvane {

enum MusEventType : uint8_t {
    ReleaseNote = 0,
    PlayNote = 1,
    PitchWheel = 2,
    SystemEvent = 3,
    Controller = 4,
    MeasureEnd = 5,
    ScoreEnd = 6,
    ReservedEvent = 7,
};

constexpr int32_t SizeLimit = 64000;  // bytes of register stream
constexpr int32_t NoPosition = -1;

extern int32_t currentTime;  // ticks of 1/128 s of the completed groups
extern int32_t soundingNotes;
extern int32_t groupPeak;
extern int32_t playingPeak;
extern bool truncated;

struct DelayRead {
    uint32_t ticks;
    int32_t next;  // position after the delay, or NoPosition when the body ended inside it
};

// Plays the events from position to the group's last; returns the position of the
// delay that follows, or NoPosition at the score end (or the end of the body).
int32_t playEventGroup(int32_t position);
DelayRead readDelay(int32_t position);

// IMF delay units (1/700 s) for a tick count, rounded down and at most 65535.
uint16_t imfDelayFor(uint32_t ticks);

void convertScore();

// Every record of the conversion (register stream, voices, channels and the counters
// above) back to the state in which a run of the program starts its conversion: an
// empty stream, every voice free, every channel fresh. One run makes one conversion;
// the tests, the fuzz harness and the benchmarks make many. The score and the bank
// are the inputs' own: releaseInputs empties them.
void resetConverter();

}  // namespace tolvane

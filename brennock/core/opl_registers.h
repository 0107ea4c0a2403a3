// SPDX-License-Identifier: MIT
// The OPL2's registers as brennock reads them: which exist, which voice each belongs
// to, and the pitch a voice's F-number and block give.
#pragma once

#include <cstdint>
#include <string>

namespace brennock {

constexpr int OplVoices = 9;
constexpr uint32_t OplSampleRate = 49716;  // the chip's own output rate: 14.31818 MHz / 288

// The register numbers an OPL2 has.
bool isOplRegister(uint8_t reg);

// The voice (0-8) whose operator or voice register reg is; -1 for the chip's own
// registers (test, timers, rhythm and depth).
int voiceOfRegister(uint8_t reg);
// Whether reg is one of a voice's operator registers (0x20-0xF5) or its
// feedback/connection register (0xC0-0xC8): what an instrument sets.
bool isInstrumentRegister(uint8_t reg);

// The tone a voice plays for a 10-bit F-number and a 3-bit block, in Hz.
double oplFrequency(uint32_t fNumber, uint32_t block);
// The nearest equal-tempered note of a frequency, as a MIDI note number (69 is A4 at
// 440 Hz), and its name ("C4", "F#3").
int nearestNote(double hertz);
std::string noteName(int note);

}  // namespace brennock

// SPDX-License-Identifier: MIT
// A stand-in for the OPL emulator that records each register write with the number
// of samples the renderer had taken from it before the write, and gives silence.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "opl_emulators.h"

namespace brennocktest {

struct RecordedWrite {
    uint64_t sample;
    uint8_t reg;
    uint8_t value;
    bool operator==(const RecordedWrite&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const RecordedWrite& write) {
    return out << "{" << write.sample << ", 0x" << std::hex << int{write.reg} << ", 0x" << int{write.value} << std::dec
               << "}";
}

class RecordingChip : public brennock::OplChip {
public:
    void write(uint8_t reg, uint8_t value) override { writes.push_back({generated, reg, value}); }
    void generate(int16_t* samples, size_t count) override {
        for (size_t i = 0; i < count; ++i) samples[i] = 0;
        generated += count;
    }
    std::vector<RecordedWrite> writes;
    uint64_t generated = 0;
};

}  // namespace brennocktest

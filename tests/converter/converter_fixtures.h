// SPDX-License-Identifier: MIT
// What the converter's unit tests share: the register writes the stream holds, the
// voices that sound, and a plain instrument record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <vector>

#include "instrument_bank.h"
#include "register_stream.h"
#include "voices.h"

namespace convertertest {

// A register write: the register and the value, as given to the stream or as recorded.
struct Write {
    int reg;
    int value;
    bool operator==(const Write&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Write& write) {
    char text[24];
    std::snprintf(text, sizeof text, "(%02X,%02X)", write.reg, write.value);
    return out << text;
}

inline int32_t recordCount() { return tolvane::streamLength() / 4; }

// The writes of the stream's records from record firstRecord (not a byte offset) on.
inline std::vector<Write> recordedWrites(int32_t firstRecord = 0) {
    std::vector<Write> writes;
    for (int32_t at = firstRecord * 4; at < tolvane::streamLength(); at += 4) {
        writes.push_back({tolvane::registerStream.buffer[at], tolvane::registerStream.buffer[at + 1]});
    }
    return writes;
}

inline int32_t soundingVoiceCount() {
    int32_t count = 0;
    for (int32_t voice = 0; voice < tolvane::voiceCount; ++voice) {
        count += tolvane::voiceTable[voice].noteKey != tolvane::FreeKey;
    }
    return count;
}

// Every record alike but for the tests' own changes: connection bit 0, levels that
// are neither 0 nor 63 and key-scale bits set, so that each level write shows; the
// offset of -12 makes the played note the sounding note.
inline tolvane::InstrumentRecord plainRecord() {
    tolvane::InstrumentRecord record{};
    record.voices[0].modulator = {0x21, 0xF0, 0x44, 0x00, 0x40, 0x05};
    record.voices[0].feedback = 0x0E;
    record.voices[0].carrier = {0x22, 0xF1, 0x45, 0x01, 0x80, 0x0A};
    record.voices[0].noteOffset = -12;
    return record;
}

}  // namespace convertertest

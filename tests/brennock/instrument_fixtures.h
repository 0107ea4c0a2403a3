// SPDX-License-Identifier: MIT
// Instrument files written here from the formats' published layouts, independently of
// brennock's writers: an SBI instrument and OP2, WOPL, TMB and IBK banks of one
// instrument table, so that a test can hand brennock the same instruments in each.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

namespace instrumentfixtures {

using testsupport::Bytes;

// An instrument as the tests give it: the eleven registers in the SBI order (0x20,
// 0x23, 0x40, 0x43, 0x60, 0x63, 0x80, 0x83, 0xE0, 0xE3, 0xC0), a transpose for a
// melodic program or the key a drum sounds at.
struct Voice {
    std::string name;
    std::array<uint8_t, 11> regs{};
    int8_t transpose = 0;  // melodic: semitones
    uint8_t drumKey = 0;   // percussion: the key it sounds at
};

// A voice whose bytes tell its place: every register differs from place to place.
inline Voice voiceAt(int place, const std::string& name = "") {
    Voice voice;
    voice.name = name;
    for (int i = 0; i < 11; ++i) voice.regs[static_cast<size_t>(i)] = static_cast<uint8_t>(place * 11 + i + 1);
    voice.regs[8] &= 7;  // waveforms 0 to 7
    voice.regs[9] &= 7;
    voice.regs[10] &= 0x0F;
    voice.transpose = static_cast<int8_t>(place % 5 - 2);
    voice.drumKey = static_cast<uint8_t>(30 + place % 50);
    return voice;
}

inline void putName(Bytes& out, const std::string& name, size_t size) {
    for (size_t i = 0; i < size; ++i) out.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
}

inline void putBigEndian16(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// SBI: "SBI" 0x1A, 32 bytes of name, the eleven registers, five bytes of padding.
inline Bytes sbiFile(const std::string& name, const std::array<uint8_t, 16>& bytes) {
    Bytes out = {'S', 'B', 'I', 0x1A};
    putName(out, name, 32);
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// IBK: "IBK" 0x1A, 128 instruments of 16 bytes, 128 names of 9 bytes.
inline Bytes ibkBank(const std::vector<Voice>& melodic) {
    Bytes out = {'I', 'B', 'K', 0x1A};
    for (size_t i = 0; i < 128; ++i) {
        out.insert(out.end(), melodic[i].regs.begin(), melodic[i].regs.end());
        out.insert(out.end(), {0, static_cast<uint8_t>(melodic[i].transpose), 0, 0, 0});
    }
    for (size_t i = 0; i < 128; ++i) putName(out, melodic[i].name.substr(0, 8), 9);
    return out;
}

// TMB: 256 records of 13 bytes, no header: the registers, transpose (for a drum the
// key it sounds at), velocity.
inline Bytes tmbBank(const std::vector<Voice>& melodic, const std::vector<Voice>& percussion) {
    Bytes out;
    for (size_t i = 0; i < 256; ++i) {
        const Voice& voice = i < 128 ? melodic[i] : percussion[i - 128];
        out.insert(out.end(), voice.regs.begin(), voice.regs.end());
        out.push_back(i < 128 ? static_cast<uint8_t>(voice.transpose) : voice.drumKey);
        out.push_back(0);
    }
    return out;
}

// An OP2 voice: modulator (0x20, 0x60, 0x80, 0xE0, key scale, level), feedback,
// carrier, a reserved byte, s16 note offset.
inline void putOp2Voice(Bytes& out, const std::array<uint8_t, 11>& r, int16_t offset) {
    out.insert(out.end(),
               {r[0], r[4], r[6], r[8], static_cast<uint8_t>(r[2] & 0xC0), static_cast<uint8_t>(r[2] & 0x3F), r[10],
                r[1], r[5], r[7], r[9], static_cast<uint8_t>(r[3] & 0xC0), static_cast<uint8_t>(r[3] & 0x3F), 0});
    testsupport::appendU16(out, static_cast<uint16_t>(offset));
}

// OP2: "#OPL_II#", 175 records (programs, then drums 35 to 81), 175 names of 32 bytes.
// A drum sounds at its key (fixed pitch); with withNames false the bank ends before
// the names, as the one of the sample data does.
inline Bytes op2Bank(const std::vector<Voice>& melodic, const std::vector<Voice>& percussion, bool withNames = true) {
    Bytes out = {'#', 'O', 'P', 'L', '_', 'I', 'I', '#'};
    for (size_t i = 0; i < 175; ++i) {
        const bool drum = i >= 128;
        const Voice& voice = drum ? percussion[35 + i - 128] : melodic[i];
        testsupport::appendU16(out, drum ? 1 : 0);
        out.push_back(128);
        out.push_back(drum ? voice.drumKey : 0);
        putOp2Voice(out, voice.regs, drum ? 0 : voice.transpose);
        putOp2Voice(out, {}, 0);
    }
    if (withNames)
        for (size_t i = 0; i < 175; ++i) putName(out, (i < 128 ? melodic[i] : percussion[35 + i - 128]).name, 32);
    return out;
}

// WOPL of one melodic and one percussion bank (more of each, empty, when banks is
// larger): the header, the banks' records from version 2 on, then the instruments,
// carrier before modulator.
inline Bytes woplBank(uint16_t version, const std::vector<Voice>& melodic, const std::vector<Voice>& percussion,
                      uint16_t banks = 1) {
    Bytes out = {'W', 'O', 'P', 'L', '3', '-', 'B', 'A', 'N', 'K', 0};
    testsupport::appendU16(out, version);
    putBigEndian16(out, banks);
    putBigEndian16(out, banks);
    out.insert(out.end(), {0, 0});
    if (version >= 2)
        for (int bank = 0; bank < 2 * banks; ++bank) {
            putName(out, "bank", 32);
            out.insert(out.end(), {static_cast<uint8_t>(bank), 0});
        }
    auto instrument = [&](const Voice* voice, bool drum) {
        putName(out, voice ? voice->name : "", 32);
        putBigEndian16(out, static_cast<uint16_t>(voice && !drum ? voice->transpose : 0));
        putBigEndian16(out, 0);
        out.insert(out.end(), {0, 0, static_cast<uint8_t>(voice && drum ? voice->drumKey : 0),
                               static_cast<uint8_t>(voice ? 0 : 4), voice ? voice->regs[10] : uint8_t{0}, 0});
        const std::array<uint8_t, 11> r = voice ? voice->regs : std::array<uint8_t, 11>{};
        out.insert(out.end(), {r[1], r[3], r[5], r[7], r[9], r[0], r[2], r[4], r[6], r[8]});  // carrier, modulator
        out.insert(out.end(), 10, 0);                                                         // the second pair
        if (version >= 3) out.insert(out.end(), 4, 0);
    };
    for (int bank = 0; bank < banks; ++bank)
        for (size_t i = 0; i < 128; ++i) instrument(bank == 0 ? &melodic[i] : nullptr, false);
    for (int bank = 0; bank < banks; ++bank)
        for (size_t i = 0; i < 128; ++i) instrument(bank == 0 ? &percussion[i] : nullptr, true);
    return out;
}

// 128 melodic voices and 128 drums, each of its own bytes, some named.
inline std::vector<Voice> melodicVoices() {
    std::vector<Voice> voices;
    for (int i = 0; i < 128; ++i) voices.push_back(voiceAt(i, i == 0 ? "Piano" : i == 5 ? "EPiano2" : ""));
    return voices;
}
inline std::vector<Voice> drumVoices() {
    std::vector<Voice> voices;
    for (int i = 0; i < 128; ++i) voices.push_back(voiceAt(200 + i, i == 38 ? "Snare" : ""));
    return voices;
}

}  // namespace instrumentfixtures

// SPDX-License-Identifier: MIT
// Standard MIDI file: starts with the chunk "MThd"; mid2mus reads the rest. The MUS
// score and the OP2 bank are laid out as the head of
// tools/music_formats/music_formats.cpp describes them; brennock walks a score's events
// only to measure its length.
#include "tune_files.h"

#include <algorithm>

#include "music_formats.h"
#include "paths.h"

namespace brennock {

namespace {

using musicformats::MusHeaderSize;

constexpr size_t Op2RecordSize = 36;  // flags, fine tune, fixed note, then two voices of 16 bytes
constexpr size_t Op2BankSize = 8 + musicformats::BankRecordCount * Op2RecordSize;
constexpr size_t Op2NameSize = 32;  // each record's name after the records, padded with NULs

// The data bytes of the event at body[at], or -1 when the score ends there.
int64_t eventDataSize(const Bytes& body, size_t end, size_t at) {
    switch ((body[at] >> 4) & 7) {
        case musicformats::ReleaseNote:
        case musicformats::PitchWheel:
        case musicformats::SystemEvent: return 1;
        case musicformats::PlayNote: return at + 1 < end && (body[at + 1] & 0x80) != 0 ? 2 : 1;
        case musicformats::Controller: return 2;
        case musicformats::ScoreEnd: return -1;
        default: return 0;
    }
}

}  // namespace

TuneKind tuneKind(const Bytes& bytes) {
    if (startsWith(bytes, "MThd")) return TuneKind::Midi;
    if (startsWith(bytes, std::string("MUS\x1A", 4))) return TuneKind::Mus;
    return TuneKind::Neither;
}

std::string tuneBaseName(const std::string& path) {
    std::string name = fileNameOf(path);
    size_t dot = name.find('.', 1);
    return dot == std::string::npos ? name : name.substr(0, dot);
}

uint64_t musScoreTicks(const Bytes& mus) {
    if (mus.size() < MusHeaderSize) return 0;
    const size_t start = u16At(mus, 6);
    const size_t end = std::min(mus.size(), start + size_t{u16At(mus, 4)});
    uint64_t ticks = 0;
    size_t at = start;
    while (at < end) {
        const bool lastOfGroup = (mus[at] & 0x80) != 0;
        const int64_t data = eventDataSize(mus, end, at);
        if (data < 0) break;
        at += 1 + static_cast<size_t>(data);
        if (at > end || !lastOfGroup) continue;
        uint64_t delay = 0;
        bool whole = false;
        while (at < end && !whole) {
            delay = delay * 128 + (mus[at] & 0x7F);
            whole = (mus[at++] & 0x80) == 0;
        }
        if (whole) ticks += delay;
    }
    return ticks;
}

std::string op2BankProblem(const Bytes& bytes) {
    if (!startsWith(bytes, "#OPL_II#")) return "it does not start with the OP2 signature #OPL_II#";
    if (bytes.size() < Op2BankSize)
        return "it holds " + std::to_string(bytes.size()) + " bytes, fewer than the " + std::to_string(Op2BankSize) +
               " of 175 instruments";
    return "";
}

// A voice: the modulator's six bytes (0x20, 0x60, 0x80, 0xE0, key scale and level of
// 0x40), the feedback (0xC0), the carrier's six; tolvane writes 0x40 as the level or'd
// with the key scale, the carrier's level and a heard modulator's scaled by the note.
std::vector<NamedInstrument> op2Instruments(const Bytes& bank) {
    std::vector<NamedInstrument> instruments;
    const size_t records = musicformats::BankRecordCount;
    if (!op2BankProblem(bank).empty() || bank.size() < Op2BankSize + records * Op2NameSize) return instruments;
    for (size_t i = 0; i < records; ++i) {
        const size_t nameAt = Op2BankSize + i * Op2NameSize;
        const auto nameEnd = std::find(bank.begin() + static_cast<std::ptrdiff_t>(nameAt),
                                       bank.begin() + static_cast<std::ptrdiff_t>(nameAt + Op2NameSize), 0);
        const std::string name(bank.begin() + static_cast<std::ptrdiff_t>(nameAt), nameEnd);
        if (name.empty()) continue;
        for (size_t voice = 0; voice < 2; ++voice) {
            const uint8_t* v = bank.data() + 8 + i * Op2RecordSize + 4 + voice * 16;
            const uint8_t* m = v;
            const uint8_t* c = v + 7;
            const uint8_t connection = v[6] & 0x0F;
            const bool additive = (connection & 1) != 0;
            const auto level = [](const uint8_t* op) { return static_cast<uint8_t>(op[4] | op[5]); };
            instruments.push_back({{m[0], static_cast<uint8_t>(level(m) & (additive ? 0xC0 : 0xFF)), m[1], m[2], m[3],
                                    c[0], static_cast<uint8_t>(level(c) & 0xC0), c[1], c[2], c[3], connection},
                                   name});
        }
    }
    return instruments;
}

}  // namespace brennock

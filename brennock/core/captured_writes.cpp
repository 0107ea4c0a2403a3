// SPDX-License-Identifier: MIT
// From captured writes to a music chunk (the chunk's layout is at the head of
// chunk_kinds.cpp: a length word, then records of register, value and a 16-bit delay
// in the layout's units after the write).
//
// The rules, in the order they apply:
//   - A capture holds one chip. A write to a second chip is refused; so is a write to
//     the OPL3's second register bank, but for 0x104 and 0x105 set to 0, which leave
//     the chip an OPL2 (captures of an OPL3 begin with them) and are dropped. A
//     register of the first bank that the OPL2 lacks is refused.
//   - Time starts at the first write (the silence a capture begins with is dropped)
//     and ends with the capture's length, so that the last write's delay keeps the
//     silence the tune ends with before it loops. Each write's tick is its time
//     rounded to the nearest tick of the rate, so the rounding error never grows:
//     the chunk lasts the capture's length within half a tick.
//   - A delay past the record's 65535 is carried by records that write 0 to register
//     0, which the chip does not have and the game's players skip.
//   - --drop-voice N leaves out every write to voice N's registers. Voice 0 (where the
//     game plays its AdLib sounds, so music there is cut off by every sound) moves to
//     the lowest voice the capture leaves free; in rhythm mode voices 6 to 8 play the
//     drums where the chip puts them, so none of them is moved or taken.
//   - --compact drops a write of the value the register holds already, and a write
//     that another to the same register replaces in the same tick with no key-on
//     register (0xB0-0xB8, 0xBD) written between: the chip is written the records of
//     a tick with no sample between them, so either leaves what it sounds as it was.
//     A key-on register is never dropped for a later write, since a key-on and a
//     key-off in one tick still restart the envelope.
//   - Past CaptureStreamLimit bytes of records the chunk is cut at a record, and the
//     voices still keyed on (and the drums) are keyed off, as tolvane cuts a tune.
#include "captured_writes.h"

#include <array>
#include <bitset>

#include "failures.h"
#include "opl_registers.h"

namespace brennock {

namespace {

constexpr uint32_t MaxDelay = 65535;
constexpr size_t RecordSize = 4;
constexpr uint8_t RhythmRegister = 0xBD;
constexpr uint8_t RhythmOn = 0x20;
constexpr uint8_t Drums = 0x1F;
constexpr uint8_t KeyOn = 0x20;

std::string hex(unsigned value, int digits) {
    static const char* const figures = "0123456789ABCDEF";
    std::string text = "0x";
    for (int digit = digits - 1; digit >= 0; --digit) text += figures[(value >> (4 * digit)) & 0xF];
    return text;
}

std::string offsetOf(const std::string& name, const CapturedWrite& write) {
    return name + ": offset " + std::to_string(write.at);
}

bool isKeyRegister(uint8_t reg) { return (reg >= 0xB0 && reg <= 0xB8) || reg == RhythmRegister; }

// The writes the OPL2 takes; the harmless resets of the OPL3's second bank dropped.
std::vector<CapturedWrite> oplTwoWrites(const OplCaptureData& capture, const std::string& name) {
    std::vector<CapturedWrite> kept;
    kept.reserve(capture.writes.size());
    for (const CapturedWrite& write : capture.writes) {
        if (write.chip != 0)
            throw Failure(offsetOf(name, write) + ": a write to a second chip (register " + hex(write.reg, 2) +
                          "); the game has one OPL2, so brennock takes the capture of one chip only");
        if (write.bank != 0) {
            if ((write.reg == 0x04 || write.reg == 0x05) && write.value == 0) continue;
            throw Failure(offsetOf(name, write) + ": an OPL3-only write (register " + hex(0x100u + write.reg, 3) +
                          " = " + hex(write.value, 2) +
                          ", of the OPL3's second register bank); the game's chip is an OPL2, which has "
                          "only the first bank's registers");
        }
        if (!isOplRegister(write.reg))
            throw Failure(offsetOf(name, write) + ": register " + hex(write.reg, 2) +
                          " is not one of the OPL2's; the game's chip would not take it");
        kept.push_back(write);
    }
    return kept;
}

// The register of voice `to` that plays the part reg has for its own voice.
uint8_t movedRegister(uint8_t reg, int to) {
    const uint8_t group = reg & 0xE0;
    if (group == 0xA0 || group == 0xC0) return static_cast<uint8_t>((reg & 0xF0) + to);
    const int role = ((reg & 0x1F) & 7) / 3;  // 0 modulator, 1 carrier
    return static_cast<uint8_t>(group + (to / 3) * 8 + to % 3 + 3 * role);
}

std::string voiceList(const std::array<uint32_t, OplVoices>& uses) {
    std::string text;
    for (int voice = 0; voice < OplVoices; ++voice) {
        text += text.empty() ? "" : ", ";
        text += "voice " + std::to_string(voice) + " (" + std::to_string(uses[static_cast<size_t>(voice)]) +
                (uses[static_cast<size_t>(voice)] == 1 ? " write)" : " writes)");
    }
    return text;
}

// Drops the voice asked for, then moves voice 0's writes to a free voice.
void moveVoices(std::vector<CapturedWrite>& writes, const CaptureOptions& options, const std::string& name,
                CapturedMusic& music) {
    std::array<uint32_t, OplVoices> uses{};
    for (const CapturedWrite& write : writes) {
        const int voice = voiceOfRegister(write.reg);
        if (voice >= 0) ++uses[static_cast<size_t>(voice)];
        if (write.reg == RhythmRegister && (write.value & RhythmOn) != 0) music.rhythm = true;
    }
    if (options.dropVoice >= 0) {
        std::vector<CapturedWrite> kept;
        kept.reserve(writes.size());
        for (const CapturedWrite& write : writes)
            if (voiceOfRegister(write.reg) != options.dropVoice) kept.push_back(write);
        music.droppedWrites = uses[static_cast<size_t>(options.dropVoice)];
        uses[static_cast<size_t>(options.dropVoice)] = 0;
        writes.swap(kept);
    }
    if (uses[0] == 0) return;
    const int lastFree = music.rhythm ? 5 : OplVoices - 1;
    int to = 1;
    while (to <= lastFree && uses[static_cast<size_t>(to)] != 0) ++to;
    if (to > lastFree) {
        if (music.rhythm)
            throw Failure(name + " plays voice 0 and, in rhythm mode, leaves none of voices 1 to 5 free for it (" +
                          voiceList(uses) +
                          "); the game plays its AdLib sounds on voice 0. Give --drop-voice N to leave voice N out");
        throw Failure(name + " uses all nine voices: " + voiceList(uses) +
                      "; the game keeps voice 0 for its AdLib sounds and plays music on voices 1 to 8. Give "
                      "--drop-voice N to leave voice N out");
    }
    for (CapturedWrite& write : writes)
        if (voiceOfRegister(write.reg) == 0) write.reg = movedRegister(write.reg, to);
    music.moves.push_back({0, to});
}

struct TimedWrite {
    uint64_t tick;
    uint8_t reg;
    uint8_t value;
};

std::vector<TimedWrite> retimed(const std::vector<CapturedWrite>& writes, uint64_t start, uint64_t units,
                                uint32_t rate) {
    std::vector<TimedWrite> timed;
    timed.reserve(writes.size());
    for (const CapturedWrite& write : writes)
        timed.push_back({ticksAt(write.time - start, units, rate), write.reg, write.value});
    return timed;
}

std::vector<TimedWrite> compacted(const std::vector<TimedWrite>& writes) {
    std::vector<bool> keep(writes.size(), true);
    for (size_t end = writes.size(); end > 0;) {
        size_t begin = end - 1;
        while (begin > 0 && writes[begin - 1].tick == writes[end - 1].tick) --begin;
        std::bitset<256> laterInTick;
        for (size_t i = end; i-- > begin;) {
            const uint8_t reg = writes[i].reg;
            if (isKeyRegister(reg)) laterInTick.reset();
            else if (laterInTick[reg]) keep[i] = false;
            else laterInTick[reg] = true;
        }
        end = begin;
    }
    std::array<int, 256> held;
    held.fill(-1);
    std::vector<TimedWrite> kept;
    kept.reserve(writes.size());
    for (size_t i = 0; i < writes.size(); ++i) {
        if (!keep[i] || held[writes[i].reg] == writes[i].value) continue;
        held[writes[i].reg] = writes[i].value;
        kept.push_back(writes[i]);
    }
    return kept;
}

struct ChunkWriter {
    Bytes records;
    std::array<uint8_t, 256> held{};
    uint64_t ticks = 0;
    bool full = false;

    bool add(uint8_t reg, uint8_t value, uint32_t delay) {
        if (records.size() + RecordSize > CaptureStreamLimit) return full = true, false;
        records.insert(records.end(),
                       {reg, value, static_cast<uint8_t>(delay & 0xFF), static_cast<uint8_t>(delay >> 8)});
        held[reg] = value;
        ticks += delay;
        return true;
    }
    // A write, then its delay, carried past 65535 by writes to register 0.
    bool addWithDelay(uint8_t reg, uint8_t value, uint64_t delay) {
        uint32_t first = delay > MaxDelay ? MaxDelay : static_cast<uint32_t>(delay);
        if (!add(reg, value, first)) return false;
        for (delay -= first; delay > 0; delay -= first) {
            first = delay > MaxDelay ? MaxDelay : static_cast<uint32_t>(delay);
            if (!add(0, 0, first)) return false;
        }
        return true;
    }
    // What still sounds at a cut, keyed off.
    void keyOff() {
        for (uint8_t voice = 0; voice < OplVoices; ++voice) {
            const uint8_t reg = static_cast<uint8_t>(0xB0 + voice);
            if ((held[reg] & KeyOn) != 0)
                records.insert(records.end(), {reg, static_cast<uint8_t>(held[reg] & ~KeyOn), 0, 0});
        }
        if ((held[RhythmRegister] & Drums) != 0)
            records.insert(records.end(), {RhythmRegister, static_cast<uint8_t>(held[RhythmRegister] & ~Drums), 0, 0});
    }
};

ChunkWriter writtenChunk(const std::vector<TimedWrite>& timed, uint64_t wholeTicks) {
    ChunkWriter writer;
    for (size_t i = 0; i < timed.size(); ++i) {
        const uint64_t next = i + 1 < timed.size() ? timed[i + 1].tick : wholeTicks;
        if (!writer.addWithDelay(timed[i].reg, timed[i].value, next - timed[i].tick)) break;
    }
    if (writer.full) writer.keyOff();
    return writer;
}

}  // namespace

uint64_t ticksAt(uint64_t time, uint64_t unitsPerSecond, uint64_t rate) {
    const uint64_t whole = time / unitsPerSecond;
    const uint64_t part = time % unitsPerSecond;
    return whole * rate + (part * rate + unitsPerSecond / 2) / unitsPerSecond;
}

CapturedMusic capturedMusic(const OplCaptureData& capture, const CaptureOptions& options, const std::string& name) {
    CapturedMusic music;
    std::vector<CapturedWrite> writes = oplTwoWrites(capture, name);
    moveVoices(writes, options, name, music);
    if (writes.empty()) throw Failure(name + " holds no register write the game's chip would play");
    const uint64_t start = writes.front().time;
    const uint64_t end = capture.length > writes.back().time ? capture.length : writes.back().time;
    const std::vector<TimedWrite> timed = retimed(writes, start, capture.unitsPerSecond, options.rate);
    music.wholeTicks = ticksAt(end - start, capture.unitsPerSecond, options.rate);
    const ChunkWriter plain = writtenChunk(timed, music.wholeTicks);
    const std::vector<TimedWrite> kept = options.compact ? compacted(timed) : std::vector<TimedWrite>{};
    const ChunkWriter chosen = options.compact ? writtenChunk(kept, music.wholeTicks) : plain;
    music.compacted = options.compact;
    if (options.compact) {
        // What the chunk loses: a dropped write can also make a long delay need one
        // record of register 0 more or fewer, so the chunks are measured, not the writes.
        const size_t droppedBytes = (timed.size() - kept.size()) * RecordSize;
        music.compactSaved = plain.full ? droppedBytes : plain.records.size() - chosen.records.size();
    }
    music.cut = chosen.full;
    music.ticks = chosen.ticks;
    music.writes = static_cast<uint32_t>(chosen.records.size() / RecordSize);
    const size_t size = chosen.records.size();
    music.chunk = {static_cast<uint8_t>(size & 0xFF), static_cast<uint8_t>(size >> 8)};
    music.chunk.insert(music.chunk.end(), chosen.records.begin(), chosen.records.end());
    return music;
}

}  // namespace brennock

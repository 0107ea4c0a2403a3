// SPDX-License-Identifier: MIT
// A note starts when a voice is keyed on (bit 5 of 0xB0-0xB8 set) and ends when it is
// keyed off; a change of F-number or block while it sounds ends it and starts the
// next one at the new pitch, but for a change at the very time the note started
// (the two registers of a pitch are written one after the other). Writes to a voice's operator or connection registers
// at one time count as one instrument change.
#include "note_timeline.h"

#include <algorithm>
#include <array>

#include "chunk_playing.h"
#include "opl_registers.h"

namespace brennock {

namespace {

constexpr uint8_t KeyOnBit = 0x20;

struct VoiceState {
    uint32_t fNumber = 0;
    uint32_t block = 0;
    bool keyed = false;
    size_t note = 0;  // index of the sounding note
};

class NoteTracker {
public:
    explicit NoteTracker(Timeline& timeline) : timeline_(timeline) {}

    void write(const ChipWrite& write) {
        if (!isOplRegister(write.reg)) {
            auto& missing = timeline_.missingRegisters;
            if (std::find(missing.begin(), missing.end(), write.reg) == missing.end()) missing.push_back(write.reg);
            return;
        }
        const int voice = voiceOfRegister(write.reg);
        if (voice < 0) return;
        if (voice == 0) ++timeline_.voiceZeroWrites;
        if (isInstrumentRegister(write.reg)) return noteInstrument(voice, write.sample);
        VoiceState& state = voices_[static_cast<size_t>(voice)];
        const uint32_t fNumber = (write.reg & 0xF0) == 0xA0 ? (state.fNumber & 0x300) | write.value
                                                            : (state.fNumber & 0xFF) | ((write.value & 3u) << 8);
        const uint32_t block = (write.reg & 0xF0) == 0xB0 ? (write.value >> 2) & 7u : state.block;
        const bool keyed = (write.reg & 0xF0) == 0xB0 ? (write.value & KeyOnBit) != 0 : state.keyed;
        const bool pitchChanged = fNumber != state.fNumber || block != state.block;
        Note* sounding = state.keyed ? &timeline_.notes[state.note] : nullptr;
        if (sounding != nullptr && keyed && pitchChanged && sounding->start == write.sample) {
            // The second of the two writes that set a pitch: the same note.
            sounding->hertz = oplFrequency(fNumber, block);
            state = {fNumber, block, keyed, state.note};
            return;
        }
        if (sounding != nullptr && (!keyed || pitchChanged)) sounding->end = write.sample;
        if (keyed && (!state.keyed || pitchChanged)) {
            state.note = timeline_.notes.size();
            timeline_.notes.push_back({voice, write.sample, write.sample, oplFrequency(fNumber, block), false});
        }
        state = {fNumber, block, keyed, state.note};
    }

    void end(uint64_t length) {
        for (const VoiceState& state : voices_) {
            if (!state.keyed) continue;
            timeline_.notes[state.note].end = length;
            timeline_.notes[state.note].soundingAtEnd = true;
        }
    }

private:
    void noteInstrument(int voice, uint64_t time) {
        for (auto it = timeline_.instrumentChanges.rbegin(); it != timeline_.instrumentChanges.rend(); ++it) {
            if (it->time != time) break;
            if (it->voice == voice) return;
        }
        timeline_.instrumentChanges.push_back({voice, time});
    }

    Timeline& timeline_;
    std::array<VoiceState, OplVoices> voices_{};
};

void speakerNotes(const Performance& performance, Timeline& timeline) {
    uint8_t sounding = 0;
    for (const ToneChange& tone : performance.tones) {
        if (tone.timerByte == sounding) continue;
        if (sounding != 0) timeline.notes.back().end = tone.sample;
        if (tone.timerByte != 0)
            timeline.notes.push_back({-1, tone.sample, tone.sample,
                                      SpeakerTimerClock / (SpeakerDivisorStep * static_cast<double>(tone.timerByte)),
                                      false});
        sounding = tone.timerByte;
    }
}

}  // namespace

Timeline noteTimeline(ChunkKind kind, const Bytes& chunk) { return noteTimeline(chunkAs(kind, chunk)); }

Timeline noteTimeline(const ChunkValue& chunk, uint32_t musicRate) {
    const ChunkKind kind = chunk.kind;
    Timeline timeline{};
    timeline.unitsPerSecond = kind == ChunkKind::Music ? musicRate : SoundRate;
    // Played at the chunk's own rate, each event lands on its own unit.
    const Performance performance = performChunk(chunk, {musicRate, 1, timeline.unitsPerSecond, false});
    timeline.length = performance.endSample;
    if (kind == ChunkKind::PcSpeaker) {
        speakerNotes(performance, timeline);
        return timeline;
    }
    NoteTracker tracker(timeline);
    for (const ChipWrite& write : performance.writes) tracker.write(write);
    tracker.end(timeline.length);
    return timeline;
}

}  // namespace brennock

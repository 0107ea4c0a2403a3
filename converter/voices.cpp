// SPDX-License-Identifier: MIT
// Voice layer: the 16 MUS channels played on OPL voices 1 to 8. Each note takes the
// first InstrumentVoice of its record alone; voices are chosen by allocateVoice, and
// every change of sound goes to the voice programming operations.
#include "voices.h"

#include <cstring>

#include "conversion.h"
#include "register_stream.h"
#include "voice_programming.h"

namespace tolvane {

VoiceSlot voiceTable[VoiceTableSize];
ChannelState channelTable[ChannelCount];

namespace {

constexpr int32_t TakeoverAge = 640;  // ticks untouched before a same-instrument voice is reused
constexpr int32_t StealMargin = 32;   // ticks by which another instrument's voice must be older
constexpr int32_t PercussionPitch = 60;

// Time arithmetic wraps like the signed 32-bit values it works on.
int32_t wrappedSum(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t wrappedDifference(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

bool isFree(const VoiceSlot& slot) { return slot.noteKey == FreeKey; }

bool belongsTo(const VoiceSlot& slot, int32_t channel) { return !isFree(slot) && (slot.noteKey >> 8) == channel; }

uint16_t noteKeyFor(int32_t channel, int32_t note) {
    return static_cast<uint16_t>(((channel & 0xFF) << 8) | (note & 0xFF));
}

// Melodic channels name the record by the low 8 bits of their instrument, the
// percussion channel by the note; -1 when the note has no record and is dropped.
int32_t instrumentFor(int32_t channel, int32_t note) {
    if (channel == PercussionChannel) return percussionIndex(note);
    const int32_t instrument = channelTable[channel].instrument & 0xFF;
    return instrument < BankRecordCount ? instrument : -1;
}

// Sounding note + signed low byte of noteOffset + 12, brought into the pitch tables'
// 0..127 by whole octaves.
uint8_t playedNoteFor(int32_t soundingNote, int16_t noteOffset) {
    int32_t note = soundingNote + static_cast<int8_t>(static_cast<uint8_t>(noteOffset & 0xFF)) + 12;
    while (note > 127) note -= 12;
    while (note < 0) note += 12;
    return static_cast<uint8_t>(note);
}

int32_t soundingNoteFor(int32_t channel, int32_t note, const InstrumentRecord& record) {
    if ((record.flags & FixedPitch) != 0) return record.fixedNote;
    if (channel == PercussionChannel) return PercussionPitch;
    return note;
}

uint32_t loudness(int32_t noteVolume, int32_t channelVolume) {
    return static_cast<uint32_t>(noteVolume * channelVolume / 127);
}

struct Candidate {
    int32_t voice;
    int32_t time;
};

// Keeps the least recently touched voice; on equal times the later (higher) one.
void considerOlder(Candidate& candidate, int32_t voice, int32_t touchTime) {
    if (touchTime <= candidate.time) candidate = {voice, touchTime};
}

int32_t chooseVictim(const Candidate& same, const Candidate& other) {
    if (same.voice >= 0 && same.time < wrappedSum(other.time, StealMargin)) return same.voice;
    return other.voice;
}

void changeChannelVolume(int32_t channel, int32_t value) {
    channelTable[channel].volume = value;
    for (int32_t voice = 0; voice < voiceCount; ++voice) {
        VoiceSlot& slot = voiceTable[voice];
        if (!belongsTo(slot, channel)) continue;
        slot.touchTime = currentTime;
        setVoiceVolume(voice, *slot.instrumentVoice, loudness(slot.noteVolume, value));
    }
}

void changeChannelPan(int32_t channel, int32_t value) {
    const int32_t pan = value - 64;
    channelTable[channel].pan = static_cast<int8_t>(static_cast<uint8_t>(pan & 0xFF));
    for (int32_t voice = 0; voice < voiceCount; ++voice) {
        VoiceSlot& slot = voiceTable[voice];
        if (!belongsTo(slot, channel)) continue;
        slot.touchTime = currentTime;
        // The sounding voices get the unwrapped value; later notes the 8-bit one.
        setVoicePan(voice, *slot.instrumentVoice, pan);
    }
}

}  // namespace

void resetVoices() {
    // Every byte 0xFF makes each voice free with instrument 255. The instrumentVoice
    // pointer then holds a junk value; it is only read while a voice sounds, and
    // startNote sets it before that.
    std::memset(voiceTable, 0xFF, sizeof voiceTable);
    for (ChannelState& channel : channelTable) {
        channel.volume = 127;
        channel.lastNoteVolume = 100;
    }
}

void noteOn(int32_t channel, int32_t note, int32_t volume) {
    const int32_t instrument = instrumentFor(channel, note);
    if (instrument < 0) return;
    const int32_t voice = allocateVoice(channel == PercussionChannel ? NoSteal : 0, instrument);
    if (voice < 0) return;
    voiceTable[voice].instrument = static_cast<uint8_t>(instrument);
    startNote(voice, channel, note, volume, instrumentBank.records[instrument]);
}

void startNote(int32_t voice, int32_t channel, int32_t note, int32_t volume, const InstrumentRecord& record) {
    VoiceSlot& slot = voiceTable[voice];
    ChannelState& state = channelTable[channel];
    slot.noteKey = noteKeyFor(channel, note);
    slot.touchTime = currentTime;
    if (volume == -1) {
        volume = state.lastNoteVolume;
    } else {
        state.lastNoteVolume = volume;
    }
    slot.noteVolume = static_cast<uint8_t>(volume & 0xFF);
    const InstrumentVoice& instrumentVoice = record.voices[0];
    slot.instrumentVoice = &instrumentVoice;
    programVoice(voice, instrumentVoice);
    setVoicePan(voice, instrumentVoice, state.pan);
    setVoiceVolume(voice, instrumentVoice, loudness(slot.noteVolume, state.volume));
    slot.playedNote = playedNoteFor(soundingNoteFor(channel, note, record), instrumentVoice.noteOffset);
    setVoicePitch(voice, slot.playedNote, state.bend, 1);
}

void releaseVoice(int32_t voice, bool hard) {
    VoiceSlot& slot = voiceTable[voice];
    if (isFree(slot)) return;
    setVoicePitch(voice, slot.playedNote, channelTable[slot.noteKey >> 8].bend, 0);
    slot.noteKey = FreeKey;
    if (hard) {
        writeOperatorPair(0x80, voice, 15, 15);
        writeOperatorPair(0x40, voice, 63, 63);
    }
}

// Voice 0 is never handed out (intended: tunes leave OPL channel 0 alone).
int32_t allocateVoice(int32_t flags, int32_t instrument) {
    int32_t freeVoice = -1;
    Candidate same{-1, currentTime};
    Candidate other{-1, currentTime};
    for (int32_t voice = 1; voice < voiceCount; ++voice) {
        const VoiceSlot& slot = voiceTable[voice];
        const bool sameInstrument = slot.instrument == instrument;
        if (isFree(slot)) {
            if (sameInstrument) return voice;
            freeVoice = voice;
        } else {
            considerOlder(sameInstrument ? same : other, voice, slot.touchTime);
        }
    }
    // Intended: the old note is taken over without a key-off, even while voices are free.
    if (wrappedDifference(currentTime, same.time) >= TakeoverAge) return same.voice;
    if (freeVoice >= 0) return freeVoice;
    const int32_t victim = chooseVictim(same, other);
    if (victim < 0 || (flags & NoSteal) != 0) return -1;
    releaseVoice(victim, true);
    return victim;
}

void noteOff(int32_t channel, int32_t note) {
    const uint16_t key = noteKeyFor(channel, note);
    for (int32_t voice = 0; voice < voiceCount; ++voice) {
        if (voiceTable[voice].noteKey == key) releaseVoice(voice, false);
    }
}

void pitchWheel(int32_t channel, int32_t bend) {
    channelTable[channel].bend = static_cast<int8_t>(bend);
    for (int32_t voice = 0; voice < voiceCount; ++voice) {
        VoiceSlot& slot = voiceTable[voice];
        if (!belongsTo(slot, channel)) continue;
        slot.touchTime = currentTime;
        setVoicePitch(voice, slot.playedNote, bend, 1);
    }
}

void controllerChange(int32_t channel, int32_t controller, int32_t value) {
    switch (controller) {
        case 0: channelTable[channel].instrument = value; break;
        case 3: changeChannelVolume(channel, value); break;
        case 4: changeChannelPan(channel, value); break;
        default: break;
    }
}

}  // namespace tolvane

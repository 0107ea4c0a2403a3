// SPDX-License-Identifier: MIT
// The project's own sample data of the game's audio pair: its sounds and a pair of the
// game's shape. The pair and its chunks are described where brennock reads them
// (brennock/files/audio_pair.cpp, brennock/core/chunk_kinds.cpp,
// brennock/core/game_layouts.cpp); scores and banks at the head of music_formats.cpp.
#include "sample_data.h"

#include <cstdio>

namespace sampledata {

using namespace musicformats;

Bytes pcSpeakerSound(uint16_t priority, const Bytes& samples, const Bytes& tail) {
    Bytes out;
    appendU32(out, static_cast<uint32_t>(samples.size()));
    appendU16(out, priority);
    out.insert(out.end(), samples.begin(), samples.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

Bytes adLibSound(uint16_t priority, const uint8_t (&instrument)[16], uint8_t octave, const Bytes& samples,
                 const Bytes& tail) {
    Bytes out;
    appendU32(out, static_cast<uint32_t>(samples.size()));
    appendU16(out, priority);
    out.insert(out.end(), instrument, instrument + 16);
    out.push_back(octave);
    out.insert(out.end(), samples.begin(), samples.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

namespace {

const Bytes Marker = {'!', 'I', 'D', '!'};

// A rising or falling sweep with silences, as the game's effects are.
Bytes soundSamples(int sound, uint8_t low) {
    Bytes samples;
    const int length = 8 + (sound * 37) % 90;
    for (int i = 0; i < length; ++i)
        samples.push_back(i % 11 == 10 ? 0 : static_cast<uint8_t>(low + (sound * 13 + i * (sound % 5 + 1)) % 160));
    return samples;
}

// Nothing, a terminating byte, or that byte and a name ending in a NUL.
Bytes soundTail(int sound) {
    switch (sound % 3) {
        case 0: return {};
        case 1: return {0};
        default: break;
    }
    Bytes tail = {0};
    const std::string name = "SOUND" + std::to_string(sound);
    tail.insert(tail.end(), name.begin(), name.end());
    tail.push_back(0);
    return tail;
}

Bytes gameAdLibSound(int sound) {
    uint8_t instrument[16] = {};
    const uint8_t values[11] = {static_cast<uint8_t>(0x20 | sound % 16),  static_cast<uint8_t>(0x21 + sound % 3),
                                static_cast<uint8_t>(sound % 64),         0,
                                static_cast<uint8_t>(0xF0 | sound % 16),  0xF2,
                                static_cast<uint8_t>(0x10 + sound % 200), static_cast<uint8_t>(0x54 + sound % 3),
                                static_cast<uint8_t>(sound % 4),          0,
                                static_cast<uint8_t>(sound % 16)};
    for (int i = 0; i < 11; ++i) instrument[i] = values[i];
    if (sound % 7 == 3) instrument[13] = static_cast<uint8_t>(sound);  // a byte the game never reads
    return adLibSound(static_cast<uint16_t>(sound % 40 * 2), instrument, static_cast<uint8_t>(4 + sound % 3),
                      soundSamples(sound, 0x40), soundTail(sound));
}

// Register writes to voices 1 to 8 and a tag, or none, after them.
Bytes gameTune(int tune) {
    Bytes records;
    const int notes = 4 + tune % 9;
    for (int i = 0; i < notes; ++i) {
        const auto voice = static_cast<uint8_t>(1 + (tune + i) % 8);
        for (const uint8_t reg : {static_cast<uint8_t>(0xA0 | voice), static_cast<uint8_t>(0xB0 | voice)}) {
            records.push_back(reg);
            records.push_back(reg & 0x10 ? static_cast<uint8_t>(0x31) : static_cast<uint8_t>(0x40 + (i * 29) % 190));
            appendU16(records, reg & 0x10 ? static_cast<uint16_t>(70 + tune) : uint16_t{0});
        }
    }
    Bytes chunk;
    appendU16(chunk, static_cast<uint16_t>(records.size()));
    chunk.insert(chunk.end(), records.begin(), records.end());
    if (tune % 2 == 0) {
        const std::string tag = "TUNE" + std::to_string(tune) + ".IMF";
        chunk.push_back(0);
        chunk.insert(chunk.end(), tag.begin(), tag.end());
    }
    return chunk;
}

}  // namespace

AudioPairBytes gameShapedPair(int sounds, int tunes, MusicTag tag) {
    std::vector<Bytes> chunks;
    for (int i = 0; i < sounds; ++i)
        chunks.push_back(pcSpeakerSound(static_cast<uint16_t>(i % 30), soundSamples(i, 1), Bytes(i % 2, 0)));
    for (int i = 0; i < sounds; ++i) chunks.push_back(gameAdLibSound(i));
    for (int i = 0; i < sounds; ++i) chunks.emplace_back();
    for (int i = 0; i < tunes; ++i) chunks.push_back(gameTune(i));
    for (const int last : {sounds, 2 * sounds, 3 * sounds, 3 * sounds + tunes}) {
        const bool marked =
            tag == MusicTag::InLastTune || (tag == MusicTag::AfterFinalEntry && last < 3 * sounds + tunes);
        Bytes& closing = chunks[static_cast<size_t>(last - 1)];
        if (marked) closing.insert(closing.end(), Marker.begin(), Marker.end());
    }
    AudioPairBytes pair;
    for (const Bytes& chunk : chunks) {
        appendU32(pair.header, static_cast<uint32_t>(pair.data.size()));
        pair.data.insert(pair.data.end(), chunk.begin(), chunk.end());
    }
    appendU32(pair.header, static_cast<uint32_t>(pair.data.size()));
    // The game's files: the final entry ends the last tune, the tag lies past it.
    if (tag == MusicTag::AfterFinalEntry) pair.data.insert(pair.data.end(), Marker.begin(), Marker.end());
    return pair;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace sampledata

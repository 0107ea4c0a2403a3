// SPDX-License-Identifier: MIT
// Pairs of the game's layouts in each shape found in the wild, written here from the
// format's description alone (a header of 32-bit little-endian offsets, one entry
// more than the chunks; each section closed by "!ID!"), apart from the program's
// writers and the sample maker's, so that a reader is checked against the format and
// not against its own writer:
//   AfterFinalEntry  the game's own files: the final entry ends the last tune and the
//                    music's tag lies after it, to the end of the data file;
//   InLastTune       other tools: the tag ends the last tune, the final entry is the
//                    data file's end;
//   Absent           no tag at all.
// The PC speaker and AdLib sections' tags end their last chunks, the digitized slots'
// is all of the last slot (but for Absent). Every sound and tune is clean: check
// finds nothing in them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

namespace brennocktest {

enum class TagPlace { AfterFinalEntry, InLastTune, Absent };

inline const char* tagPlaceName(TagPlace place) {
    switch (place) {
        case TagPlace::AfterFinalEntry: return "AfterFinalEntry";
        case TagPlace::InLastTune: return "InLastTune";
        case TagPlace::Absent: break;
    }
    return "Absent";
}

struct ShapedPair {
    testsupport::Bytes header;
    testsupport::Bytes data;
    std::vector<testsupport::Bytes> chunks;  // as the data file holds them, the end entry's last
};

inline ShapedPair shapedPair(int sounds, int tunes, TagPlace place) {
    using testsupport::appendU16;
    using testsupport::appendU32;
    const testsupport::Bytes tag = {'!', 'I', 'D', '!'};
    std::vector<testsupport::Bytes> chunks;
    for (int i = 0; i < sounds; ++i) {  // PC speaker: length, priority, timer bytes
        testsupport::Bytes sound;
        appendU32(sound, static_cast<uint32_t>(3 + i % 5));
        appendU16(sound, static_cast<uint16_t>(i));
        for (int s = 0; s < 3 + i % 5; ++s) sound.push_back(static_cast<uint8_t>(0x20 + s));
        chunks.push_back(sound);
    }
    for (int i = 0; i < sounds; ++i) {  // AdLib: length, priority, instrument, block, F-numbers
        testsupport::Bytes sound;
        appendU32(sound, static_cast<uint32_t>(2 + i % 4));
        appendU16(sound, static_cast<uint16_t>(i));
        const uint8_t instrument[16] = {0x21, 0x21, 0, 0, 0xF2, 0xF2, 0x54, 0x54, 0, 0, 0x0E};
        sound.insert(sound.end(), instrument, instrument + 16);
        sound.push_back(4);
        for (int s = 0; s < 2 + i % 4; ++s) sound.push_back(static_cast<uint8_t>(0x80 + s));
        chunks.push_back(sound);
    }
    for (int i = 0; i < sounds; ++i) chunks.emplace_back();  // digitized slots: empty
    for (int i = 0; i < tunes; ++i) {                        // a note on voice 1, keyed on and off
        testsupport::Bytes tune;
        appendU16(tune, 12);
        for (const uint8_t record : {0xA1, 0x98, 0, 0, 0xB1, 0x31, 70, 0, 0xB1, 0x11, 0, 0}) tune.push_back(record);
        chunks.push_back(tune);
    }
    if (place != TagPlace::Absent) {
        for (const int last : {sounds - 1, 2 * sounds - 1, 3 * sounds - 1})
            chunks[static_cast<size_t>(last)].insert(chunks[static_cast<size_t>(last)].end(), tag.begin(), tag.end());
    }
    if (place == TagPlace::InLastTune) chunks.back().insert(chunks.back().end(), tag.begin(), tag.end());
    ShapedPair pair;
    for (const testsupport::Bytes& chunk : chunks) {
        appendU32(pair.header, static_cast<uint32_t>(pair.data.size()));
        pair.data.insert(pair.data.end(), chunk.begin(), chunk.end());
    }
    appendU32(pair.header, static_cast<uint32_t>(pair.data.size()));  // the final entry
    chunks.emplace_back();
    if (place == TagPlace::AfterFinalEntry) {
        pair.data.insert(pair.data.end(), tag.begin(), tag.end());
        chunks.back() = tag;
    }
    pair.chunks = chunks;
    return pair;
}

// The offsets of a header, read as the format describes them.
inline std::vector<uint32_t> offsetsOf(const testsupport::Bytes& header) {
    std::vector<uint32_t> offsets;
    for (size_t at = 0; at + 4 <= header.size(); at += 4)
        offsets.push_back(static_cast<uint32_t>(header[at] | header[at + 1] << 8 | header[at + 2] << 16 |
                                                static_cast<uint32_t>(header[at + 3]) << 24));
    return offsets;
}

}  // namespace brennocktest

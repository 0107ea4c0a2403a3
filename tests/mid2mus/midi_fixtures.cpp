// SPDX-License-Identifier: MIT
#include "midi_fixtures.h"

namespace midifixtures {

namespace {

void appendBigEndian(Bytes& out, uint32_t value, int width) {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

}  // namespace

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes variableLength(uint32_t value) {
    Bytes out{static_cast<uint8_t>(value & 0x7F)};
    while (value >>= 7) out.insert(out.begin(), static_cast<uint8_t>(0x80 | (value & 0x7F)));
    return out;
}

Bytes event(uint32_t delta, std::initializer_list<uint8_t> bytes) {
    Bytes out = variableLength(delta);
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

Bytes tempo(uint32_t delta, uint32_t microsecondsPerQuarter) {
    return event(delta,
                 {0xFF, 0x51, 0x03, static_cast<uint8_t>(microsecondsPerQuarter >> 16),
                  static_cast<uint8_t>(microsecondsPerQuarter >> 8), static_cast<uint8_t>(microsecondsPerQuarter)});
}

Bytes endOfTrack(uint32_t delta) { return event(delta, {0xFF, 0x2F, 0x00}); }

Bytes chunk(const char (&id)[5], const Bytes& body) {
    Bytes out(id, id + 4);
    appendBigEndian(out, static_cast<uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes header(uint16_t format, uint16_t trackCount, uint16_t division) {
    Bytes body;
    appendBigEndian(body, format, 2);
    appendBigEndian(body, trackCount, 2);
    appendBigEndian(body, division, 2);
    return chunk("MThd", body);
}

Bytes midiFile(uint16_t format, uint16_t division, const std::vector<Bytes>& tracks) {
    Bytes out = header(format, static_cast<uint16_t>(tracks.size()), division);
    for (const Bytes& track : tracks) {
        Bytes trackChunk = chunk("MTrk", track);
        out.insert(out.end(), trackChunk.begin(), trackChunk.end());
    }
    return out;
}

}  // namespace midifixtures

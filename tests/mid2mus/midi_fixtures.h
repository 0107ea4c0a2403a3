// SPDX-License-Identifier: MIT
// Small standard MIDI files for the tests, spelled out event by event.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "test_support.h"

namespace midifixtures {

using testsupport::Bytes;

Bytes concat(std::initializer_list<Bytes> parts);

// A variable-length number: 7 bits a byte, most significant first.
Bytes variableLength(uint32_t value);

// One track event: its delta time, then its bytes as given.
Bytes event(uint32_t delta, std::initializer_list<uint8_t> bytes);
Bytes tempo(uint32_t delta, uint32_t microsecondsPerQuarter);
Bytes endOfTrack(uint32_t delta = 0);

Bytes chunk(const char (&id)[5], const Bytes& body);
Bytes header(uint16_t format, uint16_t trackCount, uint16_t division);

// A whole file of the given track bodies ("MTrk" chunks), the header's track
// count matching.
Bytes midiFile(uint16_t format, uint16_t division, const std::vector<Bytes>& tracks);

}  // namespace midifixtures

// SPDX-License-Identifier: MIT
// A chunk heard and seen in the page: rendered as render renders it, into a WAV stream
// whose header is written first (its length known from the performance), so that the
// browser starts playing on the first block; and drawn as show draws it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "bytes.h"
#include "chunk_kinds.h"

namespace brennock {

struct Hearing {
    std::string emulator;  // as --emulator takes it
    uint32_t loops = 1;    // music only
    uint32_t sampleRate;
};

// The bytes a WAV stream of samples 16-bit mono samples at sampleRate takes, header
// included. Throws Failure when no WAV file holds that many.
uint64_t waveStreamSize(ChunkKind kind, const Bytes& chunk, const Hearing& hearing);

// Renders chunk (of kind PcSpeaker, AdLib or Music) into write, block after block,
// the 44-byte header first; stops when write returns false. Throws Failure or
// UsageError (an unknown emulator).
void streamWave(ChunkKind kind, const Bytes& chunk, const Hearing& hearing,
                const std::function<bool(const char*, size_t)>& write);

// The picture show draws of chunk, titled title.
std::string chunkPicture(const std::string& title, ChunkKind kind, const Bytes& chunk);

// The seconds of one pass of the chunk, without the ring-out: the time across its picture.
double chunkSeconds(ChunkKind kind, const Bytes& chunk);

}  // namespace brennock

// SPDX-License-Identifier: MIT
// A WAV file written through libsndfile (in the audio module) as the samples come:
// a file under a temporary name beside its path until it is whole, a character
// device in place (see output_guard.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio_module.h"
#include "byte_files.h"

namespace brennock {

// The most samples a 16-bit mono WAV file holds: its sizes are 32-bit byte counts.
constexpr uint64_t WavSampleLimit = (uint64_t{0xFFFFFFFF} - 44) / 2;

class WavOutput {
public:
    WavOutput(const std::string& path, uint32_t sampleRate);
    ~WavOutput();
    WavOutput(const WavOutput&) = delete;
    WavOutput& operator=(const WavOutput&) = delete;

    void write(const int16_t* samples, size_t count);
    // Completes the file and puts it in place; returns its size in bytes.
    uint64_t commit();

private:
    ReplacementFile file_;
    BrennockWavFile* sound_;
    uint64_t samples_;
};

}  // namespace brennock

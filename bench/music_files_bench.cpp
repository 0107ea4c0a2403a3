// SPDX-License-Identifier: MIT
// A game-sized tune (the 64 KiB a chunk's length word allows, 16 383 writes on the
// eight music voices with delays of every size) written as IMF, DRO and VGM.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "chunk_values.h"
#include "music_files.h"

namespace {

brennock::ChunkValue longestTune() {
    constexpr uint32_t Records = 16383;
    brennock::Bytes bytes;
    bytes.push_back(static_cast<uint8_t>((Records * 4) & 0xFF));
    bytes.push_back(static_cast<uint8_t>((Records * 4) >> 8));
    for (uint32_t i = 0; i < Records; ++i) {
        const uint16_t delay = static_cast<uint16_t>(i % 7 == 0 ? i % 400 : i % 3);
        bytes.insert(bytes.end(), {static_cast<uint8_t>(0xA1 + i % 8), static_cast<uint8_t>(i),
                                   static_cast<uint8_t>(delay), static_cast<uint8_t>(delay >> 8)});
    }
    return brennock::chunkAs(brennock::ChunkKind::Music, bytes);
}

const brennock::MusicTags Tags{"GETTHEM_MUS", "WL6, WL3, WL1", "chunk 264 of AUDIOHED.WL6, layout wolf3d"};

void BM_ImfFile(benchmark::State& state) {
    const brennock::ChunkValue tune = longestTune();
    for (auto _ : state) benchmark::DoNotOptimize(brennock::imfFile(tune, Tags));
}

void BM_DroFile(benchmark::State& state) {
    const brennock::ChunkValue tune = longestTune();
    for (auto _ : state) benchmark::DoNotOptimize(brennock::droFile(tune, brennock::MusicRate));
}

void BM_VgmFile(benchmark::State& state) {
    const brennock::ChunkValue tune = longestTune();
    for (auto _ : state) benchmark::DoNotOptimize(brennock::vgmFile(tune, brennock::MusicRate, Tags));
}

BENCHMARK(BM_ImfFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DroFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VgmFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

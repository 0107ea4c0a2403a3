// SPDX-License-Identifier: MIT
// Micro-benchmarks of the converter's hot paths: register writes through the shadow,
// voice allocation with every voice sounding, and whole conversions of the dense and
// the quiet score at 1, 4 and 16 sixteenths of their 65 000 bytes.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "bench_inputs.h"
#include "conversion.h"
#include "instrument_bank.h"
#include "mus_score.h"
#include "register_stream.h"
#include "voices.h"

namespace {

constexpr uint32_t FullScoreBytes = 65000;

bench::Bytes bankRecords() {
    bench::Bytes file = bench::makeBankFile();
    return bench::Bytes(file.begin() + 8, file.end());
}

// The bank as loadInstrumentBank leaves it, without a file.
void loadBank(bench::Bytes& records) {
    tolvane::instrumentBank.records = reinterpret_cast<tolvane::InstrumentRecord*>(records.data());
}

// Stops a long benchmark loop before the stream's capacity is reached.
void makeRoom(int32_t needed) {
    if (tolvane::streamLength() > tolvane::StreamCapacity - needed) tolvane::resetRegisterStream();
}

// Writes to registers 0x20 to 0xF5, sixteen to each per batch, of which the given
// percentage repeat the value the register holds (the shadow drops them) and the rest
// change it. Every register changes an even number of times, so each batch starts
// from the same shadow.
void writeRegisterShadow(benchmark::State& state) {
    const int32_t dropped = static_cast<int32_t>(state.range(0));
    constexpr int32_t FirstReg = 0x20, RegCount = 0xF6 - FirstReg, WritesPerReg = 16;
    constexpr int32_t Batch = RegCount * WritesPerReg;
    static uint16_t regs[Batch];
    static uint8_t values[Batch];
    uint8_t held[RegCount];
    std::memset(held, 0x3F, sizeof held);
    for (int32_t i = 0; i < Batch; ++i) {
        int32_t reg = i % RegCount, turn = i / RegCount;
        if (turn * 100 >= dropped * WritesPerReg) held[reg] ^= 0x01;
        regs[i] = static_cast<uint16_t>(FirstReg + reg);
        values[i] = held[reg];
    }
    auto primeShadow = [] {
        tolvane::resetConverter();
        for (int32_t reg = 0; reg < RegCount; ++reg)
            tolvane::writeRegister(static_cast<uint16_t>(FirstReg + reg), 0x3F);
    };
    primeShadow();
    int64_t recorded = 0;
    for (auto _ : state) {
        if (tolvane::streamLength() > tolvane::StreamCapacity - Batch * 4) primeShadow();
        int32_t before = tolvane::streamLength();
        for (int32_t i = 0; i < Batch; ++i) tolvane::writeRegister(regs[i], values[i]);
        recorded += tolvane::streamLength() - before;
    }
    state.SetItemsProcessed(state.iterations() * Batch);
    state.SetBytesProcessed(recorded);
}
BENCHMARK(writeRegisterShadow)->ArgName("dropped%")->Arg(0)->Arg(50)->Arg(100);

// The allocator's scan alone: all eight voices sound, and a percussion note may not
// steal one, so every call scans voices 1 to 8 and gives -1.
void allocateVoiceFullLoad(benchmark::State& state) {
    bench::Bytes records = bankRecords();
    loadBank(records);
    tolvane::resetConverter();
    for (int32_t note = 0; note < 8; ++note) tolvane::noteOn(0, 60 + note, 100);
    int32_t result = 0;
    for (auto _ : state) {
        result = tolvane::allocateVoice(tolvane::NoSteal, 130);
        benchmark::DoNotOptimize(result);
    }
    if (result != -1) state.SkipWithError("a voice was free");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(allocateVoiceFullLoad);

// Notes on eight channels of different instruments while all voices sound: every
// note steals a voice (hard release) and programs it anew.
void noteOnFullLoad(benchmark::State& state) {
    bench::Bytes records = bankRecords();
    loadBank(records);
    tolvane::resetConverter();
    for (int32_t channel = 0; channel < 8; ++channel) tolvane::controllerChange(channel, 0, channel * 9);
    for (int32_t note = 0; note < 8; ++note) tolvane::noteOn(note, 60 + note, 100);
    int64_t recorded = 0;
    int32_t turn = 0;
    for (auto _ : state) {
        makeRoom(1024);
        int32_t before = tolvane::streamLength();
        tolvane::noteOn(turn % 8, 40 + turn % 48, 64 + turn % 64);
        recorded += tolvane::streamLength() - before;
        ++turn;
        tolvane::currentTime += 3;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(recorded);
}
BENCHMARK(noteOnFullLoad);

// A whole convertScore of the score at the given sixteenths of its full size, items
// being the score's events and bytes its body bytes.
void convertWholeScore(benchmark::State& state, bench::ScoreKind kind) {
    bench::ScoreBody score = bench::makeScoreBody(kind, FullScoreBytes * static_cast<uint32_t>(state.range(0)) / 16);
    bench::Bytes records = bankRecords();
    loadBank(records);
    tolvane::musScore.body = score.body.data();
    tolvane::musScore.scoreLength = static_cast<uint16_t>(score.body.size());
    for (auto _ : state) {
        tolvane::resetConverter();
        tolvane::convertScore();
        benchmark::DoNotOptimize(tolvane::registerStream.buffer);
    }
    if (tolvane::truncated) state.SkipWithError("the score reached the size limit");
    state.counters["records"] = static_cast<double>(tolvane::streamLength() / 4);
    state.counters["events"] = score.events;
    state.SetItemsProcessed(state.iterations() * score.events);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(score.body.size()));
    tolvane::musScore.body = nullptr;
    tolvane::musScore.scoreLength = 0;
    tolvane::instrumentBank.records = nullptr;
}
BENCHMARK_CAPTURE(convertWholeScore, dense, bench::ScoreKind::Dense)
    ->ArgName("sixteenths")
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(convertWholeScore, quiet, bench::ScoreKind::Quiet)
    ->ArgName("sixteenths")
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    // convertScore prints its summary on standard output: the report goes to a copy of
    // it, and the summaries to /dev/null.
    int reportFd = dup(STDOUT_FILENO);
    if (reportFd < 0) return 1;
    std::ofstream report("/dev/fd/" + std::to_string(reportFd));
    if (!report || std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::cerr << "converter_bench: cannot set the output aside\n";
        return 1;
    }
    benchmark::ConsoleReporter console(benchmark::ConsoleReporter::OO_Tabular);
    console.SetOutputStream(&report);
    console.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&console);
    benchmark::Shutdown();
    return 0;
}

// SPDX-License-Identifier: MIT
// Fuzz target: the reader of IMF files of other tools and their re-timing into a
// music chunk (brennock import).
//
// Input: two bytes, a little-endian rate (folded into the rates import takes), then
// the file's bytes.
//
// Beyond the sanitizers' checks: a file that reads gives a chunk whose length word
// is its records, within the 16-bit limit, every record writing an OPL2 register; the
// chunk's length is within half a tick of the file's up to the cut; a type-1 file at
// the chunk's own rate that is not cut comes out byte for byte; a chunk read back as
// an IMF file of type 1 keeps its records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "chunk_kinds.h"
#include "failures.h"
#include "imf_files.h"
#include "opl_registers.h"

namespace {

constexpr uint32_t LayoutRate = 700;

uint32_t rateOf(uint16_t word) {
    const uint32_t span = brennock::HighestImfRate - brennock::LowestImfRate + 1;
    // The rates the field uses come up often; the others now and then.
    switch (word % 8) {
        case 0: return 280;
        case 1: return 560;
        case 2: return 700;
        default: return brennock::LowestImfRate + (uint32_t{word} * 37u) % span;
    }
}

void checkChunk(const brennock::Bytes& file, const brennock::ImfFile& imf, const brennock::RetimedChunk& out,
                uint32_t rate) {
    const size_t length = brennock::u16At(out.chunk, 0);
    const size_t tail = out.tailLeftOut ? 0 : imf.tail.size();
    if (length % 4 != 0 || length > 65532 || 2 + length + tail != out.chunk.size()) std::abort();
    if (out.tailLeftOut != (2 + length + imf.tail.size() > brennock::LongestChunk)) std::abort();
    if (length / 4 != out.keptRecords + out.paddingRecords) std::abort();
    uint64_t ticks = 0;
    for (size_t at = 2; at < 2 + length; at += 4) {
        if (!brennock::isOplRegister(out.chunk[at])) std::abort();
        ticks += brennock::u16At(out.chunk, at + 2);
    }
    if (ticks != out.chunkTicks) std::abort();
    // |chunkTicks / 700 - sourceTicks / rate| at most half a tick of the chunk's.
    const uint64_t scaled = out.chunkTicks * rate;
    const uint64_t wanted = out.sourceTicks * LayoutRate;
    const uint64_t off = scaled > wanted ? scaled - wanted : wanted - scaled;
    if (2 * off > rate) std::abort();
    if (!out.cut && out.keptRecords != imf.records) std::abort();
    if (imf.type == brennock::ImfType::Type1 && rate == LayoutRate && !out.cut && !out.tailLeftOut && out.chunk != file)
        std::abort();
    if (length == 0) return;
    brennock::ImfFile again;
    try {
        again = brennock::readImfFile(out.chunk, "chunk");
    } catch (const brennock::Failure&) {
        std::abort();  // a chunk brennock writes that it cannot read back
    }
    if (again.type != brennock::ImfType::Type1 || again.records != length / 4) std::abort();
    brennock::MusicChunk music;
    if (!brennock::readMusicChunk(out.chunk, music) || music.delayUnits != out.chunkTicks) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 2) return 0;
    const uint32_t rate = rateOf(static_cast<uint16_t>(input[0] | input[1] << 8));
    const brennock::Bytes file(input + 2, input + size);
    brennock::ImfFile imf;
    try {
        imf = brennock::readImfFile(file, "fuzz.imf");
    } catch (const brennock::Failure& failure) {
        if (std::string(failure.what()).rfind("fuzz.imf ", 0) != 0) std::abort();  // names the file
        return 0;
    }
    const brennock::RetimedChunk out = brennock::retimedChunk(file, imf, rate, LayoutRate);
    checkChunk(file, imf, out, rate);
    return 0;
}

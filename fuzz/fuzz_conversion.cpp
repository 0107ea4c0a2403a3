// SPDX-License-Identifier: MIT
// Fuzz target: the MUS reader and the whole conversion, driver and output file
// included, on an arbitrary score and an arbitrary instrument bank.
//
// Input: a 16-bit little-endian length n, then n bytes of score file (score.mus),
// then the bank file (genmidi.op2), which is the rest of the input.
//
// Beyond the sanitizers' checks, no register of OPL voice 0 may ever be written.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "conversion.h"
#include "driver.h"
#include "fuzz_support.h"
#include "instrument_bank.h"
#include "register_stream.h"

namespace {

// Voice 0's per-voice registers and its two operators' registers.
bool isVoiceZeroRegister(uint8_t reg) {
    const uint8_t low = reg & 0x1F;
    if (reg >= 0xA0 && reg <= 0xC8) return low == 0x00 || low == 0x10;
    return reg >= 0x20 && (low == 0x00 || low == 0x03);
}

void checkVoiceZeroUntouched() {
    for (int32_t at = 0; at < tolvane::streamLength(); at += 4) {
        if (isVoiceZeroRegister(tolvane::registerStream.buffer[at])) {
            std::fprintf(stderr, "fuzz_conversion: register 0x%02X of voice 0 written\n",
                         tolvane::registerStream.buffer[at]);
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzsupport::enterScratchDirectory(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::InputReader input{data, size};
    const uint8_t* score = nullptr;
    const size_t scoreSize = fuzzsupport::takeBytes(input, fuzzsupport::takeU16(input), &score);
    const uint8_t* bank = nullptr;
    const size_t bankSize = fuzzsupport::takeBytes(input, input.left, &bank);

    fuzzsupport::clearScratchDirectory();
    fuzzsupport::writeInputFile("score.mus", score, scoreSize);
    fuzzsupport::writeInputFile("genmidi.op2", bank, bankSize);
    tolvane::resetConverter();
    tolvane::convertFile("score.mus");
    checkVoiceZeroUntouched();
    // The program ends after a failed bank load with the score still held; here the
    // next run must not see it, nor a leak checker count it.
    tolvane::releaseInputs();
    return 0;
}

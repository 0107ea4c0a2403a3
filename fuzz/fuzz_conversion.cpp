// Fuzz target: the MUS reader and the whole conversion, driver and output file
// included, on an arbitrary score and an arbitrary instrument bank.
//
// Input: a 16-bit little-endian length n, then n bytes of score file (score.mus),
// then the bank file (genmidi.op2), which is the rest of the input.
#include <cstddef>
#include <cstdint>

#include "conversion.h"
#include "driver.h"
#include "fuzz_support.h"
#include "instrument_bank.h"
#include "register_stream.h"
#include "voices.h"

namespace {

// Every module record back to its state at program start: one run of the program
// makes one conversion, the fuzzer makes many in one process.
void resetConverter() {
    tolvane::releaseInputs();
    tolvane::resetRegisterStream();
    for (tolvane::ChannelState& channel : tolvane::channelTable) channel = {};
    tolvane::resetVoices();
    tolvane::currentTime = 0;
    tolvane::soundingNotes = 0;
    tolvane::groupPeak = 0;
    tolvane::playingPeak = 0;
    tolvane::truncated = false;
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
    resetConverter();
    tolvane::convertFile("score.mus");
    // The program ends after a failed bank load with the score still held; here the
    // next run must not see it, nor a leak checker count it.
    tolvane::releaseInputs();
    return 0;
}

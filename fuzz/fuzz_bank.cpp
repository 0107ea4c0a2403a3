// SPDX-License-Identifier: MIT
// Fuzz target: the OP2 instrument bank reader on an arbitrary genmidi.op2, and the
// programming of one voice from every record it loads.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "instrument_bank.h"
#include "register_stream.h"
#include "voice_programming.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzsupport::enterScratchDirectory(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::writeInputFile("genmidi.op2", data, size);
    if (tolvane::loadInstrumentBank("genmidi.op2") == 1) {
        // Reading every field of every record lets the sanitizers check that the
        // loaded block really holds all of them.
        tolvane::resetRegisterStream();
        for (int i = 0; i < tolvane::BankRecordCount; ++i) {
            const tolvane::InstrumentRecord& record = tolvane::instrumentBank.records[i];
            tolvane::programVoice(1 + i % 8, record.voices[0]);
            tolvane::setVoiceVolume(1 + i % 8, record.voices[1], record.fixedNote);
        }
    }
    tolvane::releaseInputs();
    return 0;
}

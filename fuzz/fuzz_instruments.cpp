// SPDX-License-Identifier: MIT
// Fuzz target: brennock's readers of instrument files, an SBI instrument and the four
// banks (OP2, WOPL, TMB, IBK; the reader tells them apart itself).
//
// Input: a byte that picks the reader (even: SBI, odd: a bank), then the file's bytes.
//
// Beyond the sanitizers' checks: an instrument that reads, written out again, reads
// back the same; a bank that reads, written as the OP2 bank import hands tolvane, reads
// back with the same instruments at every place OP2 keeps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "failures.h"
#include "instrument_banks.h"

namespace {

using brennock::BankInstrument;

void check(bool holds) {
    if (!holds) std::abort();
}

void fuzzSbi(const brennock::Bytes& bytes) {
    brennock::SbiInstrument instrument;
    try {
        instrument = brennock::readSbi(bytes, "fuzz.sbi");
    } catch (const brennock::Failure&) {
        return;
    }
    const brennock::SbiInstrument again = brennock::readSbi(brennock::sbiFile(instrument), "again.sbi");
    check(again.bytes == instrument.bytes && again.name == instrument.name.substr(0, 31));
}

// What an OP2 bank keeps of an instrument: a name of 31 bytes.
BankInstrument asOp2Keeps(BankInstrument instrument) {
    instrument.name = instrument.name.substr(0, 31);
    return instrument;
}

void fuzzBank(const brennock::Bytes& bytes) {
    brennock::InstrumentBank bank;
    try {
        bank = brennock::readInstrumentBank(bytes, "fuzz.bank");
    } catch (const brennock::Failure&) {
        return;
    }
    check(bank.melodic.size() == brennock::MelodicPrograms && bank.percussion.size() == 128);
    const brennock::Bytes op2 = brennock::op2Bank(bank);
    const brennock::InstrumentBank again = brennock::readInstrumentBank(op2, "again.op2");
    check(again.format == brennock::BankFormat::Op2 && again.notes.empty());
    for (size_t i = 0; i < brennock::MelodicPrograms; ++i) check(again.melodic[i] == asOp2Keeps(bank.melodic[i]));
    for (size_t key = brennock::FirstOp2Drum; key <= brennock::LastOp2Drum; ++key)
        check(again.percussion[key] == asOp2Keeps(bank.percussion[key]));
    for (const BankInstrument& instrument : bank.melodic)
        if (!instrument.name.empty()) check(brennock::namedInstrument(bank, instrument.name) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const brennock::Bytes bytes(data + 1, data + size);
    if ((data[0] & 1) == 0) fuzzSbi(bytes);
    else fuzzBank(bytes);
    return 0;
}

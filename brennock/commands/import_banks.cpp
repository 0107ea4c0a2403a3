// SPDX-License-Identifier: MIT
#include "import_banks.h"

#include <cstdio>

#include "failures.h"
#include "instrument_banks.h"
#include "text_format.h"
#include "tune_files.h"

namespace brennock {

Bytes bankForTolvane(const Bytes& bytes, const std::string& name) {
    if (startsWith(bytes, "#OPL_II#")) {
        // Handed on byte for byte: tolvane reads the records of any OP2 bank it takes.
        const std::string problem = op2BankProblem(bytes);
        if (!problem.empty()) throw Failure(shownName(name) + " is not an OP2 bank: " + problem);
        return bytes;
    }
    const InstrumentBank bank = readInstrumentBank(bytes, name);
    for (const std::string& note : bank.notes)
        std::fprintf(stderr, "brennock: note: %s (%s bank): %s\n", shownName(name).c_str(),
                     bankFormatName(bank.format).c_str(), note.c_str());
    return op2Bank(bank);
}

}  // namespace brennock

// SPDX-License-Identifier: MIT
// The bank import converts tunes with: tolvane reads OP2 alone, so a bank of another
// format is converted to OP2 before it goes into the work directory.
#pragma once

#include <string>

#include "bytes.h"

namespace brennock {

// The OP2 bank tolvane takes for the bank file bytes (name: as the messages call it):
// an OP2 bank as it is, a WOPL, TMB or IBK bank converted, with a line on standard
// error for each thing the conversion could not keep. Throws Failure naming the file,
// and the offset for a damaged one, when bytes are no bank of those.
Bytes bankForTolvane(const Bytes& bytes, const std::string& name);

}  // namespace brennock

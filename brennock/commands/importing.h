// SPDX-License-Identifier: MIT
// brennock import: a MIDI or MUS tune converted by mid2mus and tolvane, then put into
// the pair through the pair store, judged and written under the pair's one lock.
#pragma once

#include "arguments.h"

#include <string>
#include <vector>

namespace brennock {

extern const Subcommand ImportSubcommand;
extern const char* const ImportHelp;

}  // namespace brennock

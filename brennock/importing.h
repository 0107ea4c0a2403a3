// SPDX-License-Identifier: MIT
// brennock import: a MIDI or MUS tune converted by mid2mus and tolvane, put into the
// pair by kestrum, and read back to confirm it.
#pragma once

#include <string>
#include <vector>

namespace brennock {

int importCommand(const std::vector<std::string>& args);
extern const char* const ImportHelp;

}  // namespace brennock

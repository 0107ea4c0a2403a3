// SPDX-License-Identifier: MIT
// brennock import: a MIDI or MUS tune converted by mid2mus and tolvane, then put into
// the pair through the pair store, judged and written under the pair's one lock.
#pragma once

#include <string>
#include <vector>

namespace brennock {

int importCommand(const std::vector<std::string>& args);
extern const char* const ImportHelp;

}  // namespace brennock

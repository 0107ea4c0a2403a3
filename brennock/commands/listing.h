// SPDX-License-Identifier: MIT
// brennock list: one line per chunk of a pair, with its kind, and a summary per kind.
#pragma once

#include <string>
#include <vector>

namespace brennock {

int listCommand(const std::vector<std::string>& args);
extern const char* const ListHelp;

}  // namespace brennock

// SPDX-License-Identifier: MIT
// brennock check: every chunk of a pair against what the game will do with it.
#pragma once

#include <string>
#include <vector>

namespace brennock {

int checkCommand(const std::vector<std::string>& args);
extern const char* const CheckHelp;

}  // namespace brennock

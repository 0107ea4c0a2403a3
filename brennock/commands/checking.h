// SPDX-License-Identifier: MIT
// brennock check: every chunk of a pair against what the game will do with it.
#pragma once

#include "arguments.h"

#include <string>
#include <vector>

namespace brennock {

extern const Subcommand CheckSubcommand;
extern const char* const CheckHelp;

}  // namespace brennock

// SPDX-License-Identifier: MIT
// brennock list: one line per chunk of a pair, with its kind, and a summary per kind.
#pragma once

#include "arguments.h"

#include <string>
#include <vector>

namespace brennock {

extern const Subcommand ListSubcommand;
extern const char* const ListHelp;

}  // namespace brennock

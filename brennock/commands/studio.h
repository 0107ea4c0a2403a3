// SPDX-License-Identifier: MIT
// brennock studio: the pair in a web page, served on the loopback address
// (brennock/studio/ holds the server and its page).
#pragma once

#include "arguments.h"

namespace brennock {

extern const Subcommand StudioSubcommand;
extern const char* const StudioHelp;

}  // namespace brennock

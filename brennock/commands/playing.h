// SPDX-License-Identifier: MIT
// brennock play: a chunk or a tune played on the sound device at once, as render
// plays it into a WAV file, with the time and the notes on a status line and Space
// and q on a terminal.
#pragma once

#include "arguments.h"

namespace brennock {

extern const Subcommand PlaySubcommand;
extern const char* const PlayHelp;

}  // namespace brennock

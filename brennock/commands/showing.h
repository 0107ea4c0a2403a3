// SPDX-License-Identifier: MIT
// brennock show: a chunk as a picture, a piano roll of music or the pitch of a sound
// over its ticks, in an SVG file.
#pragma once

#include "arguments.h"

#include <string>
#include <vector>

namespace brennock {

extern const Subcommand ShowSubcommand;
extern const char* const ShowHelp;

}  // namespace brennock

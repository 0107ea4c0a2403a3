// SPDX-License-Identifier: MIT
// brennock show: a chunk as a picture, a piano roll of music or the pitch of a sound
// over its ticks, in an SVG file.
#pragma once

#include <string>
#include <vector>

namespace brennock {

int showCommand(const std::vector<std::string>& args);
extern const char* const ShowHelp;

}  // namespace brennock

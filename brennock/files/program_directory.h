// SPDX-License-Identifier: MIT
// Where brennock's own executable lies, to find the programs and the module installed
// beside it.
#pragma once

#include <string>

namespace brennock {

// The directory of the running executable (from /proc/self/exe); empty when it cannot
// be told.
std::string programDirectory();

}  // namespace brennock

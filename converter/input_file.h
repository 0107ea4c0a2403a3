// SPDX-License-Identifier: MIT
// Opening the converter's two input files, the score and the bank.
#pragma once

#include <cstdio>

namespace tolvane {

// The file at path opened for binary reading at its start, or null when it cannot be
// opened or its first byte cannot be read (a directory).
std::FILE* openInputFile(const char* path);

}  // namespace tolvane

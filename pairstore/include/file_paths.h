// SPDX-License-Identifier: MIT
// Path text the pair store works out and its callers take from it: the directory a
// path lies in (the pair's directories are synced, their work files made there).
// brennock, which cannot be seen from here, uses this one too.
#pragma once

#include <string>

namespace pairstore {

// "." for a name without a directory part, "/" for a name in the root.
std::string directoryOf(const std::string& path);

}  // namespace pairstore

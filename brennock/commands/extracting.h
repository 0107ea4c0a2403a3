// SPDX-License-Identifier: MIT
// brennock extract: a chunk's bytes (or each of a range of chunks) written to a file.
#pragma once

#include <string>
#include <vector>

namespace brennock {

int extractCommand(const std::vector<std::string>& args);

}  // namespace brennock

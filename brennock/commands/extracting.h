// SPDX-License-Identifier: MIT
// brennock extract: a chunk's bytes (or each of a range of chunks) written to a file.
#pragma once

#include "arguments.h"

#include <string>
#include <vector>

namespace brennock {

extern const Subcommand ExtractSubcommand;

}  // namespace brennock

// SPDX-License-Identifier: MIT
// No subcommand writes over a file it reads: an output is checked against the run's
// inputs before anything is written.
#pragma once

#include <string>
#include <vector>

namespace brennock {

// Throws Failure (status 1) when output names one of inputs: the same text, or the
// same file (device and inode, symbolic links followed, so that a hard or symbolic
// link to an input counts). An output that does not exist yet is fine.
void refuseOverwriting(const std::string& output, const std::vector<std::string>& inputs);

}  // namespace brennock

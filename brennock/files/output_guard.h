// SPDX-License-Identifier: MIT
// What an output must be before a subcommand writes anything: never a file it reads,
// and a place where it can be written, so that a run that fails on one output has
// written none.
#pragma once

#include <string>
#include <vector>

namespace brennock {

// Throws Failure (status 1) when output names one of inputs: the same text, or the
// same file (device and inode, symbolic links followed, so that a hard or symbolic
// link to an input counts), or a pair's name (audiohed.*, audiot.*) beside a file whose
// name differs from it only in case (brennock finds the pair's files whatever the case
// of their names, so the two would make the pair's name stand for two files).
// Any other output that does not exist yet is fine.
void refuseOverwriting(const std::string& output, const std::vector<std::string>& inputs);

// Throws Failure unless path can become a file: it is not a directory, and its
// directory exists and can be written.
void requireWritableFile(const std::string& path);
// Throws Failure unless dir is a directory, or is missing in a directory that exists.
void requireUsableDirectory(const std::string& dir);

}  // namespace brennock

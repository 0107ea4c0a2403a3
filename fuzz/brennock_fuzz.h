// SPDX-License-Identifier: MIT
// What brennock's fuzz targets share: a subcommand run in the scratch directory the
// way the program runs it, its standard output kept, and the checks that hold for
// every run whatever its input: no output line holds a byte that drives the
// terminal, and a JSON document is valid UTF-8.
#pragma once

#include <string>
#include <vector>

#include "arguments.h"

namespace brennockfuzz {

struct CommandRun {
    bool failed;          // the subcommand threw a Failure or a UsageError
    std::string output;   // what it wrote on standard output
    std::string message;  // the failure's message
};

// Runs one of brennock's subcommands, called name, on args. Aborts (a finding) when its output
// holds a control byte other than a newline. (Messages pass the dispatcher's escape.)
CommandRun runCommand(const brennock::Subcommand& command, const std::string& name,
                      const std::vector<std::string>& args);

// Aborts when text is not valid UTF-8 (checked by the C library's decoder, not by
// brennock's own).
void requireUtf8(const std::string& text, const char* what);

}  // namespace brennockfuzz

// SPDX-License-Identifier: MIT
// The dispatcher: the one list of subcommands, from which the tool's help text, the
// dispatch and the check of a command's name all come; help and version; and the
// turning of a subcommand's failure into its message and exit status.
#pragma once

#include <string>
#include <vector>

namespace brennock {

// The whole program: the subcommand named in args[0] with the rest.
int runCommandLine(const std::vector<std::string>& args);

// The tool's help text, as --help prints it.
std::string toolHelp();

}  // namespace brennock

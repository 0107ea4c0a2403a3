// SPDX-License-Identifier: MIT
// Running the project's other programs as separate processes, with an
// argument vector and never through a shell, their output captured.
#pragma once

#include <string>
#include <vector>

namespace brennock {

struct ToolRun {
    int status;          // the exit status, or -1 when the program was killed
    std::string output;  // its standard output
    std::string errors;  // its standard error
};

// The program beside brennock's own executable, else the first on PATH; empty when
// neither holds it.
std::string findTool(const std::string& name);
// findTool for a program of this project; throws Failure naming where it looked.
std::string requireTool(const std::string& name);
std::string findOnPath(const std::string& name);

// Runs program with args in directory dir, standard input from /dev/null, and waits
// for it. Throws Failure when it cannot be started.
ToolRun runTool(const std::string& program, const std::vector<std::string>& args, const std::string& dir);

}  // namespace brennock

// SPDX-License-Identifier: MIT
// brennock: the front end of the Wolf3D sound tools. See command_line.cpp.
#include <string>
#include <vector>

#include "command_line.h"

int main(int argc, char** argv) { return brennock::runCommandLine(std::vector<std::string>(argv + 1, argv + argc)); }

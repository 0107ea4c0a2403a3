// SPDX-License-Identifier: MIT
// brennock: the front end of the Wolf3D sound tools. See command_line.cpp.
#include <string>
#include <vector>

#include "command_line.h"
#include "interruption.h"

int main(int argc, char** argv) {
    // A write past a file size limit (ulimit -f) then fails with EFBIG, so that the run
    // says so, removes its work files and ends with status 1, instead of dying of
    // SIGXFSZ without a word and leaving them.
    pairstore::ignoreFileSizeSignal();
    return brennock::runCommandLine(std::vector<std::string>(argv + 1, argv + argc));
}

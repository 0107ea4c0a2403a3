// SPDX-License-Identifier: MIT
#include "command_line.h"

// kestrum exits with 1 after an action and 0 on errors; the reversal is intended.
int main(int argc, char** argv) {
    int status = kestrum::runKestrum(argc, argv);
    kestrum::reportStandardOutput();
    return status;
}

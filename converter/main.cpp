// SPDX-License-Identifier: MIT
#include "driver.h"

// Exit status 1 means the chunk was written (see README, "Intended behaviour").
int main(int argc, char** argv) { return tolvane::runConverter(argc, argv); }

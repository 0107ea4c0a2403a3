// SPDX-License-Identifier: MIT
// Compiled on its own, so that the test build differs from the shipped one only here.
#include "crash_point.h"

#ifdef PAIRSTORE_CRASH_POINTS
#include <csignal>
#include <cstdlib>
#include <cstring>
#endif

namespace pairstore {

#ifdef PAIRSTORE_CRASH_POINTS
void crashPoint(const char* name) {
    const char* wanted = std::getenv("PAIRSTORE_CRASH_AT");
    if (wanted != nullptr && std::strcmp(wanted, name) == 0) std::raise(SIGKILL);
    // Stopped rather than killed: the test changes the pair and lets the run go on.
    const char* pause = std::getenv("PAIRSTORE_STOP_AT");
    if (pause != nullptr && std::strcmp(pause, name) == 0) std::raise(SIGSTOP);
}
#else
void crashPoint(const char*) {}
#endif

}  // namespace pairstore

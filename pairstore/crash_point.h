// SPDX-License-Identifier: MIT
// Named moments of a rewrite at which the pair store's test build can be made to die,
// as a kill at that moment would.
#pragma once

namespace pairstore {

// The test build (pairstore_crash_points) dies at the named point when PAIRSTORE_CRASH_AT names it, and stops
// there (SIGSTOP) when PAIRSTORE_STOP_AT does; in the shipped program this does nothing.
void crashPoint(const char* name);

}  // namespace pairstore

// SPDX-License-Identifier: MIT
// Named moments of a rewrite at which the test build of kestrum can be made to die,
// as a kill at that moment would.
#pragma once

namespace pairstore {

// The test build dies at the named point when KESTRUM_CRASH_AT names it, and stops
// there (SIGSTOP) when KESTRUM_STOP_AT does; in the shipped program this does nothing.
void crashPoint(const char* name);

}  // namespace pairstore

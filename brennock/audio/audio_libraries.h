// SPDX-License-Identifier: MIT
// The audio libraries brennock renders with, AdPlug's OPL emulators and libsndfile,
// live in a module of their own, brennock-audio.so, that brennock loads the first
// time it renders. Linked into brennock they would cost every run, an import or a
// listing too, the loading of both and of the codec libraries libsndfile brings:
// more than a millisecond, a tenth of an import. The module is installed in
// LIBDIR/brennock and found from brennock's own executable (BINDIR/../LIBDIR/brennock,
// the same in the build tree); a program that links the module's code in (the tests
// do) uses that instead. What crosses into it are the C calls of audio_module.h.
#pragma once

#include "audio_module.h"

namespace brennock {

// The module's calls, loaded on the first call; throws Failure, saying where brennock
// looked, when the module cannot be loaded, and refuses a module of another ABI (read
// before anything else of its table) or of another version of brennock.
const BrennockAudioModule& audioModule();

}  // namespace brennock

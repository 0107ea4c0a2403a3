// SPDX-License-Identifier: MIT
// Stand-ins for brennock-audio.so that brennock must refuse, built from this one file
// in C, the language of the seam (audio_module.h): a module of another ABI, whose
// table holds its number and then no string where this brennock's holds the version
// (reading it would crash the run); a module of this ABI but of another version; and
// a library without the module's symbol.
#include "audio_module.h"

#if defined(ANOTHER_ABI)

struct AnotherTable {
    uint32_t abi;
    uintptr_t notAString;
};

static const struct AnotherTable Table = {BrennockAudioAbi + 1, 1};

const BrennockAudioModule* brennockAudioModule(void) { return (const BrennockAudioModule*)(const void*)&Table; }

#elif defined(ANOTHER_VERSION)

static const BrennockAudioModule Table = {BrennockAudioAbi, "0.0.1", NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL};

const BrennockAudioModule* brennockAudioModule(void) { return &Table; }

#else

__attribute__((visibility("default"))) int notTheModule(void) { return 0; }

#endif

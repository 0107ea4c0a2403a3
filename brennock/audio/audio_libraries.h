// SPDX-License-Identifier: MIT
// The audio libraries brennock renders with, AdPlug's OPL emulators and libsndfile,
// live in a module of their own, brennock-audio.so, that brennock loads the first
// time it renders. Linked into brennock they would cost every run, an import or a
// listing too, the loading of both and of the codec libraries libsndfile brings:
// more than a millisecond, a tenth of an import. The module is installed in
// LIBDIR/brennock and found from brennock's own executable (BINDIR/../LIBDIR/brennock,
// the same in the build tree); a program that links the module's code in (the tests
// do) uses that instead.
#pragma once

#include <cstdint>

#include "opl_emulators.h"

typedef struct sf_private_tag SNDFILE;

namespace brennock {

// What the module gives: C calls, so that nothing but these crosses into it.
struct AudioLibraries {
    // The version of brennock the module was built with: a module of another one is
    // refused, its calls may not be these.
    const char* version;
    // AdPlug's emulator of a name of EmulatorNames at a sample rate; nullptr for
    // another name. The caller owns the chip.
    OplChip* (*makeChip)(const char* name, uint32_t sampleRate);
    // libsndfile: a 16-bit mono WAV file written to descriptor (which stays open), its
    // samples, its end, and the last error of a file (or of the last open, for nullptr).
    SNDFILE* (*openWav)(int descriptor, uint32_t sampleRate);
    int64_t (*writeWav)(SNDFILE* sound, const int16_t* samples, int64_t count);
    int (*closeWav)(SNDFILE* sound);
    const char* (*wavError)(SNDFILE* sound);
};

// The module's calls, loaded on the first call; throws Failure, saying where brennock
// looked, when the module cannot be loaded.
const AudioLibraries& audioLibraries();

}  // namespace brennock

// The one symbol of the module.
extern "C" __attribute__((visibility("default"))) const brennock::AudioLibraries* brennockAudioLibraries();

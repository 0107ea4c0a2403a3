// SPDX-License-Identifier: MIT
#include "audio_libraries.h"

#include <string>

#include "module_loading.h"

// Weak: null in brennock, which loads the module; the module's own function in a
// program that links the module's code in. (That code comes as an object library:
// a weak reference alone would not pull a member out of a static one.)
extern "C" const BrennockAudioModule* brennockAudioModule(void) __attribute__((weak));

namespace brennock {

namespace {

constexpr const char* What = "the audio module";

const BrennockAudioModule& openAudioModule() {
    if (brennockAudioModule != nullptr)
        return checkedModule(brennockAudioModule(), What, "the linked-in module", BrennockAudioAbi);
    return loadModule<BrennockAudioModule>({What, BRENNOCK_AUDIO_MODULE, "brennockAudioModule"}, BrennockAudioAbi);
}

}  // namespace

const BrennockAudioModule& audioModule() {
    static const BrennockAudioModule& calls = openAudioModule();
    return calls;
}

}  // namespace brennock

// SPDX-License-Identifier: MIT
#include "audio_libraries.h"

#include <dlfcn.h>

#include <string>

#include "failures.h"
#include "paths.h"
#include "program_directory.h"

// Weak: null in brennock, which loads the module; the module's own function in a
// program that links the module's code in. (That code comes as an object library:
// a weak reference alone would not pull a member out of a static one.)
extern "C" const brennock::AudioLibraries* brennockAudioLibraries() __attribute__((weak));

namespace brennock {

namespace {

const AudioLibraries& loadModule() {
    if (brennockAudioLibraries != nullptr) return *brennockAudioLibraries();  // linked in
    const std::string own = programDirectory();
    if (own.empty()) throw Failure("cannot load the audio module: cannot tell where brennock's executable is");
    const std::string module = joinPath(own, BRENNOCK_AUDIO_MODULE);
    // Kept loaded until brennock ends: its code is in use for as long as it runs.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // The loader names the file it could not open: the module, or a library it needs.
        const std::string why = dlerror();
        throw Failure("cannot load the audio module" + (why.rfind(module, 0) == 0 ? "" : " " + module) + ": " + why);
    }
    using Entry = const AudioLibraries* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, "brennockAudioLibraries"));
    if (entry == nullptr) throw Failure("cannot load the audio module: " + module + " is not brennock's");
    const AudioLibraries& calls = *entry();
    if (std::string(calls.version) != BRENNOCK_VERSION)
        throw Failure("cannot load the audio module: " + module + " is brennock " + calls.version + "'s, not " +
                      BRENNOCK_VERSION + "'s");
    return calls;
}

}  // namespace

const AudioLibraries& audioLibraries() {
    static const AudioLibraries& calls = loadModule();
    return calls;
}

}  // namespace brennock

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
extern "C" const BrennockAudioModule* brennockAudioModule(void) __attribute__((weak));

namespace brennock {

namespace {

// The ABI first: in a table of another one, nothing after the number is known to be
// where this brennock would look, the version string included.
const BrennockAudioModule& checked(const BrennockAudioModule* calls, const std::string& module) {
    if (calls == nullptr) throw Failure("cannot load the audio module: " + module + " gives no calls");
    if (calls->abi != BrennockAudioAbi)
        throw Failure("cannot load the audio module: " + module + " is built for the module ABI " +
                      std::to_string(calls->abi) + ", and this brennock takes ABI " + std::to_string(BrennockAudioAbi));
    if (calls->version == nullptr) throw Failure("cannot load the audio module: " + module + " gives no version");
    if (std::string(calls->version) != BRENNOCK_VERSION)
        throw Failure("cannot load the audio module: " + module + " is brennock " + calls->version + "'s, not " +
                      BRENNOCK_VERSION + "'s");
    return *calls;
}

const BrennockAudioModule& loadModule() {
    if (brennockAudioModule != nullptr) return checked(brennockAudioModule(), "the linked-in module");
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
    using Entry = const BrennockAudioModule* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, "brennockAudioModule"));
    if (entry == nullptr) throw Failure("cannot load the audio module: " + module + " is not brennock's");
    return checked(entry(), module);
}

}  // namespace

const BrennockAudioModule& audioModule() {
    static const BrennockAudioModule& calls = loadModule();
    return calls;
}

}  // namespace brennock

// SPDX-License-Identifier: MIT
#include "module_loading.h"

#include <dlfcn.h>

#include "paths.h"
#include "program_directory.h"

namespace brennock {

void* loadModuleEntry(const ModuleFile& file, std::string& module) {
    const std::string what = file.what;
    const std::string own = programDirectory();
    if (own.empty()) throw Failure("cannot load " + what + ": cannot tell where brennock's executable is");
    module = joinPath(own, file.path);
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // The loader names the file it could not open: the module, or a library it needs.
        const std::string why = dlerror();
        throw Failure("cannot load " + what + (why.rfind(module, 0) == 0 ? "" : " " + module) + ": " + why);
    }
    void* entry = dlsym(handle, file.symbol);
    if (entry == nullptr) throw Failure("cannot load " + what + ": " + module + " is not brennock's");
    return entry;
}

void checkModuleHead(const char* what, const std::string& module, uint32_t abi, uint32_t wantedAbi,
                     const char* version) {
    const std::string cannot = std::string("cannot load ") + what + ": ";
    if (abi != wantedAbi)
        throw Failure(cannot + module + " is built for the module ABI " + std::to_string(abi) +
                      ", and this brennock takes ABI " + std::to_string(wantedAbi));
    if (version == nullptr) throw Failure(cannot + module + " gives no version");
    if (std::string(version) != BRENNOCK_VERSION)
        throw Failure(cannot + module + " is brennock " + version + "'s, not " + BRENNOCK_VERSION + "'s");
}

}  // namespace brennock

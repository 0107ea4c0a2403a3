// SPDX-License-Identifier: MIT
// The loading of brennock's modules (the audio module, brennock-audio.so, and the
// sound device module, brennock-device.so): each is found from brennock's own
// executable by one relative path, its one symbol gives a C table whose first member
// is its ABI number and whose second is the version of brennock it was built with.
// The number is read before anything else: in a table of another ABI nothing after
// it is known to be where this brennock would look, the version string included.
#pragma once

#include <cstdint>
#include <string>

#include "failures.h"

namespace brennock {

// What a module is to its messages ("the audio module"), the file from brennock's own
// directory and the symbol that gives its table.
struct ModuleFile {
    const char* what;
    const char* path;
    const char* symbol;
};

// The module's symbol, the function that gives its table (the module is kept loaded
// until brennock ends: its code is in use for as long as it runs); module is set to
// the file's path. Throws Failure, saying where brennock looked, when it cannot be
// loaded or lacks the symbol.
void* loadModuleEntry(const ModuleFile& file, std::string& module);

// The ABI and the version first, then the table: throws Failure for a module of
// another ABI or of another version of brennock.
void checkModuleHead(const char* what, const std::string& module, uint32_t abi, uint32_t wantedAbi,
                     const char* version);

template <typename Table>
const Table& checkedModule(const Table* calls, const char* what, const std::string& module, uint32_t wantedAbi) {
    if (calls == nullptr) throw Failure(std::string("cannot load ") + what + ": " + module + " gives no calls");
    checkModuleHead(what, module, calls->abi, wantedAbi, calls->abi == wantedAbi ? calls->version : nullptr);
    return *calls;
}

// The table of a module file, checked.
template <typename Table>
const Table& loadModule(const ModuleFile& file, uint32_t wantedAbi) {
    std::string module;
    using Entry = const Table* (*)();
    auto entry = reinterpret_cast<Entry>(loadModuleEntry(file, module));
    return checkedModule(entry(), file.what, module, wantedAbi);
}

}  // namespace brennock

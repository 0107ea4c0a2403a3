// SPDX-License-Identifier: MIT
#include "program_directory.h"

#include <unistd.h>

#include "file_paths.h"
#include "paths.h"

namespace brennock {

std::string programDirectory() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path) return "";
    return pairstore::directoryOf(std::string(path, static_cast<size_t>(length)));
}

}  // namespace brennock

// SPDX-License-Identifier: MIT
// Paths as text: the name of a path, and a name joined to a directory. The directory
// of a path is the pair store's (pairstore/file_paths.h), which the core does not
// see and has not needed; the files and the commands take it from there.
#pragma once

#include <string>

namespace brennock {

std::string fileNameOf(const std::string& path);
std::string joinPath(const std::string& directory, const std::string& name);

}  // namespace brennock

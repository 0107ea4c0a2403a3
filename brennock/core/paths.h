// SPDX-License-Identifier: MIT
// Paths as text: the directory and the name of a path, and a name joined to a
// directory.
#pragma once

#include <string>

namespace brennock {

std::string directoryOf(const std::string& path);  // "." when path has no directory
std::string fileNameOf(const std::string& path);
std::string joinPath(const std::string& directory, const std::string& name);

}  // namespace brennock

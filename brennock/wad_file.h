// SPDX-License-Identifier: MIT
// The named lumps of a Doom-engine WAD file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "byte_files.h"

namespace brennock {

struct WadLump {
    std::string name;
    Bytes data;
};

// The lumps of the WAD at path whose names are wanted, in directory order; only they
// and the directory are read. Throws Failure when the file cannot be read, is not a
// WAD, or its directory or a wanted lump lies outside it.
std::vector<WadLump> readWadLumps(const std::string& path, const std::function<bool(const std::string&)>& wanted);

bool isWad(const Bytes& bytes);  // starts as an IWAD or a PWAD does

}  // namespace brennock

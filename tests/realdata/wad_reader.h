// WAD reader for the tests: the named lumps of a Doom-engine WAD file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

namespace realdata {

using testsupport::Bytes;

struct WadLump {
    std::string name;
    Bytes data;
};

// The lumps of the WAD at path whose names are wanted, in directory order; only
// they and the directory are read. Throws std::runtime_error when the file cannot
// be read or is not a WAD.
std::vector<WadLump> readWadLumps(const std::string& path, const std::function<bool(const std::string&)>& wanted);

}  // namespace realdata

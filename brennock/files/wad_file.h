// SPDX-License-Identifier: MIT
// The named lumps of a Doom-engine WAD file, read one at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "byte_files.h"

namespace brennock {

struct WadLump {
    std::string name;
    Bytes data;
};

struct WadEntry {
    std::string name;
    uint64_t offset;
    uint64_t size;
};

// An open WAD and the entries of its directory whose names are wanted, in directory
// order. Only the directory is read when it opens; a lump's bytes are read when
// asked for, so that memory holds one lump at a time.
class WadFile {
public:
    // Throws Failure when the file cannot be read, is not a WAD, its directory lies
    // outside it, or a wanted entry's lump does.
    WadFile(const std::string& path, const std::function<bool(const std::string&)>& wanted);
    ~WadFile();
    WadFile(const WadFile&) = delete;
    WadFile& operator=(const WadFile&) = delete;

    const std::string& path() const { return path_; }
    const std::vector<WadEntry>& entries() const { return entries_; }
    // The last of the entries of each name, in the order of their first appearance:
    // of two lumps of one name the engine takes the last.
    std::vector<WadEntry> lastOfEachName() const;
    // The lump's bytes, or at most its first most bytes. Throws Failure.
    Bytes read(const WadEntry& entry, uint64_t most = UINT64_MAX) const;

private:
    std::string path_;
    int fd_;
    std::vector<WadEntry> entries_;
};

bool isWad(const Bytes& bytes);  // starts as an IWAD or a PWAD does

}  // namespace brennock

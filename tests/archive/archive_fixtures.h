// SPDX-License-Identifier: MIT
// Small audio pairs and directory helpers shared by kestrum's unit and end-to-end tests.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"

namespace archivetest {

using testsupport::Bytes;

// Distinct bytes for each fixture, so that a chunk in the wrong place shows.
inline Bytes patternBytes(size_t count, uint8_t seed) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed * 37 + i * 11 + 1);
    return bytes;
}

inline Bytes headerOf(const std::vector<int32_t>& entries) {
    Bytes bytes;
    for (int32_t entry : entries) testsupport::appendU32(bytes, static_cast<uint32_t>(entry));
    return bytes;
}

inline Bytes slice(const Bytes& bytes, size_t begin, size_t end) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(begin), bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

inline Bytes concat(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The header that lays chunks back to back from offset 0.
inline std::vector<int32_t> entriesOf(const std::vector<Bytes>& chunks) {
    std::vector<int32_t> entries;
    int32_t offset = 0;
    for (const Bytes& chunk : chunks) {
        entries.push_back(offset);
        offset += static_cast<int32_t>(chunk.size());
    }
    return entries;
}

// A file of size bytes that takes no disk space.
inline void makeSparseFile(const std::string& path, int64_t size) {
    int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (descriptor < 0) throw std::runtime_error("cannot create " + path);
    bool sized = ftruncate(descriptor, static_cast<off_t>(size)) == 0;
    close(descriptor);
    if (!sized) throw std::runtime_error("cannot size " + path);
}

// A sysfs file claims 4096 bytes and yields far fewer: a real short read.
inline std::string findShortReadFile() {
    for (const char* path : {"/sys/devices/system/cpu/online", "/sys/kernel/mm/transparent_hugepage/enabled"}) {
        if (!testsupport::fileExists(path)) continue;
        int descriptor = open(path, O_RDONLY);
        if (descriptor < 0) continue;
        off_t claimed = lseek(descriptor, 0, SEEK_END);
        close(descriptor);
        if (claimed > 0 && static_cast<off_t>(testsupport::readFile(path).size()) < claimed) return path;
    }
    return "";
}

// kestrum looks for the pair in the current directory.
using testsupport::CurrentDirectory;

}  // namespace archivetest

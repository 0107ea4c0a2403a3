// SPDX-License-Identifier: MIT
// Whole-file reads and writes, and little-endian fields of the files brennock reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brennock {

using Bytes = std::vector<uint8_t>;

// Fields at a byte position the caller has checked to lie inside bytes.
uint16_t u16At(const Bytes& bytes, size_t at);
uint32_t u32At(const Bytes& bytes, size_t at);

bool startsWith(const Bytes& bytes, const std::string& text);

// The whole file; throws Failure naming path when it cannot be read (a directory,
// missing, unreadable) or has more than maxSize bytes.
Bytes readWholeFile(const std::string& path, uint64_t maxSize = uint64_t{1} << 31);

bool fileExists(const std::string& path);

// Writes bytes to a new temporary file beside path and renames it over path, so that
// path holds either its old bytes or all of the new ones; a file it replaces keeps
// its permissions. Throws Failure.
void replaceFile(const std::string& path, const Bytes& bytes);

// Writes bytes to path, which the caller owns alone (a file in a work directory).
void writeWholeFile(const std::string& path, const Bytes& bytes);

}  // namespace brennock

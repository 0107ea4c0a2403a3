// SPDX-License-Identifier: MIT
// Bytes as brennock holds a file or a chunk, and the little-endian fields of the formats
// it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brennock {

using Bytes = std::vector<uint8_t>;

// Fields at a byte position the caller has checked to lie inside bytes.
uint16_t u16At(const Bytes& bytes, size_t at);
uint32_t u32At(const Bytes& bytes, size_t at);

bool startsWith(const Bytes& bytes, const std::string& text);

}  // namespace brennock

// SPDX-License-Identifier: MIT
#include "bytes.h"

#include <cstring>

namespace brennock {

uint16_t u16At(const Bytes& bytes, size_t at) { return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)); }

uint32_t u32At(const Bytes& bytes, size_t at) {
    return uint32_t{u16At(bytes, at)} | (uint32_t{u16At(bytes, at + 2)} << 16);
}

bool startsWith(const Bytes& bytes, const std::string& text) {
    return bytes.size() >= text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

}  // namespace brennock

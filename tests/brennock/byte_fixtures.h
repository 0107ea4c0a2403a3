// SPDX-License-Identifier: MIT
// Fixtures put together from bytes and text, for brennock's tests.
#pragma once

#include <string>

#include "test_support.h"

namespace brennocktest {

using testsupport::Bytes;

inline Bytes operator+(Bytes bytes, const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

inline Bytes operator+(Bytes bytes, const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}

}  // namespace brennocktest

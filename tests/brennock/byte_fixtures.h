// SPDX-License-Identifier: MIT
// Fixtures put together from bytes and text, for brennock's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// One 4-byte record of a music chunk: register, value, delay in 1/700 s.
struct Record {
    uint8_t reg;
    uint8_t value;
    uint16_t delay;
};

// A music chunk: the length word, the records, then the tail (a tag, or nothing).
inline Bytes musicChunk(uint16_t lengthWord, const std::vector<Record>& records, const std::string& tail = "") {
    Bytes chunk;
    testsupport::appendU16(chunk, lengthWord);
    for (const Record& record : records) {
        chunk.push_back(record.reg);
        chunk.push_back(record.value);
        testsupport::appendU16(chunk, record.delay);
    }
    return chunk + tail;
}

// The same with the length word covering every record.
inline Bytes musicChunk(const std::vector<Record>& records, const std::string& tail = "") {
    return musicChunk(static_cast<uint16_t>(records.size() * 4), records, tail);
}

struct Lump {
    std::string name;
    Bytes data;
};

// A WAD of the given lumps, the directory after them.
inline Bytes wadFile(const std::string& type, const std::vector<Lump>& lumps) {
    Bytes body;
    Bytes directory;
    for (const Lump& lump : lumps) {
        testsupport::appendU32(directory, static_cast<uint32_t>(12 + body.size()));
        testsupport::appendU32(directory, static_cast<uint32_t>(lump.data.size()));
        std::string name = lump.name;
        name.resize(8, '\0');
        directory = directory + name;
        body = body + lump.data;
    }
    Bytes wad = Bytes{} + type;
    testsupport::appendU32(wad, static_cast<uint32_t>(lumps.size()));
    testsupport::appendU32(wad, static_cast<uint32_t>(12 + body.size()));
    return wad + body + directory;
}

}  // namespace brennocktest

// SPDX-License-Identifier: MIT
// OPL captures written from the formats' published descriptions, for the tests of
// their readers and of import: DOSBox's DRO (versions 1 and 2) and VGM, plain or
// gzip-compressed as a .vgz is.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "byte_fixtures.h"

namespace brennocktest {

// DRO version 1: "DBRAWOPL", version words 0 and 1, length in ms, the data's size,
// the hardware (0 OPL2, 1 OPL3, 2 two OPL2s) as a 32-bit field, or as one byte in the
// earliest files, then the commands.
inline Bytes droVersionOne(uint8_t hardware, const Bytes& commands, bool earliest = false) {
    Bytes file = Bytes{} + "DBRAWOPL";
    testsupport::appendU16(file, 0);
    testsupport::appendU16(file, 1);
    testsupport::appendU32(file, 12345);  // the length, which readers do not trust
    testsupport::appendU32(file, static_cast<uint32_t>(commands.size()));
    file.push_back(hardware);
    if (!earliest) file = file + Bytes{0, 0, 0};
    return file + commands;
}

// DRO version 2: "DBRAWOPL", version words 2 and 0, the pairs' count, length in ms,
// hardware (0 OPL2, 1 two OPL2s, 2 OPL3), format 0, compression 0, the short and
// long delay codes, the code map's size and the map, then the pairs.
inline Bytes droVersionTwo(uint8_t hardware, uint8_t shortDelay, uint8_t longDelay, const Bytes& codeMap,
                           const Bytes& pairs) {
    Bytes file = Bytes{} + "DBRAWOPL";
    testsupport::appendU16(file, 2);
    testsupport::appendU16(file, 0);
    testsupport::appendU32(file, static_cast<uint32_t>(pairs.size() / 2));
    testsupport::appendU32(file, 54321);
    file = file + Bytes{hardware, 0, 0, shortDelay, longDelay, static_cast<uint8_t>(codeMap.size())};
    return file + codeMap + pairs;
}

// VGM: a header of 0x100 bytes (version 1.51, the commands at 0x100, the chips'
// clocks at 0x50 and 0x5C), or the header of 0x40 bytes of version 1.50 and before.
inline Bytes vgmFile(const Bytes& commands, bool oldHeader = false, uint32_t ym3812 = 3579545, uint32_t ymf262 = 0) {
    const size_t header = oldHeader ? 0x40 : 0x100;
    Bytes file = Bytes{} + "Vgm ";
    testsupport::appendU32(file, static_cast<uint32_t>(header + commands.size() - 4));
    testsupport::appendU32(file, oldHeader ? 0x150 : 0x151);
    file.resize(0x34);
    testsupport::appendU32(file, oldHeader ? 0 : static_cast<uint32_t>(header - 0x34));
    file.resize(header);
    if (!oldHeader) {
        for (int i = 0; i < 4; ++i) file[0x50 + i] = static_cast<uint8_t>(ym3812 >> (8 * i));
        for (int i = 0; i < 4; ++i) file[0x5C + i] = static_cast<uint8_t>(ymf262 >> (8 * i));
    }
    return file + commands;
}

// The bytes as gzip writes them (a .vgz).
inline Bytes gzipped(const Bytes& bytes) {
    z_stream stream{};
    Bytes out(bytes.size() + 128);
    if (deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib would not start");
    stream.next_in = const_cast<uint8_t*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("zlib could not pack the fixture");
    return out;
}

}  // namespace brennocktest

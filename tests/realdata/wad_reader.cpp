// WAD file (integers 32-bit little-endian):
//   offset 0   4 bytes   "IWAD" or "PWAD"
//   offset 4   lump count
//   offset 8   directory offset
// The directory holds one 16-byte entry a lump: its offset, its size and its name
// in 8 bytes, padded with NULs when shorter.
#include "wad_reader.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace realdata {

namespace {

// Reads chosen lumps from a WAD file through one open stream. readWadLumps checks the header,
// loads the whole directory, then walks its entries and reads the data of those the caller's
// filter accepts. Offsets and sizes are tested against the file's size before they are used, with
// 64-bit arithmetic throughout.
constexpr uint64_t HeaderSize = 12;
constexpr uint64_t EntrySize = 16;
constexpr size_t NameSize = 8;

uint32_t u32At(const Bytes& bytes, uint64_t at) {
    // The top byte is widened to unsigned before its shift, since 0x80 or more would not fit a
    // signed int. The caller makes sure that four bytes are there.
    return static_cast<uint32_t>(bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16)) |
           (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

std::string lumpName(const Bytes& bytes, uint64_t at) {
    const char* name = reinterpret_cast<const char*>(bytes.data() + at);
    // A name of all 8 characters has no NUL after it, hence the bounded length.
    return std::string(name, strnlen(name, NameSize));
}

Bytes readBytes(std::ifstream& in, const std::string& path, uint64_t offset, uint64_t size) {
    Bytes bytes(size);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    // A failed seek or a short read both leave the stream in a failed state, so one test covers
    // them.
    if (!in) throw std::runtime_error("cannot read " + path);
    return bytes;
}

}  // namespace

std::vector<WadLump> readWadLumps(const std::string& path, const std::function<bool(const std::string&)>& wanted) {
    // Opened at the end so that tellg gives the file's size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("cannot open " + path);
    uint64_t fileSize = static_cast<uint64_t>(in.tellg());
    if (fileSize < HeaderSize) throw std::runtime_error(path + " is not a WAD file");
    Bytes header = readBytes(in, path, 0, HeaderSize);
    if (std::memcmp(header.data(), "IWAD", 4) != 0 && std::memcmp(header.data(), "PWAD", 4) != 0)
        throw std::runtime_error(path + " is not a WAD file");
    uint64_t count = u32At(header, 4);
    uint64_t directoryOffset = u32At(header, 8);
    // The first test keeps the subtraction from wrapping. In a file of 100 bytes a directory at 60
    // has room for 40 / 16 = 2 entries.
    if (directoryOffset > fileSize || count > (fileSize - directoryOffset) / EntrySize)
        throw std::runtime_error(path + ": the lump directory lies outside the file");
    Bytes directory = readBytes(in, path, directoryOffset, count * EntrySize);
    std::vector<WadLump> lumps;
    for (uint64_t entry = 0; entry < directory.size(); entry += EntrySize) {
        std::string name = lumpName(directory, entry + 8);
        // Skipped before the range check, so a bad entry matters only if its lump is wanted.
        if (!wanted(name)) continue;
        uint64_t offset = u32At(directory, entry);
        uint64_t size = u32At(directory, entry + 4);
        if (offset > fileSize || size > fileSize - offset)
            throw std::runtime_error(path + ": lump " + name + " lies outside the file");
        lumps.push_back({name, readBytes(in, path, offset, size)});
    }
    return lumps;
}

}  // namespace realdata

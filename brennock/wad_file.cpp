// SPDX-License-Identifier: MIT
// WAD file (integers 32-bit little-endian):
//   offset 0   4 bytes   "IWAD" or "PWAD"
//   offset 4   lump count
//   offset 8   directory offset
// The directory holds one 16-byte entry a lump: its offset, its size and its name
// in 8 bytes, padded with NULs when shorter.
#include "wad_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "failures.h"

namespace brennock {

namespace {

// Reads chosen lumps out of a WAD by way of its directory. readWadLumps opens the file and owns
// the descriptor, while readLumps checks the header, the directory and each wanted entry against
// the file size before readBytes fetches them. The 32-bit fields are held in 64 bits, so the sums
// and products here cannot wrap.
constexpr uint64_t HeaderSize = 12;
constexpr uint64_t EntrySize = 16;
constexpr size_t NameSize = 8;

// A name of the full 8 characters has no NUL after it, so the scan must stop at NameSize.
std::string lumpName(const Bytes& bytes, uint64_t at) {
    const char* name = reinterpret_cast<const char*>(bytes.data() + at);
    return std::string(name, strnlen(name, NameSize));
}

Bytes readBytes(int fd, const std::string& path, uint64_t offset, uint64_t size) {
    Bytes bytes(size);
    uint64_t done = 0;
    while (done < size) {
        ssize_t got = pread(fd, bytes.data() + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        // Zero means the file ended before the range did, as when it shrinks during the run;
        // without this test the loop would never finish.
        if (got <= 0) throw Failure("cannot read " + path);
        done += static_cast<uint64_t>(got);
    }
    return bytes;
}

std::vector<WadLump> readLumps(int fd, const std::string& path, uint64_t fileSize,
                               const std::function<bool(const std::string&)>& wanted) {
    if (fileSize < HeaderSize) throw Failure(path + " is not a WAD file (too short)");
    Bytes header = readBytes(fd, path, 0, HeaderSize);
    if (!isWad(header)) throw Failure(path + " is not a WAD file (no IWAD or PWAD signature)");
    uint64_t count = u32At(header, 4);
    uint64_t directoryOffset = u32At(header, 8);
    // Dividing the space left avoids trusting count: with 100 bytes and a directory at 60, 40 / 16
    // allows 2 entries, so a count of 3 is refused. The first test keeps the subtraction from
    // going below zero.
    if (directoryOffset > fileSize || count > (fileSize - directoryOffset) / EntrySize)
        throw Failure(path + ": the lump directory lies outside the file");
    Bytes directory = readBytes(fd, path, directoryOffset, count * EntrySize);
    std::vector<WadLump> lumps;
    for (uint64_t entry = 0; entry < directory.size(); entry += EntrySize) {
        std::string name = lumpName(directory, entry + 8);
        // Unwanted entries are passed over before their bounds are checked, so a bad one among
        // them does not fail the read.
        if (!wanted(name)) continue;
        uint64_t offset = u32At(directory, entry);
        uint64_t size = u32At(directory, entry + 4);
        // An empty lump may sit exactly at the end of the file.
        if (offset > fileSize || size > fileSize - offset)
            throw Failure(path + ": lump " + name + " lies outside the file");
        lumps.push_back({name, readBytes(fd, path, offset, size)});
    }
    return lumps;
}

}  // namespace

bool isWad(const Bytes& bytes) { return startsWith(bytes, "IWAD") || startsWith(bytes, "PWAD"); }

std::vector<WadLump> readWadLumps(const std::string& path, const std::function<bool(const std::string&)>& wanted) {
    // Opened without blocking, so that a named pipe is refused instead of waited on.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw Failure("cannot open " + path + ": " + std::strerror(errno));
    struct stat status {};
    // The bounds checks rest on st_size, which gives the length of the contents for a regular
    // file.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw Failure("cannot read " + path + ": not a regular file");
    }
    // Closes the descriptor on any exception, including one thrown by wanted or by a failed
    // allocation, and passes it on unchanged.
    try {
        std::vector<WadLump> lumps = readLumps(fd, path, static_cast<uint64_t>(status.st_size), wanted);
        ::close(fd);
        return lumps;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

}  // namespace brennock

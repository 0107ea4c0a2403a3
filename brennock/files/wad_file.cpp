// SPDX-License-Identifier: MIT
// WAD file (integers 32-bit little-endian):
//   offset 0   4 bytes   "IWAD" or "PWAD"
//   offset 4   lump count
//   offset 8   directory offset
// The directory holds one 16-byte entry a lump: its offset, its size and its name
// in 8 bytes, padded with NULs when shorter. Entries may share a name, and several
// may name the same bytes.
#include "wad_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "failures.h"

namespace brennock {

namespace {

constexpr uint64_t HeaderSize = 12;
constexpr uint64_t EntrySize = 16;
constexpr size_t NameSize = 8;
// The directory is read this many entries at a time, so that a directory of a
// million entries costs no more memory than the entries kept.
constexpr uint64_t EntriesPerRead = 4096;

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
        if (got <= 0) throw Failure("cannot read " + path);
        done += static_cast<uint64_t>(got);
    }
    return bytes;
}

std::vector<WadEntry> readDirectory(int fd, const std::string& path, uint64_t fileSize,
                                    const std::function<bool(const std::string&)>& wanted) {
    if (fileSize < HeaderSize) throw Failure(path + " is not a WAD file (too short)");
    Bytes header = readBytes(fd, path, 0, HeaderSize);
    if (!isWad(header)) throw Failure(path + " is not a WAD file (no IWAD or PWAD signature)");
    const uint64_t count = u32At(header, 4);
    const uint64_t directoryOffset = u32At(header, 8);
    if (directoryOffset > fileSize || count > (fileSize - directoryOffset) / EntrySize)
        throw Failure(path + ": the lump directory lies outside the file");
    std::vector<WadEntry> entries;
    for (uint64_t first = 0; first < count; first += EntriesPerRead) {
        const uint64_t block = std::min(EntriesPerRead, count - first);
        Bytes directory = readBytes(fd, path, directoryOffset + first * EntrySize, block * EntrySize);
        for (uint64_t at = 0; at < directory.size(); at += EntrySize) {
            std::string name = lumpName(directory, at + 8);
            if (!wanted(name)) continue;
            const uint64_t offset = u32At(directory, at);
            const uint64_t size = u32At(directory, at + 4);
            if (offset > fileSize || size > fileSize - offset)
                throw Failure(path + ": lump " + name + " lies outside the file");
            entries.push_back({std::move(name), offset, size});
        }
    }
    return entries;
}

}  // namespace

bool isWad(const Bytes& bytes) { return startsWith(bytes, "IWAD") || startsWith(bytes, "PWAD"); }

WadFile::WadFile(const std::string& path, const std::function<bool(const std::string&)>& wanted)
    : path_(path), fd_(-1) {
    // Opened without blocking, so that a named pipe is refused instead of waited on.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) throw Failure("cannot open " + path + ": " + std::strerror(errno));
    struct stat status {};
    try {
        if (fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode))
            throw Failure("cannot read " + path + ": not a regular file");
        entries_ = readDirectory(fd_, path, static_cast<uint64_t>(status.st_size), wanted);
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

WadFile::~WadFile() { ::close(fd_); }

std::vector<WadEntry> WadFile::lastOfEachName() const {
    std::map<std::string, size_t> latest;
    std::vector<WadEntry> kept;
    for (const WadEntry& entry : entries_) {
        auto found = latest.find(entry.name);
        if (found != latest.end()) {
            kept[found->second] = entry;
            continue;
        }
        latest[entry.name] = kept.size();
        kept.push_back(entry);
    }
    return kept;
}

Bytes WadFile::read(const WadEntry& entry, uint64_t most) const {
    return readBytes(fd_, path_, entry.offset, std::min(entry.size, most));
}

}  // namespace brennock

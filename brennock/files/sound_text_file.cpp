// SPDX-License-Identifier: MIT
#include "sound_text_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "byte_files.h"
#include "failures.h"

namespace brennock {

namespace {

constexpr size_t BlockSize = 65536;
constexpr size_t StartSize = 32;  // more than a byte order mark and the first line

class ReadDescriptor {
public:
    explicit ReadDescriptor(const std::string& path) : path_(path) {
        uint64_t size = 0;
        fd_ = openToRead(path, UINT64_MAX, size);
    }
    ~ReadDescriptor() { ::close(fd_); }
    ReadDescriptor(const ReadDescriptor&) = delete;
    ReadDescriptor& operator=(const ReadDescriptor&) = delete;

    // Up to size bytes, fewer only at the end of the file.
    size_t read(uint8_t* into, size_t size) {
        size_t done = 0;
        while (done < size) {
            const ssize_t got = ::read(fd_, into + done, size - done);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw Failure("cannot read " + path_ + ": " + std::strerror(errno));
            if (got == 0) break;
            done += static_cast<size_t>(got);
        }
        return done;
    }

private:
    std::string path_;
    int fd_;
};

}  // namespace

bool isSoundTextFile(const std::string& path) {
    ReadDescriptor file(path);
    Bytes start(StartSize);
    start.resize(file.read(start.data(), start.size()));
    return isSoundText(start);
}

GameSound readSoundTextFile(const std::string& path) {
    ReadDescriptor file(path);
    SoundTextReader reader(path);
    Bytes block(BlockSize);
    for (;;) {
        const size_t got = file.read(block.data(), block.size());
        reader.read(block.data(), got);
        if (got < block.size()) return reader.finish();
    }
}

}  // namespace brennock

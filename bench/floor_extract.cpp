// SPDX-License-Identifier: MIT
// floor_extract EXT: the least work that extracting every chunk of audiohed.EXT and
// audiot.EXT can take, to measure the archive tool against. It reads the header and
// the data file once each, whole, then makes each chunk's file "aud_%03d.%s" with one
// open, one write and one close. Empty and unreadable chunks get no file, as in the
// tool. Exits with 0 when every file was written.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool readWhole(const char* path, std::vector<uint8_t>& bytes) {
    int fd = open(path, O_RDONLY);
    if (fd < 0) return false;
    struct stat info;
    bool ok = fstat(fd, &info) == 0;
    if (ok) bytes.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (ok && done < bytes.size()) {
        ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
        ok = got > 0;
        if (ok) done += static_cast<size_t>(got);
    }
    return close(fd) == 0 && ok;
}

bool writeWhole(const char* path, const uint8_t* bytes, size_t size) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < size) {
        ssize_t put = write(fd, bytes + done, size - done);
        ok = put > 0;
        if (ok) done += static_cast<size_t>(put);
    }
    return close(fd) == 0 && ok;
}

int32_t entry(const std::vector<uint8_t>& header, size_t index) {
    uint32_t value = 0;
    for (int byte = 3; byte >= 0; --byte) value = value << 8 | header[index * 4 + static_cast<size_t>(byte)];
    return static_cast<int32_t>(value);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::strlen(argv[1]) > 250) {
        std::fprintf(stderr, "usage: floor_extract EXT\n");
        return 2;
    }
    char path[300];
    std::vector<uint8_t> header, data;
    std::snprintf(path, sizeof path, "audiohed.%s", argv[1]);
    bool ok = readWhole(path, header);
    std::snprintf(path, sizeof path, "audiot.%s", argv[1]);
    ok = ok && readWhole(path, data);
    if (!ok) {
        std::fprintf(stderr, "floor_extract: cannot read the pair\n");
        return 1;
    }
    size_t count = header.size() / 4;
    int64_t dataSize = static_cast<int64_t>(data.size());
    for (size_t i = 0; i < count; ++i) {
        int64_t start = entry(header, i);
        int64_t end = i + 1 < count ? entry(header, i + 1) : dataSize;
        if (start < 0 || end <= start || end > dataSize) continue;
        std::snprintf(path, sizeof path, "aud_%03zu.%s", i, argv[1]);
        if (!writeWhole(path, data.data() + start, static_cast<size_t>(end - start))) {
            std::fprintf(stderr, "floor_extract: cannot write %s\n", path);
            ok = false;
        }
    }
    return ok ? 0 : 1;
}

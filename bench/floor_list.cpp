// SPDX-License-Identifier: MIT
// floor_list EXT: the least work a listing of audiohed.EXT / audiot.EXT can take, to
// measure brennock's list against: it reads the header whole and prints one line per
// chunk with printf (number, offset, size and a kind word, as wide as brennock's
// columns), then a summary line per kind, without looking at the data file's bytes.
// Exits with 0.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2 || std::strlen(argv[1]) > 250) {
        std::fprintf(stderr, "usage: floor_list EXT\n");
        return 2;
    }
    char path[300];
    std::snprintf(path, sizeof path, "audiohed.%s", argv[1]);
    std::FILE* header = std::fopen(path, "rb");
    if (header == nullptr) {
        std::fprintf(stderr, "floor_list: cannot read %s\n", path);
        return 1;
    }
    std::vector<uint8_t> bytes;
    uint8_t block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, header)) > 0) bytes.insert(bytes.end(), block, block + got);
    std::fclose(header);
    const size_t count = bytes.size() / 4;
    std::printf("%s and audiot.%s: %zu chunks\nchunk     offset     size  kind\n", path, argv[1], count);
    int64_t previous = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* entry = bytes.data() + i * 4;
        const int64_t offset = static_cast<int32_t>(uint32_t{entry[0]} | uint32_t{entry[1]} << 8 |
                                                    uint32_t{entry[2]} << 16 | uint32_t{entry[3]} << 24);
        if (i > 0)
            std::printf("%5zu %10lld %8lld  unknown\n", i - 1, static_cast<long long>(previous),
                        static_cast<long long>(offset - previous));
        previous = offset;
    }
    if (count > 0) std::printf("%5zu %10lld %8d  unknown\n", count - 1, static_cast<long long>(previous), 0);
    std::printf("\nunknown:                %6zu chunks\n", count);
    return 0;
}

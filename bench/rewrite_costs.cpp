// rewrite_costs EXT: in a directory holding audiohed.EXT and audiot.EXT, measures what
// the archive tool's way of rewriting the pair costs on top of the floor that bench/run
// compares it with (two copies to new names, each synced):
//   chunk opens    every chunk read opens the data file afresh, measures it, seeks,
//                  reads and closes it, against one read of the whole file;
//   fresh buffer   the new data file is gathered in one buffer of its whole size, whose
//                  pages the system supplies one fault at a time, and freed at the end;
//   rename over    the new data file replaces the old one, whose cached pages and
//                  blocks go with it.
// Each figure is the median of several rounds, in milliseconds.

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int Rounds = 5;
constexpr size_t PageSize = 4096;

double milliseconds(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(const std::function<double()>& round) {
    std::vector<double> figures;
    for (int i = 0; i < Rounds; ++i) figures.push_back(round());
    std::sort(figures.begin(), figures.end());
    return figures[Rounds / 2];
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "rewrite_costs: %s\n", what.c_str());
    std::exit(1);
}

std::vector<int64_t> loadOffsets(const std::string& path) {
    std::FILE* header = std::fopen(path.c_str(), "rb");
    if (header == nullptr) fail("cannot open " + path);
    std::vector<int64_t> offsets;
    uint8_t entry[4];
    while (std::fread(entry, 1, 4, header) == 4) {
        uint32_t value = entry[0] | entry[1] << 8 | entry[2] << 16 | static_cast<uint32_t>(entry[3]) << 24;
        offsets.push_back(static_cast<int32_t>(value));
    }
    std::fclose(header);
    return offsets;
}

int64_t sizeOf(std::FILE* stream) {
    if (fseeko(stream, 0, SEEK_END) != 0) return -1;
    return ftello(stream);
}

// The chunk reads of a rewrite, each with an open of its own, into a buffer whose
// pages are already there.
void readChunkByChunk(const std::string& path, const std::vector<int64_t>& offsets, uint8_t* buffer) {
    int64_t placed = 0;
    for (size_t i = 0; i < offsets.size(); ++i) {
        std::FILE* data = std::fopen(path.c_str(), "rb");
        if (data == nullptr) fail("cannot open " + path);
        std::setvbuf(data, nullptr, _IONBF, 0);
        int64_t dataSize = sizeOf(data);
        int64_t end = i + 1 < offsets.size() ? offsets[i + 1] : dataSize;
        int64_t size = end - offsets[i];
        if (size > 0 && offsets[i] >= 0 && end <= dataSize && fseeko(data, offsets[i], SEEK_SET) == 0 &&
            std::fread(buffer + placed, 1, static_cast<size_t>(size), data) == static_cast<size_t>(size)) {
            placed += size;
        }
        std::fclose(data);
    }
}

void readWhole(const std::string& path, uint8_t* buffer, int64_t size) {
    std::FILE* data = std::fopen(path.c_str(), "rb");
    if (data == nullptr) fail("cannot open " + path);
    if (std::fread(buffer, 1, static_cast<size_t>(size), data) != static_cast<size_t>(size)) fail("short read");
    std::fclose(data);
}

void writeSynced(const std::string& path, const uint8_t* bytes, int64_t size) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) fail("cannot create " + path);
    bool ok = std::fwrite(bytes, 1, static_cast<size_t>(size), out) == static_cast<size_t>(size);
    ok = std::fflush(out) == 0 && fsync(fileno(out)) == 0 && ok;
    if (std::fclose(out) != 0 || !ok) fail("cannot write " + path);
}

// A fresh buffer of the data's size with one byte written per page, as the reads
// into it fault its pages in, and then its release.
double freshBuffer(int64_t size, double* releasing) {
    uint8_t* buffer = nullptr;
    double faulting = milliseconds([&] {
        buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
        if (buffer == nullptr) fail("no memory");
        for (int64_t at = 0; at < size; at += PageSize) buffer[at] = 1;
    });
    *releasing = milliseconds([&] { std::free(buffer); });
    return faulting;
}

// Replacing a cached, synced file of the data's size by renaming a small one over it.
double renameOver(const uint8_t* bytes, int64_t size, uint8_t* scratch) {
    const std::string old = "rewrite_costs.old", fresh = "rewrite_costs.new";
    writeSynced(old, bytes, size);
    readWhole(old, scratch, size);
    writeSynced(fresh, bytes, 1);
    double figure = milliseconds([&] {
        if (std::rename(fresh.c_str(), old.c_str()) != 0) fail("cannot rename");
    });
    std::remove(old.c_str());
    return figure;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: rewrite_costs EXT\n");
        return 2;
    }
    // As in a run of the tool, every fresh buffer of this size comes straight from the
    // system: the threshold is pinned so that a freed one is not kept for the next round.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    const std::string headerPath = std::string("audiohed.") + argv[1], dataPath = std::string("audiot.") + argv[1];
    std::vector<int64_t> offsets = loadOffsets(headerPath);
    std::FILE* probe = std::fopen(dataPath.c_str(), "rb");
    if (probe == nullptr) fail("cannot open " + dataPath);
    int64_t dataSize = sizeOf(probe);
    std::fclose(probe);

    std::vector<uint8_t> buffer(static_cast<size_t>(dataSize) + 1), scratch(buffer.size());
    double chunkReads = median([&] { return milliseconds([&] { readChunkByChunk(dataPath, offsets, buffer.data()); }); });
    double oneRead = median([&] { return milliseconds([&] { readWhole(dataPath, scratch.data(), dataSize); }); });
    double faulting = median([&] {
        double releasing = 0;
        return freshBuffer(dataSize, &releasing);
    });
    double releasing = median([&] {
        double figure = 0;
        freshBuffer(dataSize, &figure);
        return figure;
    });
    double replacing = median([&] { return renameOver(buffer.data(), dataSize, scratch.data()); });

    std::printf("chunks %zu data %lld\n", offsets.size(), static_cast<long long>(dataSize));
    std::printf("chunk-opens %.2f one-read %.2f fresh-buffer %.2f free %.2f rename-over %.2f\n", chunkReads, oneRead,
                faulting, releasing, replacing);
    return 0;
}

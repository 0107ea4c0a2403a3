// SPDX-License-Identifier: MIT
// rewrite_costs EXT: in a directory holding audiohed.EXT and audiot.EXT, measures the
// costs that the archive tool's rewrite of the pair must pay and the floor bench/run
// compares it with (two copies to new names, each synced) does not:
//   rename over    the new data file replaces the old one, whose cached pages and blocks
//                  go with it; the tool holds the old file open through the rename, so
//                  most of that work happens at its close, measured with it;
//   commit         the commit marker made and removed and the directory synced twice,
//                  so that a kill at any moment leaves the old pair or the new one.
// Each figure is the median of several rounds, in milliseconds.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int Rounds = 5;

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

// A synced copy of the data file, read once since, so that its pages are cached as the
// old data file's are when a rewrite has copied from it.
void cachedCopy(const std::string& from, const std::string& to) {
    int in = open(from.c_str(), O_RDONLY);
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) fail("cannot copy " + from);
    std::vector<char> buffer(1 << 20);
    ssize_t got;
    while ((got = read(in, buffer.data(), buffer.size())) > 0) {
        if (write(out, buffer.data(), static_cast<size_t>(got)) != got) fail("cannot write " + to);
    }
    if (got < 0 || fsync(out) != 0 || close(out) != 0 || close(in) != 0) fail("cannot copy " + from);
    in = open(to.c_str(), O_RDONLY);
    while (in >= 0 && read(in, buffer.data(), buffer.size()) > 0) {
    }
    if (in < 0 || close(in) != 0) fail("cannot read " + to);
}

void writeSmallSynced(const std::string& path) {
    int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || write(out, "x", 1) != 1 || fdatasync(out) != 0 || close(out) != 0) fail("cannot write " + path);
}

// The rename of a small new file over the cached old one while the old one is open,
// and the close of the old one that follows.
double renameOver(const std::string& dataPath) {
    const std::string old = "rewrite_costs.old", fresh = "rewrite_costs.new";
    cachedCopy(dataPath, old);
    writeSmallSynced(fresh);
    int held = open(old.c_str(), O_RDONLY);
    if (held < 0) fail("cannot open " + old);
    double figure = milliseconds([&] {
        if (std::rename(fresh.c_str(), old.c_str()) != 0) fail("cannot rename");
        if (close(held) != 0) fail("cannot close " + old);
    });
    std::remove(old.c_str());
    return figure;
}

void syncDirectory() {
    int directory = open(".", O_RDONLY | O_DIRECTORY);
    if (directory < 0 || fsync(directory) != 0 || close(directory) != 0) fail("cannot sync the directory");
}

// The commit's own steps around the two renames: the marker, two directory syncs.
double commitSteps() {
    const std::string marker = ".rewrite_costs.done";
    sync();
    return milliseconds([&] {
        int made = open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (made < 0 || close(made) != 0) fail("cannot make " + marker);
        syncDirectory();
        syncDirectory();
        if (unlink(marker.c_str()) != 0) fail("cannot remove " + marker);
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: rewrite_costs EXT\n");
        return 2;
    }
    const std::string dataPath = std::string("audiot.") + argv[1];
    double replacing = median([&] { return renameOver(dataPath); });
    double committing = median(commitSteps);
    std::printf("rename-over %.2f commit %.2f\n", replacing, committing);
    return 0;
}

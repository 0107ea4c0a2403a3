// SPDX-License-Identifier: MIT
// A main for a fuzz target without libFuzzer: it runs the target's entry once on an
// empty input and once on every file it is given, folders standing for the files
// they hold (a folder that does not exist holds none). The test command runs each
// target's regression inputs and seeds this way, under GCC and the sanitizers too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Defined by the targets that set up a scratch directory.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

// The files of a folder in name order, without hidden ones; the file itself when it is one.
std::vector<fs::path> inputsOf(const fs::path& path) {
    std::error_code failed;
    if (!fs::is_directory(path, failed)) {
        if (fs::exists(path, failed)) return {path};
        return {};
    }
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
        const bool hidden = entry.path().filename().string().starts_with(".");
        if (entry.is_regular_file() && !hidden) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool readWholeFile(const fs::path& path, std::vector<char>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + got);
    const bool failed = std::ferror(file) != 0;
    return std::fclose(file) == 0 && !failed;
}

// Fed in a buffer of exactly its size, as libFuzzer does, so that a read past the
// end is caught.
void runInput(const std::vector<char>& bytes) {
    const std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    LLVMFuzzerTestOneInput(exact.get(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
    runInput({});
    int count = 1;
    for (int i = 1; i < argc; ++i) {
        for (const fs::path& file : inputsOf(argv[i])) {
            std::vector<char> bytes;
            if (!readWholeFile(file, bytes)) {
                std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
                return 1;
            }
            std::fprintf(stderr, "replay: %s (%zu bytes)\n", file.c_str(), bytes.size());
            runInput(bytes);
            ++count;
        }
    }
    std::fprintf(stderr, "replay: %d inputs, the empty one included\n", count);
    return 0;
}

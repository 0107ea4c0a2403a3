// SPDX-License-Identifier: MIT
#include "fuzz_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fuzzsupport {

namespace fs = std::filesystem;

namespace {

std::string scratchPath;

[[noreturn]] void harnessFailure(const char* what) {
    std::fprintf(stderr, "fuzz harness: %s\n", what);
    std::abort();
}

void removeScratchDirectory() {
    std::error_code ignored;
    if (!scratchPath.empty()) fs::remove_all(scratchPath, ignored);
}

// The flags of libFuzzer whose value is a path.
constexpr const char* PathFlags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict="};

std::string absoluteArgument(const std::string& arg) {
    if (!arg.starts_with("-")) return fs::absolute(arg).string();
    for (const char* flag : PathFlags) {
        const std::string prefix = flag;
        if (arg.starts_with(prefix) && arg.size() > prefix.size()) {
            return prefix + fs::absolute(arg.substr(prefix.size())).string();
        }
    }
    return arg;
}

void makePathsAbsolute(int* argc, char*** argv) {
    static std::vector<std::string> texts;
    static std::vector<char*> pointers;
    for (int i = 0; i < *argc; ++i) texts.push_back(i == 0 ? (*argv)[0] : absoluteArgument((*argv)[i]));
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    *argv = pointers.data();
}

}  // namespace

void enterScratchDirectory(int* argc, char*** argv) {
    makePathsAbsolute(argc, argv);
    std::string pattern = (fs::temp_directory_path() / "brennock-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) harnessFailure("cannot make a scratch directory");
    scratchPath = pattern;
    if (chdir(scratchPath.c_str()) != 0) harnessFailure("cannot enter the scratch directory");
    std::atexit(removeScratchDirectory);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) harnessFailure("cannot silence standard output");
}

void clearScratchDirectory() {
    std::error_code failed;
    for (const auto& entry : fs::directory_iterator(scratchPath, failed)) fs::remove_all(entry.path(), failed);
    if (failed) harnessFailure("cannot clear the scratch directory");
}

void writeInputFile(const char* name, const uint8_t* bytes, size_t size) {
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) harnessFailure("cannot create an input file");
    const bool written = size == 0 || std::fwrite(bytes, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written) harnessFailure("cannot write an input file");
}

uint8_t takeByte(InputReader& reader) {
    if (reader.left == 0) return 0;
    --reader.left;
    return *reader.next++;
}

uint16_t takeU16(InputReader& reader) {
    const uint8_t low = takeByte(reader);
    return static_cast<uint16_t>(low | takeByte(reader) << 8);
}

size_t takeBytes(InputReader& reader, size_t length, const uint8_t** bytes) {
    const size_t taken = std::min(length, reader.left);
    *bytes = reader.next;
    reader.next += taken;
    reader.left -= taken;
    return taken;
}

std::string takeText(InputReader& reader) {
    std::string text;
    while (reader.left > 0) {
        const char c = static_cast<char>(takeByte(reader));
        if (c == '\0') break;
        text.push_back(c);
    }
    return text;
}

}  // namespace fuzzsupport

// SPDX-License-Identifier: MIT
#include "robustness_support.h"

#include <unistd.h>
#include <algorithm>
#include <cstdlib>

#include <filesystem>

namespace robustness {

std::string afterBanner(const std::string& output) {
    const size_t end = output.find("\n\n");
    return end == std::string::npos ? output : output.substr(end + 2);
}

int stressTrials(int usual) {
    const char* text = std::getenv("KESTRUM_STRESS_TRIALS");
    const int count = text != nullptr ? std::atoi(text) : 0;
    return count > 0 ? count : usual;
}

std::vector<std::string> sortedNames(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    // The system's own programs (mkfs, mount) stay where an ordinary user's PATH may not go.
    const std::string directories = std::string(path != nullptr ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin";
    size_t start = 0;
    for (;;) {
        size_t end = directories.find(':', start);
        std::string candidate = directories.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) return "";
        start = end + 1;
    }
}

std::string copyForAnotherUser(const std::string& program, const std::string& directory) {
    namespace fs = std::filesystem;
    const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
    const std::string copy = (fs::path(directory) / fs::path(program).filename()).string();
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
    fs::permissions(directory, open);
    fs::permissions(copy, open);
    return copy;
}

}  // namespace robustness

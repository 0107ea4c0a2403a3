// SPDX-License-Identifier: MIT
#include "pair_names.h"

#include <dirent.h>

#include <algorithm>
#include <vector>

#include "failures.h"
#include "paths.h"
#include "text_format.h"

namespace brennock {

namespace {

// The names in directory equal to name but for case; none when it cannot be read
// (a directory that may be searched but not listed still opens the name as typed).
std::vector<std::string> candidatesFor(const std::string& directory, const std::string& name) {
    std::vector<std::string> found;
    DIR* listing = ::opendir(directory.empty() ? "." : directory.c_str());
    if (listing == nullptr) return found;
    const std::string wanted = lowerCase(name);
    while (const dirent* entry = ::readdir(listing))
        if (lowerCase(entry->d_name) == wanted) found.emplace_back(entry->d_name);
    ::closedir(listing);
    std::sort(found.begin(), found.end());
    return found;
}

std::string findFile(const std::string& directory, const std::string& name) {
    std::vector<std::string> found = candidatesFor(directory, name);
    if (found.empty()) return joinPath(directory, name);
    if (found.size() > 1) {
        std::string list;
        for (const std::string& candidate : found) list += (list.empty() ? "" : ", ") + joinPath(directory, candidate);
        throw Failure("more than one file could be " + joinPath(directory, name) + ": " + list +
                      "; rename or move all but one");
    }
    return joinPath(directory, found[0]);
}

}  // namespace

std::vector<std::string> pairExtensions(const std::string& directory) {
    std::vector<std::string> found;
    DIR* listing = ::opendir(directory.empty() ? "." : directory.c_str());
    if (listing == nullptr) return found;
    const std::string prefix = "audiohed.";
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.size() > prefix.size() && lowerCase(name.substr(0, prefix.size())) == prefix)
            found.push_back(name.substr(prefix.size()));
    }
    ::closedir(listing);
    std::sort(found.begin(), found.end());
    return found;
}

PairPaths findPairFiles(const std::string& directory, const std::string& ext) {
    return {findFile(directory, "audiohed." + ext), findFile(directory, "audiot." + ext)};
}

}  // namespace brennock

// SPDX-License-Identifier: MIT
#include "output_guard.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "failures.h"
#include "paths.h"

namespace brennock {

namespace {

std::string lowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// brennock finds a pair's files whatever the case of their names, so a new file named
// like one of them but for its case would make the pair's name stand for two files.
// The file of that name already in output's directory, or empty.
std::string pairFileButForTheCase(const std::string& output) {
    const std::string name = fileNameOf(output);
    const std::string lower = lowerCase(name);
    if (lower.rfind("audiohed.", 0) != 0 && lower.rfind("audiot.", 0) != 0) return "";
    DIR* directory = ::opendir(directoryOf(output).c_str());
    if (directory == nullptr) return "";
    std::string found;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string other = entry->d_name;
        if (other != name && lowerCase(other) == lower) {
            found = other;
            break;
        }
    }
    ::closedir(directory);
    return found;
}

}  // namespace

void refuseOverwriting(const std::string& output, const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs)
        if (output == input) throw Failure("cannot write " + output + ": it is an input of this command");
    struct stat written {};
    if (::stat(output.c_str(), &written) == 0) {
        for (const std::string& input : inputs) {
            struct stat read {};
            if (::stat(input.c_str(), &read) == 0 && read.st_dev == written.st_dev && read.st_ino == written.st_ino)
                throw Failure("cannot write " + output + ": it is the same file as the input " + input);
        }
    }
    const std::string beside = pairFileButForTheCase(output);
    if (!beside.empty())
        throw Failure("cannot write " + output + ": it would be a second file of the pair's name " + beside);
}

namespace {

bool isDirectory(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

void requireWritableFile(const std::string& path) {
    if (isDirectory(path)) throw Failure("cannot write " + path + ": it is a directory");
    const std::string dir = directoryOf(path);
    struct stat status {};
    if (::stat(dir.c_str(), &status) == 0 && !S_ISDIR(status.st_mode))
        throw Failure("cannot write " + path + ": " + std::strerror(ENOTDIR));
    if (::access(dir.c_str(), W_OK | X_OK) != 0) throw Failure("cannot write " + path + ": " + std::strerror(errno));
}

void requireUsableDirectory(const std::string& dir) {
    struct stat status {};
    if (::stat(dir.c_str(), &status) == 0) {
        if (!S_ISDIR(status.st_mode)) throw Failure("cannot write into " + dir + ": not a directory");
        return;
    }
    const int error = errno;
    std::string path = dir;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (error != ENOENT || !isDirectory(directoryOf(path)))
        throw Failure("cannot make the directory " + dir + ": " + std::strerror(error));
}

}  // namespace brennock

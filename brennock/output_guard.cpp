// SPDX-License-Identifier: MIT
#include "output_guard.h"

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

bool sameDirectory(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// brennock finds a pair's files whatever the case of their names, so a new file named
// like one of them but for its case would make the pair's name stand for two files.
bool besideAsAPairFile(const std::string& output, const std::string& input) {
    const std::string name = lowerCase(fileNameOf(input));
    if (name.rfind("audiohed.", 0) != 0 && name.rfind("audiot.", 0) != 0) return false;
    return lowerCase(fileNameOf(output)) == name && sameDirectory(directoryOf(output), directoryOf(input));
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
    for (const std::string& input : inputs)
        if (besideAsAPairFile(output, input))
            throw Failure("cannot write " + output + ": it would be a second file of the pair's name " + input);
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

// SPDX-License-Identifier: MIT
// Helpers shared by the tests: fresh temporary directories, a change of the current
// directory for the length of a test, and whole-file reads and writes (programs are run
// by program_runner.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "music_formats.h"

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// A new empty directory under the system's temporary directory, removed with all it
// holds when the object goes.
struct TempDir {
    TempDir();
    explicit TempDir(const std::string& parent);  // under parent instead
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Makes path the current directory while the object lives, for code that works in the
// current directory; the old one comes back afterwards. Throws when path cannot be entered.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::string& path);
    ~CurrentDirectory();
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    std::string previous_;
};

void writeFile(const std::string& path, const Bytes& bytes);
void writeFile(const std::string& path, const std::string& text);
Bytes readFile(const std::string& path);  // throws std::runtime_error when unreadable
bool fileExists(const std::string& path);
std::vector<std::string> listDirectory(const std::string& path);  // sorted names

// For a process forked to die of a signal: no core file of it lands beside what the
// test lists (SIGQUIT dumps one where the system allows it).
void dumpNoCore();

// Little-endian packing for fixtures.
using musicformats::appendU16;
using musicformats::appendU32;

}  // namespace testsupport

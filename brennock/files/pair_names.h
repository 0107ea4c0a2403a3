// SPDX-License-Identifier: MIT
// Finding the pair's two files, audiohed.EXT and audiot.EXT, whatever the case of
// their letters: the game's own files are named AUDIOHED.WL6 and AUDIOT.WL6 on most
// installs, and a copy from another system may hold any mix.
#pragma once

#include <string>
#include <vector>

namespace brennock {

struct PairPaths {
    std::string header;
    std::string data;
};

// The file of directory whose name is audiohed.EXT (and audiot.EXT) but for the case
// of its letters (ASCII only), or the name as typed when there is none, so that
// reading it fails with the usual message. Names that lead to one file (its device
// and inode: links to it, hard links) count once, by the name that is no symbolic
// link. Throws Failure, listing them, when more than one file has the name.
PairPaths findPairFiles(const std::string& directory, const std::string& ext);

// The extensions of the header files (audiohed.EXT, any case) in directory, sorted;
// none when it cannot be read.
std::vector<std::string> pairExtensions(const std::string& directory);

}  // namespace brennock

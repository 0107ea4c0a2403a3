// SPDX-License-Identifier: MIT
// What brennock import brings in at once: FILE=CHUNK items from its command line or
// from manifest files (their format is at the head of import_manifest.cpp).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace brennock {

struct ImportItem {
    std::string file;    // a tune or a sound text
    std::string chunk;   // the chunk it replaces, as --chunk takes it; empty for --append
    std::string origin;  // "LIST:LINE" for a manifest's item, empty for the command line's
};

// "FILE=CHUNK", split at its last "="; false when text has no "=" with something on
// both sides.
bool splitImportItem(const std::string& text, ImportItem& item);

// message as said of item: after its origin ("list.txt:3: ...") when a manifest gave it.
std::string atItem(const ImportItem& item, const std::string& message);

// A manifest line is read whole into memory, so it has a bound: far beyond any path
// a file system takes (PATH_MAX is 4096) with a chunk's name and a comment beside it.
constexpr size_t ManifestLineLimit = 65536;

// Hands each item of the manifest at path to take as soon as its line is read, in
// order, each FILE taken relative to the manifest's directory, so that a caller can
// judge an item before the next line is read and stop at the first bad one; the
// manifest is never held whole. Throws Failure "PATH:LINE: what is wrong" for a line
// that is no item (or longer than ManifestLineLimit, or holding a NUL byte), and
// "PATH holds no FILE=CHUNK line" for a manifest without any; what take throws passes
// through.
void readManifest(const std::string& path, const std::function<void(const ImportItem&)>& take);

}  // namespace brennock

// SPDX-License-Identifier: MIT
// What brennock import brings in at once: FILE=CHUNK items from its command line or
// from a manifest file (its format is at the head of import_manifest.cpp).
#pragma once

#include <string>
#include <vector>

namespace brennock {

struct ImportItem {
    std::string file;   // a tune or a sound text
    std::string chunk;  // the chunk it replaces, as --chunk takes it; empty for --append
};

// "FILE=CHUNK", split at its last "="; false when text has no "=" with something on
// both sides.
bool splitImportItem(const std::string& text, ImportItem& item);

// The items of the manifest at path, each FILE taken relative to the manifest's
// directory. Throws Failure "PATH:LINE: what is wrong" for a line that is no item, and
// for a manifest without any.
std::vector<ImportItem> readManifest(const std::string& path);

}  // namespace brennock

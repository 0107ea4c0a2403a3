// SPDX-License-Identifier: MIT
// FILE FORMAT: an import manifest (brennock import --manifest LIST EXT), the chunks of
// a soundtrack or a sound set that go into the pair in one rewrite, one a line:
//
//   FILE=CHUNK       a tune (MIDI or MUS) or a sound text, and the chunk it replaces:
//                    a number or the game's name, as --chunk takes it
//
// FILE is split from CHUNK at the line's last "=" (a file name may hold one), the
// spaces and tabs around either are dropped, and a FILE that does not start with "/"
// is taken from the manifest's directory. "#" starts a comment that runs to the end
// of the line; blank lines are ignored. Lines end in LF (a CR before it is dropped).
//
//   # the episode's tunes
//   corner.mid = CORNER_MUS
//   tunes/getthem.mus = GETTHEM_MUS
//   hit.txt = adlib:HITWALLSND
#include "import_manifest.h"

#include "byte_files.h"
#include "failures.h"
#include "file_paths.h"
#include "paths.h"
#include "text_format.h"

namespace brennock {

namespace {

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

bool splitImportItem(const std::string& text, ImportItem& item) {
    const size_t equals = text.rfind('=');
    if (equals == std::string::npos) return false;
    item = {trimmed(text.substr(0, equals)), trimmed(text.substr(equals + 1))};
    return !item.file.empty() && !item.chunk.empty();
}

std::vector<ImportItem> readManifest(const std::string& path) {
    const std::vector<std::string> lines = textLines(readWholeFile(path));
    std::vector<ImportItem> items;
    for (size_t number = 1; number <= lines.size(); ++number) {
        std::string line = lines[number - 1];
        const size_t comment = line.find('#');
        if (comment != std::string::npos) line.erase(comment);
        if (trimmed(line).empty()) continue;
        ImportItem item;
        if (!splitImportItem(line, item))
            throw Failure(path + ":" + std::to_string(number) + ": '" + trimmed(line) +
                          "' is not FILE=CHUNK (a tune or sound text, and the chunk it replaces)");
        if (item.file[0] != '/' && path.find('/') != std::string::npos)
            item.file = joinPath(pairstore::directoryOf(path), item.file);
        items.push_back(item);
    }
    if (items.empty()) throw Failure(path + " holds no FILE=CHUNK line");
    return items;
}

}  // namespace brennock

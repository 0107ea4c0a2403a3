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
// of the line; blank lines are ignored. Lines end in LF (a CR before it is dropped)
// and hold at most ManifestLineLimit bytes, none of them NUL.
//
//   # the episode's tunes
//   corner.mid = CORNER_MUS
//   tunes/getthem.mus = GETTHEM_MUS
//   hit.txt = adlib:HITWALLSND
#include "import_manifest.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "byte_files.h"
#include "failures.h"
#include "file_paths.h"
#include "paths.h"

namespace brennock {

namespace {

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

struct ManifestLines {
    std::string path;
    int fd;
    uint8_t block[65536];
    size_t filled = 0;
    size_t at = 0;
    size_t number = 0;  // of the line last read
};

// The next line of the manifest, without its LF; false at its end.
bool nextLine(ManifestLines& lines, std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
        if (lines.at == lines.filled) {
            const ssize_t got = ::read(lines.fd, lines.block, sizeof lines.block);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw Failure("cannot read " + lines.path + ": " + std::strerror(errno));
            if (got == 0) {
                if (any) ++lines.number;
                return any;
            }
            lines.filled = static_cast<size_t>(got);
            lines.at = 0;
        }
        any = true;
        const uint8_t* start = lines.block + lines.at;
        const size_t left = lines.filled - lines.at;
        const auto* end = static_cast<const uint8_t*>(std::memchr(start, '\n', left));
        const size_t length = end == nullptr ? left : static_cast<size_t>(end - start);
        if (line.size() + length > ManifestLineLimit)
            throw Failure(lines.path + ":" + std::to_string(lines.number + 1) + ": the line is longer than " +
                          std::to_string(ManifestLineLimit) + " bytes");
        line.append(reinterpret_cast<const char*>(start), length);
        lines.at += length + (end == nullptr ? 0 : 1);
        if (end != nullptr) {
            ++lines.number;
            return true;
        }
    }
}

void readLines(ManifestLines& lines, const std::function<void(const ImportItem&)>& take) {
    const std::string where = lines.path + ":";
    size_t items = 0;
    std::string line;
    while (nextLine(lines, line)) {
        const std::string origin = where + std::to_string(lines.number);
        // A file name ends at a NUL, so the item would name another file than it shows.
        if (line.find('\0') != std::string::npos) throw Failure(origin + ": the line holds a NUL byte");
        const size_t comment = line.find('#');
        if (comment != std::string::npos) line.erase(comment);
        if (trimmed(line).empty()) continue;
        ImportItem item;
        if (!splitImportItem(line, item))
            throw Failure(origin + ": '" + trimmed(line) +
                          "' is not FILE=CHUNK (a tune or sound text, and the chunk it replaces)");
        if (item.file[0] != '/' && lines.path.find('/') != std::string::npos)
            item.file = joinPath(pairstore::directoryOf(lines.path), item.file);
        item.origin = origin;
        ++items;
        take(item);
    }
    if (items == 0) throw Failure(lines.path + " holds no FILE=CHUNK line");
}

}  // namespace

bool splitImportItem(const std::string& text, ImportItem& item) {
    const size_t equals = text.rfind('=');
    if (equals == std::string::npos) return false;
    item = {trimmed(text.substr(0, equals)), trimmed(text.substr(equals + 1)), ""};
    return !item.file.empty() && !item.chunk.empty();
}

std::string atItem(const ImportItem& item, const std::string& message) {
    return item.origin.empty() ? message : item.origin + ": " + message;
}

void readManifest(const std::string& path, const std::function<void(const ImportItem&)>& take) {
    uint64_t size = 0;
    auto lines = std::make_unique<ManifestLines>();
    lines->path = path;
    lines->fd = openToRead(path, UINT64_MAX, size);
    try {
        readLines(*lines, take);
    } catch (...) {
        ::close(lines->fd);
        throw;
    }
    ::close(lines->fd);
}

}  // namespace brennock

// A rewrite of the pair goes through three files beside it (EXT as typed):
//
//   audiohed.EXT.tmp    the new header
//   audiot.EXT.tmp      the new data file
//   audiot.EXT.commit   empty; made only once both temporaries are complete and
//                       synced, and from then on the rewrite counts as done
//
// After the marker the header temporary is renamed over the header, the data
// temporary over the data file, and the marker is removed last. Two renames cannot
// happen at once, so a kill between them leaves a new header beside the old data;
// that is why every run that opens the pair looks at these files first. With the
// marker there, it renames the temporaries still left and removes the marker: the new
// pair. Without it, it removes the temporaries: the old pair. Each name and rename
// is synced with its directory before the next step relies on it, so that the order
// holds after a power cut as well.
#include "pair_commit.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "archive_index.h"
#include "crash_point.h"

namespace kestrum {

std::string temporaryFor(const char* path) { return std::string(path) + ".tmp"; }

static std::string commitMarker() { return std::string(archiveIndex.dataPath) + ".commit"; }

// Some file systems cannot sync a directory; the names are there either way.
static void syncDirectoryOf(const std::string& path) {
    std::string_view whole(path);
    size_t slash = whole.rfind('/');
    std::string directory(slash == std::string_view::npos ? "." : whole.substr(0, std::max<size_t>(slash, 1)));
    int descriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (descriptor < 0) return;
    static_cast<void>(fsync(descriptor));
    static_cast<void>(close(descriptor));
}

// Best effort: the run has failed already, and the next run clears a leftover.
static void discard(const std::string& name) { static_cast<void>(std::remove(name.c_str())); }

static void printCannotWrite(const char* path) { std::printf("Error: cannot write %s\n", path); }

static bool markCommitted(const std::string& marker) {
    std::FILE* stream = std::fopen(marker.c_str(), "wb");
    if (stream == nullptr) return false;
    bool synced = fsync(fileno(stream)) == 0;
    if (std::fclose(stream) != 0 || !synced) {
        discard(marker);
        return false;
    }
    syncDirectoryOf(marker);
    return true;
}

void commitPair() {
    const std::string headerTemporary = temporaryFor(archiveIndex.headerPath);
    const std::string dataTemporary = temporaryFor(archiveIndex.dataPath);
    const std::string marker = commitMarker();
    syncDirectoryOf(headerTemporary);
    syncDirectoryOf(dataTemporary);
    if (!markCommitted(marker)) {
        discard(headerTemporary);
        discard(dataTemporary);
        printCannotWrite(archiveIndex.dataPath);
        return;
    }
    crashPoint("committed");
    if (std::rename(headerTemporary.c_str(), archiveIndex.headerPath) != 0) {
        discard(headerTemporary);
        discard(dataTemporary);
        discard(marker);
        printCannotWrite(archiveIndex.headerPath);
        return;
    }
    crashPoint("header-renamed");
    if (std::rename(dataTemporary.c_str(), archiveIndex.dataPath) != 0) {
        // The header is the new one already: the marker stays, so that the next run
        // that opens the pair puts the new data file in place.
        printCannotWrite(archiveIndex.dataPath);
        return;
    }
    crashPoint("data-renamed");
    syncDirectoryOf(archiveIndex.headerPath);
    syncDirectoryOf(archiveIndex.dataPath);
    // The pair is complete; a marker left behind is removed by the next run.
    discard(marker);
}

// Only regular files count: a directory or a link of such a name is not one of ours.
static bool isOurFile(const std::string& name) {
    std::error_code unknown;
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(name, unknown));
}

static void removeUnfinishedTemporary(const std::string& temporary) {
    if (!isOurFile(temporary)) return;
    // A temporary that stays is truncated by the next rewrite before it is used.
    if (std::remove(temporary.c_str()) == 0) {
        std::printf("FileIO: Removed %s, left by an unfinished rewrite\n", temporary.c_str());
    } else {
        std::printf("FileIO: Cannot remove %s, left by an unfinished rewrite\n", temporary.c_str());
    }
}

static bool finishInterruptedRewrite(const std::string& marker) {
    const char* targets[] = {archiveIndex.headerPath, archiveIndex.dataPath};
    for (const char* target : targets) {
        const std::string temporary = temporaryFor(target);
        if (isOurFile(temporary) && std::rename(temporary.c_str(), target) != 0) {
            std::printf("FileIO: Cannot finish an interrupted rewrite: cannot rename %s\n", temporary.c_str());
            return false;
        }
    }
    syncDirectoryOf(archiveIndex.headerPath);
    syncDirectoryOf(archiveIndex.dataPath);
    // A marker that stayed would make a later rewrite's unfinished temporaries count as complete.
    if (std::remove(marker.c_str()) != 0) {
        std::printf("FileIO: Cannot finish an interrupted rewrite: cannot remove %s\n", marker.c_str());
        return false;
    }
    std::printf("FileIO: Finished an interrupted rewrite of %s and %s\n", archiveIndex.headerPath,
                archiveIndex.dataPath);
    return true;
}

bool recoverPair() {
    const std::string marker = commitMarker();
    if (isOurFile(marker)) return finishInterruptedRewrite(marker);
    removeUnfinishedTemporary(temporaryFor(archiveIndex.headerPath));
    removeUnfinishedTemporary(temporaryFor(archiveIndex.dataPath));
    return true;
}

}  // namespace kestrum

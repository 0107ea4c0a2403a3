// SPDX-License-Identifier: MIT
// A rewrite of the pair goes through work files beside it (EXT as typed):
//
//   .audiot.EXT.open     the journal, made first: a rewrite of this pair is under way
//   .audiohed.EXT.new    the new header
//   .audiot.EXT.new      the new data file
//   .audiot.EXT.done     the journal renamed once both new files are complete and
//                        synced: from then on the rewrite counts as done
//
// The names start with a dot, so they can never be the files of a pair named by a
// plain extension (those start with "audiohed." and "audiot."); they are created anew
// and never through a link. Only a journal (an empty file, so that it needs no room
// on a full disk) proves that the other names are a rewrite's, so the step that
// settles leftovers touches nothing without one: an extension with a directory part
// may name pairs whose files look like these.
// A file name may have 255 characters, which leaves room for these names with an
// extension of up to 241 characters (the header's: a dot, "audiohed.", EXT, ".new");
// a rewrite of a pair with a longer extension is refused before anything is read.
//
// The order: each new file is synced once after its last byte; the journal is renamed
// to done; the directory is synced once, so that the new names and the commit are on
// disk together (a journal file system keeps the order of name changes); the new
// header is renamed over the header, the new data over the data file; the directory is
// synced once more; the journal is removed last. Two renames cannot happen at once, so
// a kill between them leaves a new header beside the old data; that is why a run looks
// at these files before it reads the pair. After done, it renames the new files still
// left: the new pair. Before done, it removes them: the old pair. (That the data file
// can be replaced at all is checked before anything is written; see rewriting.cpp.)
#include "pair_commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "crash_point.h"
#include "pair_lock.h"

namespace kestrum {

namespace {

// name with a dot before its last component and suffix after it.
std::string hiddenBeside(const std::string& path, std::string_view suffix) {
    size_t slash = path.rfind('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, base) + "." + path.substr(base) + std::string(suffix);
}

// Some file systems cannot sync a directory; the names are there either way.
void syncDirectory(const std::string& directory) {
    int descriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    static_cast<void>(fsync(descriptor));
    static_cast<void>(close(descriptor));
}

// The pair's directories: one, unless the extension holds a path of its own.
void syncPairDirectories(const WorkFiles& files) {
    const std::string headerDirectory = directoryOf(files.header);
    const std::string dataDirectory = directoryOf(files.data);
    syncDirectory(headerDirectory);
    if (dataDirectory != headerDirectory) syncDirectory(dataDirectory);
}

// Only regular files count: a directory or a link of such a name is not one of ours.
bool isOurFile(const std::string& name) {
    struct stat status {};
    return lstat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool isJournal(const std::string& name) {
    struct stat status {};
    return lstat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0;
}

// Renames without replacing a file that stands at the new name: that file is not ours.
// Removes the new files and the journal of a rewrite that failed at its commit.
void abandonRewrite(const WorkFiles& files) {
    discard(files.headerNew);
    discard(files.dataNew);
    discard(files.journalOpen);
}

bool renameToFreeName(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without that kind of rename: a second name, which is never made
    // over an existing one, then the first name removed.
    if (link(from.c_str(), to.c_str()) != 0) return false;
    discard(from);
    return true;
}

void removeUnfinished(const std::string& name) {
    if (!isOurFile(name)) return;
    if (unlink(name.c_str()) == 0) {
        std::printf("FileIO: Removed %s, left by an unfinished rewrite\n", name.c_str());
    } else {
        // A new file that stays is in the way of the next rewrite, which then fails.
        std::printf("FileIO: Cannot remove %s, left by an unfinished rewrite\n", name.c_str());
    }
}

// The new data file, opened and locked before it goes in place (see pair_lock.cpp);
// -1 when there is none left to rename.
int lockedNewData(const std::string& name) {
    if (!isOurFile(name)) return -1;
    int descriptor = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor >= 0) lockNewDataFile(descriptor);
    return descriptor;
}

Recovery finishInterruptedRewrite(const WorkFiles& files) {
    int newData = lockedNewData(files.dataNew);
    bool dataReplaced = false;
    const std::string* renames[][2] = {{&files.headerNew, &files.header}, {&files.dataNew, &files.data}};
    for (const auto& rename : renames) {
        if (!isOurFile(*rename[0])) continue;
        if (std::rename(rename[0]->c_str(), rename[1]->c_str()) != 0) {
            std::printf("FileIO: Cannot finish an interrupted rewrite: cannot rename %s\n", rename[0]->c_str());
            if (newData >= 0) static_cast<void>(close(newData));
            return Recovery::Failed;
        }
        dataReplaced = rename[1] == &files.data;
    }
    syncPairDirectories(files);
    // A journal that stayed would make a later rewrite's unfinished files count as complete.
    Recovery recovery = dataReplaced ? Recovery::DataReplaced : Recovery::Settled;
    if (unlink(files.journalDone.c_str()) != 0) {
        std::printf("FileIO: Cannot finish an interrupted rewrite: cannot remove %s\n", files.journalDone.c_str());
        recovery = Recovery::Failed;
    } else {
        std::printf("FileIO: Finished an interrupted rewrite of %s and %s\n", files.header.c_str(), files.data.c_str());
    }
    if (newData >= 0) static_cast<void>(close(newData));
    return recovery;
}

// The file a symbolic link at path leads to, or path itself when it is none.
std::string followedLink(const char* path) {
    struct stat status {};
    if (lstat(path, &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    char* target = realpath(path, nullptr);
    if (target == nullptr) return path;
    std::string followed = target;
    std::free(target);
    return followed;
}

}  // namespace

std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

WorkFiles workFilesFor(const char* headerPath, const char* dataPath) {
    return WorkFiles{headerPath,
                     dataPath,
                     headerPath,
                     dataPath,
                     hiddenBeside(headerPath, ".new"),
                     hiddenBeside(dataPath, ".new"),
                     hiddenBeside(dataPath, ".open"),
                     hiddenBeside(dataPath, ".done")};
}

bool extensionRewritable(const char* extension) {
    return std::strchr(extension, '/') != nullptr || std::strlen(extension) <= MaxRewrittenExtensionLength;
}

const std::string* fileWithoutRoomForWorkFiles(const WorkFiles& files) {
    // The longest suffixes: ".new" after the header, ".open" and ".done" after the data file.
    const std::pair<const std::string*, size_t> needs[] = {{&files.header, 5}, {&files.data, 6}};
    for (const auto& [path, added] : needs) {
        const size_t slash = path->rfind('/');
        const size_t base = slash == std::string::npos ? path->size() : path->size() - slash - 1;
        if (base + added > NAME_MAX) return path;
    }
    return nullptr;
}

WorkFiles rewriteFilesFor(const char* headerPath, const char* dataPath) {
    const std::string header = followedLink(headerPath);
    const std::string data = followedLink(dataPath);
    WorkFiles files = workFilesFor(header.c_str(), data.c_str());
    files.headerName = headerPath;
    files.dataName = dataPath;
    return files;
}

int createWorkFile(const std::string& name) {
    // Private until the rewrite gives it the mode of the file it replaces.
    return open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

void discard(const std::string& name) { static_cast<void>(unlink(name.c_str())); }

void printCannotWrite(const std::string& path) { std::printf("Error: cannot write %s\n", path.c_str()); }

bool beginRewrite(const WorkFiles& files) {
    int descriptor = createWorkFile(files.journalOpen);
    if (descriptor < 0) return false;
    if (close(descriptor) != 0) {
        discard(files.journalOpen);
        return false;
    }
    return true;
}

void commitPair(const WorkFiles& files) {
    if (!renameToFreeName(files.journalOpen, files.journalDone)) {
        abandonRewrite(files);
        printCannotWrite(files.dataName);
        return;
    }
    syncPairDirectories(files);
    crashPoint("committed");
    if (std::rename(files.headerNew.c_str(), files.header.c_str()) != 0) {
        discard(files.headerNew);
        discard(files.dataNew);
        discard(files.journalDone);
        printCannotWrite(files.headerName);
        return;
    }
    crashPoint("header-renamed");
    if (std::rename(files.dataNew.c_str(), files.data.c_str()) != 0) {
        // The header is the new one already: the journal stays, so that the next run
        // on the pair puts the new data file in place.
        printCannotWrite(files.dataName);
        return;
    }
    crashPoint("data-renamed");
    syncPairDirectories(files);
    // The pair is complete; a journal left behind is removed by the next run.
    discard(files.journalDone);
}

bool leftoversPresent(const WorkFiles& files) { return isJournal(files.journalDone) || isJournal(files.journalOpen); }

Recovery recoverPair(const WorkFiles& files) {
    if (isJournal(files.journalDone)) return finishInterruptedRewrite(files);
    if (!isJournal(files.journalOpen)) return Recovery::Settled;
    removeUnfinished(files.headerNew);
    removeUnfinished(files.dataNew);
    // Quietly: the journal alone was all a run killed this early had made.
    discard(files.journalOpen);
    return Recovery::Settled;
}

}  // namespace kestrum

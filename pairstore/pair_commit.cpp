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
// The order of the steps, and what each moment leaves on disk, is set in rewrite.cpp.
// Two renames cannot happen at once, so a kill between them leaves a new header beside
// the old data; that is why a run looks at these files before it reads the pair. After
// done, it renames the new files still left: the new pair. Before done, it removes
// them: the old pair.
#include "pair_commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "pair_lock.h"

namespace pairstore {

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
bool renameToFreeName(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without that kind of rename: a second name, which is never made
    // over an existing one, then the first name removed.
    if (link(from.c_str(), to.c_str()) != 0) return false;
    discard(from);
    return true;
}

void tell(PairWatch* watch, SettleStep step, const std::string& path, const std::string& other = "") {
    if (watch->settled != nullptr) watch->settled(watch->context, SettleNote{step, path, other});
}

void removeUnfinished(const std::string& name, PairWatch* watch) {
    if (!isOurFile(name)) return;
    // A new file that stays is in the way of the next rewrite, which then fails.
    tell(watch, unlink(name.c_str()) == 0 ? SettleStep::RemovedUnfinished : SettleStep::CannotRemoveUnfinished, name);
}

// The new data file, opened and locked before it goes in place (see rewrite.cpp);
// -1 when there is none left to rename.
int lockedNewData(const std::string& name) {
    if (!isOurFile(name)) return -1;
    int descriptor = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor >= 0) lockNewDataFile(descriptor);
    return descriptor;
}

Recovery finishInterruptedRewrite(const WorkFiles& files, PairWatch* watch) {
    int newData = lockedNewData(files.dataNew);
    bool dataReplaced = false;
    const std::string* renames[][2] = {{&files.headerNew, &files.header}, {&files.dataNew, &files.data}};
    for (const auto& rename : renames) {
        if (!isOurFile(*rename[0])) continue;
        if (std::rename(rename[0]->c_str(), rename[1]->c_str()) != 0) {
            tell(watch, SettleStep::CannotRename, *rename[0]);
            if (newData >= 0) static_cast<void>(close(newData));
            return Recovery::Failed;
        }
        dataReplaced = rename[1] == &files.data;
    }
    syncPairDirectories(files);
    // A journal that stayed would make a later rewrite's unfinished files count as complete.
    Recovery recovery = dataReplaced ? Recovery::DataReplaced : Recovery::Settled;
    if (unlink(files.journalDone.c_str()) != 0) {
        tell(watch, SettleStep::CannotRemoveJournal, files.journalDone);
        recovery = Recovery::Failed;
    } else {
        tell(watch, SettleStep::Finished, files.header, files.data);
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

WorkFiles workFilesFor(const std::string& headerPath, const std::string& dataPath) {
    return WorkFiles{headerPath,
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

WorkFiles rewriteFilesFor(const std::string& headerPath, const std::string& dataPath) {
    return workFilesFor(followedLink(headerPath.c_str()), followedLink(dataPath.c_str()));
}

int createWorkFile(const std::string& name) {
    // Private until the rewrite gives it the mode of the file it replaces.
    return open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

void discard(const std::string& name) { static_cast<void>(unlink(name.c_str())); }

bool openJournal(const WorkFiles& files) {
    int descriptor = createWorkFile(files.journalOpen);
    if (descriptor < 0) return false;
    if (close(descriptor) != 0) {
        discard(files.journalOpen);
        return false;
    }
    return true;
}

bool markJournalDone(const WorkFiles& files) { return renameToFreeName(files.journalOpen, files.journalDone); }

// The pair's directories: one, unless the extension holds a path of its own.
void syncPairDirectories(const WorkFiles& files) {
    const std::string headerDirectory = directoryOf(files.header);
    const std::string dataDirectory = directoryOf(files.data);
    syncDirectory(headerDirectory);
    if (dataDirectory != headerDirectory) syncDirectory(dataDirectory);
}

bool leftoversPresent(const WorkFiles& files) { return isJournal(files.journalDone) || isJournal(files.journalOpen); }

Recovery recoverPair(const WorkFiles& files, PairWatch* watch) {
    if (isJournal(files.journalDone)) return finishInterruptedRewrite(files, watch);
    if (!isJournal(files.journalOpen)) return Recovery::Settled;
    removeUnfinished(files.headerNew, watch);
    removeUnfinished(files.dataNew, watch);
    // Quietly: the journal alone was all a run killed this early had made.
    discard(files.journalOpen);
    return Recovery::Settled;
}

}  // namespace pairstore

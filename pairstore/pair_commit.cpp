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
// and never through a link. Where a pair name is a symbolic link, they stand beside
// the file it leads to. Only a journal proves that the other names are a rewrite's, so
// the step that settles leftovers touches nothing without one; and since an extension
// with a directory part may name pairs whose files have these very names (pairs
// sub/x, sub/.x.new and sub/.x.done, say), a journal proves that it is this pair's:
//
//   kestrum rewrite journal\n      the signature (brennock writes the same journal)
//   data DEVICE INODE\n            in decimal: the data file the rewrite started from
//
// That data file stays in place until the commit, so a journal whose numbers are not
// those of the file at the pair's data name is some other pair's, or a copy: it
// settles nothing while work files stand beside it. Once the rewrite has put both
// new files in place, the data file is the new one, and a journal with the signature
// beside no work file is all that is left of it; the next run removes it. The
// journal's bytes are put in place with its name (made unnamed, then linked), so no
// kill leaves a journal without them. An empty file was the journal of kestrum's
// earlier versions, and is still taken for one beside a pair named by an extension
// without a directory part, whose work files' names no pair's file can have; with a
// directory part it is a file like any other, and a rewrite that finds one in its way
// names it and leaves it to the user. An empty journal names no data file, so as .done
// it puts work files in place only when they read as a pair (the new header, or the
// pair's where it was renamed already, whole entries and each within the new data
// file, or the pair's); files that do not are nobody's rewrite, and stay, with the
// journal and the pair, for the user to judge.
// A file name may have 255 characters, which leaves room for these names with an
// extension of up to 241 characters (the header's: a dot, "audiohed.", EXT, ".new");
// a rewrite of a pair with a longer extension is refused before anything is read.
//
// The order of the steps, and what each moment leaves on disk, is set in rewrite.cpp.
// Two renames cannot happen at once, so a kill between them leaves a new header beside
// the old data; that is why a run looks at these files before it reads the pair. After
// done, it renames the new files still left: the new pair. Before done, it removes
// them: the old pair.
// A signal before the commit removes the new data file, the new header and then the
// journal, so that a SIGKILL that cuts it short leaves the journal that clears the
// rest (interruption.cpp); from the commit on it removes nothing.
#include "pair_commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "file_paths.h"
#include "pair_lock.h"
#include "pair_store.h"
#include "range_copy.h"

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

constexpr std::string_view JournalSignature = "kestrum rewrite journal\n";
// A journal is the signature and one line of two 64-bit numbers.
constexpr size_t MaxJournalSize = 128;

std::string journalText(const FileStamp& data) {
    char line[64];
    std::snprintf(line, sizeof line, "data %llu %llu\n", static_cast<unsigned long long>(data.device),
                  static_cast<unsigned long long>(data.inode));
    return std::string(JournalSignature) + line;
}

// The decimal number at text, up to the character stop; false when there is none or
// it does not fit in 64 bits.
bool readNumber(const char** text, char stop, uint64_t* number) {
    const char* at = *text;
    *number = 0;
    for (; *at >= '0' && *at <= '9'; ++at) {
        const auto digit = static_cast<uint64_t>(*at - '0');
        if (*number > (UINT64_MAX - digit) / 10) return false;
        *number = *number * 10 + digit;
    }
    if (at == *text || *at != stop) return false;
    *text = at + 1;
    return true;
}

enum class JournalProof { None, ThisPair, Empty, Finished };

// What the file at name says: nothing (no journal of the pair store's), that it is the
// journal of a rewrite of this pair, that it is an empty one of the earlier versions
// (which names no data file, so proves less), or (Finished) that it is a journal with
// the signature whose data file is no longer in place, which is what a rewrite that
// put its new files in place leaves; only without work files beside it is that one
// cleared.
JournalProof journalAt(const std::string& name, const WorkFiles& files) {
    int descriptor = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return JournalProof::None;
    struct stat status {};
    char text[MaxJournalSize + 1];
    ssize_t size = -1;
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= int64_t{MaxJournalSize})
        size = pread(descriptor, text, MaxJournalSize, 0);
    static_cast<void>(close(descriptor));
    if (size == 0) return files.data.find('/') == std::string::npos ? JournalProof::Empty : JournalProof::None;
    if (size < 0) return JournalProof::None;
    text[size] = '\0';
    const char* at = text + JournalSignature.size();
    uint64_t device = 0;
    uint64_t inode = 0;
    if (std::string_view(text, static_cast<size_t>(size)).substr(0, JournalSignature.size()) != JournalSignature ||
        std::strncmp(at, "data ", 5) != 0)
        return JournalProof::None;
    at += 5;
    if (!readNumber(&at, ' ', &device) || !readNumber(&at, '\n', &inode) || *at != '\0') return JournalProof::None;
    struct stat data {};
    const bool inPlace = stat(files.data.c_str(), &data) == 0 && static_cast<uint64_t>(data.st_dev) == device &&
                         static_cast<uint64_t>(data.st_ino) == inode;
    if (inPlace) return JournalProof::ThisPair;
    return isOurFile(files.headerNew) || isOurFile(files.dataNew) ? JournalProof::None : JournalProof::Finished;
}

// Makes the file at name with text in it, or nothing: unnamed first, then linked to
// its name, which is never taken over from another file; -1 when it cannot. Where the
// file system or a missing /proc gives no such file, it is made at its name and
// written there.
int createWithText(const std::string& name, const std::string& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto size = static_cast<int64_t>(text.size());
    int unnamed = open(directoryOf(name).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", unnamed);
        if (writeAll(unnamed, bytes, size) && linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return unnamed;
        const bool taken = errno == EEXIST;
        static_cast<void>(close(unnamed));
        if (taken) return -1;
    }
    int named = createWorkFile(name);
    if (named < 0) return -1;
    if (writeAll(named, bytes, size)) return named;
    static_cast<void>(close(named));
    discardWorkFile(name);
    return -1;
}

// Renames without replacing a file that stands at the new name: that file is not ours.
bool renameToFreeName(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without that kind of rename: a second name, which is never made
    // over an existing one, then the first name removed.
    if (link(from.c_str(), to.c_str()) != 0) return false;
    discardWorkFile(from);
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

// The size of the regular file at name, or -1; a work file is never taken through a link.
int64_t regularFileSize(const std::string& name, bool workFile, int* descriptor) {
    *descriptor = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (workFile ? O_NOFOLLOW : 0));
    struct stat status {};
    if (*descriptor < 0 || fstat(*descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return status.st_size;
}

// Whether a header read as the pair store reads one: whole entries, at least one, and
// every offset within a data file of dataSize bytes. Read in blocks, so that a header
// of any size takes no more memory than one.
bool headerFits(int header, int64_t headerSize, int64_t dataSize) {
    if (headerSize < 4 || headerSize % 4 != 0 || headerSize > MaxFileSize) return false;
    if (dataSize < 0 || dataSize > MaxFileSize) return false;
    uint8_t block[16384];
    for (int64_t offset = 0; offset < headerSize;) {
        const int64_t length = std::min<int64_t>(headerSize - offset, sizeof block);
        // A header that ends before its size (another program shrank it) is no pair.
        for (int64_t have = 0; have < length;) {
            const ssize_t got =
                pread(header, block + have, static_cast<size_t>(length - have), static_cast<off_t>(offset + have));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            have += got;
        }
        for (int64_t at = 0; at < length; at += 4) {
            const uint32_t entry = static_cast<uint32_t>(block[at]) | static_cast<uint32_t>(block[at + 1]) << 8 |
                                   static_cast<uint32_t>(block[at + 2]) << 16 |
                                   static_cast<uint32_t>(block[at + 3]) << 24;
            // Above INT32_MAX the entry is a negative offset, and beyond any data file.
            if (int64_t{entry} > dataSize) return false;
        }
        offset += length;
    }
    return true;
}

// An empty journal names no data file, so only the work files themselves can show
// that a rewrite made them: the header and the data file that putting them in place
// would leave (a new file where there is one, else the pair's) must read as a pair.
bool workFilesReadAsAPair(const WorkFiles& files) {
    const bool newHeader = isOurFile(files.headerNew);
    const bool newData = isOurFile(files.dataNew);
    int header = -1;
    int data = -1;
    const int64_t headerSize = regularFileSize(newHeader ? files.headerNew : files.header, newHeader, &header);
    const int64_t dataSize = regularFileSize(newData ? files.dataNew : files.data, newData, &data);
    const bool fits = headerSize >= 0 && headerFits(header, headerSize, dataSize);
    if (header >= 0) static_cast<void>(close(header));
    if (data >= 0) static_cast<void>(close(data));
    return fits;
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

void discardWorkFile(const std::string& name) { static_cast<void>(unlink(name.c_str())); }

bool openJournal(const WorkFiles& files, const FileStamp& data) {
    int descriptor = createWithText(files.journalOpen, journalText(data));
    if (descriptor < 0) return false;
    if (close(descriptor) != 0) {
        discardWorkFile(files.journalOpen);
        return false;
    }
    return true;
}

bool journalInTheWay(const WorkFiles& files) {
    struct stat status {};
    return lstat(files.journalOpen.c_str(), &status) == 0;
}

bool markJournalDone(const WorkFiles& files) { return renameToFreeName(files.journalOpen, files.journalDone); }

// The pair's directories: one, unless the extension holds a path of its own.
void syncPairDirectories(const WorkFiles& files) {
    const std::string headerDirectory = directoryOf(files.header);
    const std::string dataDirectory = directoryOf(files.data);
    syncDirectory(headerDirectory);
    if (dataDirectory != headerDirectory) syncDirectory(dataDirectory);
}

bool leftoversPresent(const WorkFiles& files) {
    return journalAt(files.journalDone, files) != JournalProof::None ||
           journalAt(files.journalOpen, files) != JournalProof::None;
}

Recovery recoverPair(const WorkFiles& files, PairWatch* watch) {
    const JournalProof done = journalAt(files.journalDone, files);
    if (done == JournalProof::Empty && (isOurFile(files.headerNew) || isOurFile(files.dataNew)) &&
        !workFilesReadAsAPair(files)) {
        // Files that read as no pair are not a rewrite's, whatever journal stands by
        // them: they, the journal and the pair all stay as they are.
        for (const std::string* stray : {&files.headerNew, &files.dataNew}) {
            if (isOurFile(*stray)) tell(watch, SettleStep::LeftAlone, *stray, files.journalDone);
        }
        return Recovery::Settled;
    }
    if (done != JournalProof::None) return finishInterruptedRewrite(files, watch);
    const JournalProof open = journalAt(files.journalOpen, files);
    if (open == JournalProof::None) return Recovery::Settled;
    if (open == JournalProof::ThisPair || open == JournalProof::Empty) {
        removeUnfinished(files.headerNew, watch);
        removeUnfinished(files.dataNew, watch);
    }
    // Quietly: the journal alone was all a run killed this early had made.
    discardWorkFile(files.journalOpen);
    return Recovery::Settled;
}

}  // namespace pairstore

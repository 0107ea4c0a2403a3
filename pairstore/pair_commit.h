// SPDX-License-Identifier: MIT
// The rewrite's work files beside the pair (the two new files, and a journal that says
// a rewrite is under way and then that both new files are complete), the steps on them
// that a rewrite takes (rewrite.cpp orders them), and the settling at the start of a
// run which finishes an interrupted rewrite or clears what a failed one left.
#pragma once

#include <string>

#include "pair_lock.h"
#include "pair_watch.h"
#include "rewrite.h"

namespace pairstore {

// The pair's two files and the rewrite's work files beside them.
struct WorkFiles {
    // The files renamed over: the pair's names, but where a name is a symbolic link,
    // which a rewrite follows to its file.
    std::string header;
    std::string data;
    std::string headerNew;
    std::string dataNew;
    // The journal: under the first name while the new files are written, renamed to
    // the second once they are complete.
    std::string journalOpen;
    std::string journalDone;
};

// The first of the pair's files (as rewriteFilesFor gives them) whose work files would
// have names too long for a file system, or null when all fit.
const std::string* fileWithoutRoomForWorkFiles(const WorkFiles& files);

WorkFiles workFilesFor(const std::string& headerPath, const std::string& dataPath);

// The work files of a rewrite of the pair at these names: where a name is a symbolic
// link, beside the file it leads to, which the new one replaces, so that the link
// stays a link (a hard link is a name like any other, and is replaced).
WorkFiles rewriteFilesFor(const std::string& headerPath, const std::string& dataPath);

// Makes the journal of a rewrite of the data file as stamped, under its first name;
// false when it cannot.
bool openJournal(const WorkFiles& files, const FileStamp& data);

// Whether something stands at the journal's name (after a failed openJournal: it is
// no journal of this pair, or the step that settles leftovers would have cleared it).
bool journalInTheWay(const WorkFiles& files);

// Creates a work file for writing, never through a link or over an existing file.
// Returns its descriptor, or -1.
int createWorkFile(const std::string& name);

// Removes a work file of a rewrite (a new file or the journal), best effort: the run
// has failed already, and the next run clears a leftover.
void discardWorkFile(const std::string& name);

// Renames the journal to its second name, never over a file that stands there: from
// then on the rewrite counts as done.
bool markJournalDone(const WorkFiles& files);

// Syncs the directories of the pair, so that the names changed so far are on disk.
void syncPairDirectories(const WorkFiles& files);

// Whether a killed or failed rewrite left a journal (its work files count only with one).
bool leftoversPresent(const WorkFiles& files);

enum class Recovery { Settled, DataReplaced, Failed };

// Run under the exclusive lock, before the pair is read. After a committed rewrite:
// renames whatever new file is left over its file, so the pair is the new one
// (DataReplaced when the data file was among them). After one that never got that
// far: removes its new files, so the pair is the old one. Without a journal, touches
// nothing: files of such names are not a rewrite's; nor beside an empty .done (the
// earlier versions' journal, which names no data file) when the new files do not
// read as a pair, which watch hears of (LeftAlone) while the run goes on. watch hears
// of each thing it does; Failed when an interrupted rewrite cannot be finished and the
// pair must not be used.
Recovery recoverPair(const WorkFiles& files, PairWatch* watch);

}  // namespace pairstore

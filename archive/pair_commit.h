// Putting a rewritten pair in place so that the pair never ends up half new, even
// when the run is killed: the rewrite's work files (the two new files and a commit
// marker that says both are complete), and the step at the start of a run which
// finishes an interrupted rewrite or clears what a failed one left.
#pragma once

#include <string>

namespace kestrum {

// The pair's two files and the rewrite's work files beside them.
struct WorkFiles {
    std::string header;
    std::string data;
    std::string headerNew;
    std::string dataNew;
    std::string marker;
};

WorkFiles workFilesFor(const char* headerPath, const char* dataPath);

// Creates a work file for writing, never through a link or over an existing file.
// Returns its descriptor, or -1.
int createWorkFile(const std::string& name);

// Best effort: the run has failed already, and the next run clears a leftover.
void discard(const std::string& name);

void printCannotWrite(const std::string& path);

// Both new files are complete and synced: marks the rewrite committed, renames them
// over the header and then the data file, and removes the mark. Prints "Error: cannot
// write %s" when it cannot go on; a failure before the renames removes the new files
// and leaves the pair as it was.
void commitPair(const WorkFiles& files);

// Whether a killed or failed rewrite left work files of its own (regular files only).
bool leftoversPresent(const WorkFiles& files);

enum class Recovery { Settled, DataReplaced, Failed };

// Run under the exclusive lock, before the pair is read. After a commit marker: renames
// whatever new file is left over its file and removes the marker, so the pair is the
// new one (DataReplaced when the data file was among them). Without one: removes the
// new files of a rewrite that never got that far, so the pair is the old one. Prints a
// line starting with "FileIO:" for each thing it does; Failed when an interrupted
// rewrite cannot be finished and the pair must not be used.
Recovery recoverPair(const WorkFiles& files);

}  // namespace kestrum

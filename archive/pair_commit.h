// Putting a rewritten pair in place so that the pair never ends up half new, even
// when the run is killed: the rewrite's two temporaries, a commit marker that says
// both are complete, and the step at the start of every run that opens the pair
// which finishes an interrupted rewrite or clears what a failed one left.
#pragma once

#include <string>

namespace kestrum {

// audiohed.EXT.tmp and audiot.EXT.tmp beside the files they replace. Built as strings:
// a 250-character extension leaves no room for them in the path buffers.
std::string temporaryFor(const char* path);

// Both temporaries of the open pair are complete and synced: marks the rewrite
// committed, renames them over the header and then the data file, and removes the
// mark. Prints "Error: cannot write %s" when it cannot go on; a failure before the
// renames removes the temporaries and leaves the pair as it was.
void commitPair();

// Run before the pair is read. After a commit marker: renames whatever temporary is
// left over its file and removes the marker, so the pair is the new one. Without
// one: removes the temporaries of a rewrite that never got that far, so the pair is
// the old one. Prints a line starting with "FileIO:" for each thing it does; returns
// false when an interrupted rewrite cannot be finished and the pair must not be used.
bool recoverPair();

}  // namespace kestrum

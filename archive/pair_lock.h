// One run on a pair at a time for writers, any number for readers: the lock on the
// pair, held on the run's one open handle of its data file.
#pragma once

#include <cstdint>

namespace kestrum {

enum class PairAccess { Shared, Exclusive };

// The data file as this run opened it. descriptor is -1 when nothing is open.
struct DataHandle {
    int descriptor = -1;
    PairAccess access = PairAccess::Shared;
    int64_t size = 0;
    // When the file was last changed, in nanoseconds: with the size, what tells that
    // another program changed the data file during the run.
    int64_t changed = 0;
};

// Opens the regular file at dataPath for reading and locks the pair on it. A run that
// has to wait for another prints "FileIO: Waiting for another run on %s..." once.
// Returns false when the file cannot be opened or is not a regular file.
bool lockDataFile(const char* dataPath, PairAccess access, DataHandle* handle);

// Turns a shared lock into an exclusive one, waiting as lockDataFile does. Returns
// false when the pair was replaced meanwhile, and then the handle must be taken anew.
bool makeExclusive(const char* dataPath, DataHandle* handle);

// Locks a data file that is about to be renamed into the pair's place, so that a run
// that opens it by the pair's name waits until this run has finished with the pair.
// The file is new and no one else holds it, so this never waits.
void lockNewDataFile(int descriptor);

// Closes the handle, which releases the lock.
void closeDataFile(DataHandle* handle);

// Whether the data file still has the size and change time measured when it was locked.
bool dataFileUnchanged(const DataHandle& handle);

}  // namespace kestrum

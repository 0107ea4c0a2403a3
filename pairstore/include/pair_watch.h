// SPDX-License-Identifier: MIT
// What a program hears while the pair store opens a pair for it: that another run holds
// the pair and this one waits, and each step of settling what a killed or failed
// rewrite left. The pair store prints nothing; each program words these itself.
#pragma once

#include <string>

namespace pairstore {

enum class SettleStep {
    RemovedUnfinished,       // path: a new file of a rewrite that never committed, removed
    CannotRemoveUnfinished,  // path: such a file that stays (it is in the way of the next rewrite)
    CannotRename,            // path: a new file of a committed rewrite that could not be put in place
    CannotRemoveJournal,     // path: the journal of a committed rewrite, which stays
    Finished,                // path, other: the header and data file, now the committed rewrite's
    LeftAlone,               // path, other: a work file beside an empty journal (of the earlier
                             // versions) that reads as no pair with the rest, so no rewrite's;
                             // it, the journal and the pair are left as they are
};

struct SettleNote {
    SettleStep step;
    std::string path;
    std::string other;
};

// Either function may be null. waitTold belongs to the pair store: the wait is told once
// an open, however often it has to start again.
struct PairWatch {
    void (*waiting)(void* context, const char* dataPath) = nullptr;
    void (*settled)(void* context, const SettleNote& note) = nullptr;
    void* context = nullptr;
    bool waitTold = false;
};

}  // namespace pairstore

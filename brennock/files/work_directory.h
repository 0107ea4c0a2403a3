// SPDX-License-Identifier: MIT
// A private directory for the files a subcommand makes on its way (the converted
// score and chunk, the bank under the name tolvane wants, a WAV being rendered, a
// file about to replace another), removed with all it holds when the subcommand
// ends, fails or is stopped by a signal (see pairstore/interruption.h).
//
// A run killed outright (SIGKILL, a power cut) cannot remove it. Every work
// directory is therefore locked (flock) by the run that made it, for as long as it
// lives, and the next run that makes one in the same place removes every work
// directory there that no run holds: a killed run's leftover in TMPDIR goes with
// the next brennock run that converts or renders anything.
#pragma once

#include <string>

namespace brennock {

struct WorkDirectory {
    // A new directory in parent, or in TMPDIR (else /tmp) when parent is empty.
    // Throws Failure.
    explicit WorkDirectory(const std::string& parent = "");
    ~WorkDirectory();
    WorkDirectory(const WorkDirectory&) = delete;
    WorkDirectory& operator=(const WorkDirectory&) = delete;

    std::string path;
    std::string file(const std::string& name) const { return path + "/" + name; }

private:
    int lock_;  // the directory itself, open and locked
};

}  // namespace brennock

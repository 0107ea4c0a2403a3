// SPDX-License-Identifier: MIT
// A private directory for the files a subcommand makes on its way (the converted
// score and chunk, the bank under the name tolvane wants, a WAV being rendered),
// removed with all it holds when the subcommand ends, fails or is stopped by a signal.
#pragma once

#include <string>

namespace brennock {

struct WorkDirectory {
    // A new directory in parent, or in TMPDIR (else /tmp) when parent is empty.
    // Throws Failure. One exists at a time.
    explicit WorkDirectory(const std::string& parent = "");
    ~WorkDirectory();
    WorkDirectory(const WorkDirectory&) = delete;
    WorkDirectory& operator=(const WorkDirectory&) = delete;

    std::string path;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

}  // namespace brennock

// SPDX-License-Identifier: MIT
#include "output_guard.h"

#include <sys/stat.h>

#include "failures.h"

namespace brennock {

void refuseOverwriting(const std::string& output, const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs)
        if (output == input) throw Failure("cannot write " + output + ": it is an input of this command");
    struct stat written {};
    if (::stat(output.c_str(), &written) != 0) return;
    for (const std::string& input : inputs) {
        struct stat read {};
        if (::stat(input.c_str(), &read) == 0 && read.st_dev == written.st_dev && read.st_ino == written.st_ino)
            throw Failure("cannot write " + output + ": it is the same file as the input " + input);
    }
}

}  // namespace brennock

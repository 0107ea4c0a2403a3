// SPDX-License-Identifier: MIT
// The two ways a brennock run fails: a Failure ends the subcommand with its message
// and exit status 1, a UsageError with its message, a pointer to --help and status 2.
#pragma once

#include <stdexcept>
#include <string>

namespace brennock {

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace brennock

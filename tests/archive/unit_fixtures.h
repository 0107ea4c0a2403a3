// SPDX-License-Identifier: MIT
// The base of kestrum's unit tests: each case runs in a fresh current directory and
// leaves the process-wide archive index idle behind it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "archive_fixtures.h"
#include "archive_index.h"
#include "test_support.h"

namespace archivetest {

struct InFreshDirectory {
    testsupport::TempDir dir;
    CurrentDirectory inDirectory{dir.path};
    ~InFreshDirectory() { kestrum::resetArchive(); }
};

struct Missing {};
struct Sparse {
    int64_t size;
};
using Content = std::variant<Missing, Bytes, Sparse>;

inline void place(const std::string& path, const Content& content) {
    if (const auto* bytes = std::get_if<Bytes>(&content)) testsupport::writeFile(path, *bytes);
    if (const auto* sparse = std::get_if<Sparse>(&content)) makeSparseFile(path, sparse->size);
}

// Writes audiohed.WL6 and audiot.WL6 and opens them, keeping the summary off the test's output.
inline int32_t openPair(const std::vector<int32_t>& entries, const Bytes& data) {
    testsupport::writeFile("audiohed.WL6", headerOf(entries));
    testsupport::writeFile("audiot.WL6", data);
    testing::internal::CaptureStdout();
    int32_t count = kestrum::openArchive("WL6", kestrum::PairAccess::Shared);
    testing::internal::GetCapturedStdout();
    return count;
}

}  // namespace archivetest

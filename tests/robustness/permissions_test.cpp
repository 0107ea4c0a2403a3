// SPDX-License-Identifier: MIT
// A rewrite keeps the pair's permissions and respects them: the new files get the old
// files' mode (and owner and group when root runs it), and a pair file that the user
// could not open for writing is not replaced behind the user's back. For root, who
// may write any file, that means a file with no write bit at all, as rm treats it.
// The old files' access ACLs go to the new ones unchanged, so that a rewrite never
// gives the owning group what the ACL's mask gave only to named users.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "kestrum_model.h"
#include "robustness_support.h"
#include "test_support.h"

namespace {

using namespace robustness;
using testsupport::TempDir;
namespace fs = std::filesystem;

const Pair Three = pairOf({bytesOf("first chunk"), bytesOf("second"), bytesOf("third chunk")});
const Step DeleteFirst = {Update::Delete, 0, "", {}};
const Pair AfterDelete = *applied(Three, DeleteFirst);
const std::string Deleting = openingLines("WL6", 5, 0, -1, "") + summaryLines("WL6", 3);

struct FileState {
    mode_t mode;
    uid_t owner;
    gid_t group;
    bool operator==(const FileState&) const = default;
};

void PrintTo(const FileState& state, std::ostream* out) {
    *out << "mode 0" << std::oct << state.mode << std::dec << ", owner " << state.owner << ", group " << state.group;
}

FileState stateOf(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return {0, 0, 0};
    return {static_cast<mode_t>(status.st_mode & 07777), status.st_uid, status.st_gid};
}

void setMode(const std::string& path, mode_t mode) { ASSERT_EQ(chmod(path.c_str(), mode), 0) << path; }

struct ModeCase {
    const char* name;
    mode_t header;
    mode_t data;
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

// Modes a umask would change, and modes it would not.
const ModeCase modeCases[] = {
    {"OwnerOnly", 0600, 0600},      {"GroupReads", 0640, 0640}, {"DifferentModes", 0604, 0660},
    {"EveryoneWrites", 0666, 0666}, {"Executable", 0755, 0700},
};

class KeptMode : public testing::TestWithParam<ModeCase> {};

TEST_P(KeptMode, TheNewPairHasTheOldModes) {
    TempDir dir;
    writePair(dir.path, "WL6", Three);
    ASSERT_NO_FATAL_FAILURE(setMode(dir.file("audiohed.WL6"), GetParam().header));
    ASSERT_NO_FATAL_FAILURE(setMode(dir.file("audiot.WL6"), GetParam().data));
    const FileState header = stateOf(dir.file("audiohed.WL6"));
    const FileState data = stateOf(dir.file("audiot.WL6"));

    const CapturedRun run = runCaptured(KESTRUM_PATH, argumentsFor("WL6", DeleteFirst), dir.path);
    EXPECT_EQ(afterBanner(run.output), Deleting);
    EXPECT_EQ(readPair(dir.path, "WL6"), AfterDelete);
    EXPECT_EQ(stateOf(dir.file("audiohed.WL6")), header);
    EXPECT_EQ(stateOf(dir.file("audiot.WL6")), data);
}

INSTANTIATE_TEST_SUITE_P(Modes, KeptMode, testing::ValuesIn(modeCases),
                         [](const testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

TEST(KeptOwner, RootKeepsTheOwnerAndGroupOfEachFile) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give the pair to other users";
    TempDir dir;
    writePair(dir.path, "WL6", Three);
    ASSERT_EQ(chown(dir.file("audiohed.WL6").c_str(), 1234, 5678), 0);
    ASSERT_EQ(chown(dir.file("audiot.WL6").c_str(), 4321, 8765), 0);
    ASSERT_NO_FATAL_FAILURE(setMode(dir.file("audiot.WL6"), 0640));

    const CapturedRun run = runCaptured(KESTRUM_PATH, argumentsFor("WL6", DeleteFirst), dir.path);
    EXPECT_EQ(afterBanner(run.output), Deleting);
    EXPECT_EQ(readPair(dir.path, "WL6"), AfterDelete);
    EXPECT_EQ(stateOf(dir.file("audiohed.WL6")), (FileState{0644, 1234, 5678}));
    EXPECT_EQ(stateOf(dir.file("audiot.WL6")), (FileState{0640, 4321, 8765}));
}

// ---------------------------------------------------------------------------------
// Access ACLs, in the form the kernel keeps them (version 2, then entries of a 16-bit
// tag, 16-bit rights and a 32-bit id, sorted by tag).

constexpr const char* AccessAcl = "system.posix_acl_access";
constexpr const char* DefaultAcl = "system.posix_acl_default";
constexpr uint16_t OwnerEntry = 0x01, UserEntry = 0x02, GroupEntry = 0x04, MaskEntry = 0x10, OtherEntry = 0x20;
constexpr uint32_t NoId = 0xFFFFFFFF;

struct AclEntry {
    uint16_t tag;
    uint16_t rights;
    uint32_t id;
};

std::string aclBytes(const std::vector<AclEntry>& entries) {
    Bytes bytes;
    testsupport::appendU32(bytes, 2);
    for (const AclEntry& entry : entries) {
        testsupport::appendU16(bytes, entry.tag);
        testsupport::appendU16(bytes, entry.rights);
        testsupport::appendU32(bytes, entry.id);
    }
    return std::string(bytes.begin(), bytes.end());
}

// The owner reads and writes, so does the user nobody; the owning group has nothing.
const std::string NobodyMayWrite = aclBytes({{OwnerEntry, 6, NoId},
                                             {UserEntry, 6, NobodyId},
                                             {GroupEntry, 0, NoId},
                                             {MaskEntry, 6, NoId},
                                             {OtherEntry, 0, NoId}});

// The ACL of path, or "" when it has none.
std::string aclOf(const std::string& path, const char* name) {
    char buffer[1024];
    const ssize_t size = getxattr(path.c_str(), name, buffer, sizeof buffer);
    return size > 0 ? std::string(buffer, static_cast<size_t>(size)) : "";
}

struct AclCase {
    const char* name;
    const char* file;       // the pair file that has the ACL
    bool directoryDefault;  // the ACL is the directory's default, given after the pair was made
};

void PrintTo(const AclCase& c, std::ostream* out) { *out << c.name; }

const AclCase aclCases[] = {
    {"DataFile", "audiot.WL6", false},
    {"Header", "audiohed.WL6", false},
    {"OnlyTheDirectorysDefault", "audiot.WL6", true},
};

class KeptAcl : public testing::TestWithParam<AclCase> {};

TEST_P(KeptAcl, TheNewPairHasTheOldAcls) {
    const AclCase& c = GetParam();
    TempDir dir;
    writePair(dir.path, "WL6", Three);
    ASSERT_NO_FATAL_FAILURE(setMode(dir.file(c.file), 0600));
    const std::string target = c.directoryDefault ? dir.path : dir.file(c.file);
    if (setxattr(target.c_str(), c.directoryDefault ? DefaultAcl : AccessAcl, NobodyMayWrite.data(),
                 NobodyMayWrite.size(), 0) != 0) {
        GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
    }
    const std::string headerAcl = aclOf(dir.file("audiohed.WL6"), AccessAcl);
    const std::string dataAcl = aclOf(dir.file("audiot.WL6"), AccessAcl);
    const FileState header = stateOf(dir.file("audiohed.WL6"));
    const FileState data = stateOf(dir.file("audiot.WL6"));

    const CapturedRun run = runCaptured(KESTRUM_PATH, argumentsFor("WL6", DeleteFirst), dir.path);
    EXPECT_EQ(afterBanner(run.output), Deleting);
    EXPECT_EQ(readPair(dir.path, "WL6"), AfterDelete);
    EXPECT_EQ(aclOf(dir.file("audiohed.WL6"), AccessAcl), headerAcl);
    EXPECT_EQ(aclOf(dir.file("audiot.WL6"), AccessAcl), dataAcl);
    EXPECT_EQ(stateOf(dir.file("audiohed.WL6")), header);
    EXPECT_EQ(stateOf(dir.file("audiot.WL6")), data);
}

INSTANTIATE_TEST_SUITE_P(Files, KeptAcl, testing::ValuesIn(aclCases),
                         [](const testing::TestParamInfo<AclCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------
// Write-protected pairs.

struct ProtectedCase {
    const char* name;
    mode_t header;
    mode_t data;
    const char* refused;  // the file the message names, or null when the rewrite goes ahead
    bool rootOnly;        // root reads and writes what others could not
};

void PrintTo(const ProtectedCase& c, std::ostream* out) { *out << c.name; }

const ProtectedCase protectedCases[] = {
    {"ReadOnlyHeader", 0444, 0644, "audiohed.WL6", false},
    {"ReadOnlyData", 0644, 0444, "audiot.WL6", false},
    {"BothReadOnlyNamesTheHeader", 0444, 0400, "audiohed.WL6", false},
    {"HeaderWithNoBitsAtAll", 0000, 0644, "audiohed.WL6", true},
    {"DataWithNoBitsAtAll", 0644, 0000, "audiot.WL6", true},
    // Root may write a file that some write bit allows.
    {"OnlyTheGroupMayWrite", 0464, 0460, nullptr, true},
    {"OnlyOthersMayWrite", 0442, 0402, nullptr, true},
};

class WriteProtected : public testing::TestWithParam<ProtectedCase> {};

TEST_P(WriteProtected, IsRefusedAndKept) {
    const ProtectedCase& c = GetParam();
    if (c.rootOnly && geteuid() != 0) GTEST_SKIP() << "what root may write";
    TempDir dir;
    writePair(dir.path, "WL6", Three);
    ASSERT_NO_FATAL_FAILURE(setMode(dir.file("audiohed.WL6"), c.header));
    ASSERT_NO_FATAL_FAILURE(setMode(dir.file("audiot.WL6"), c.data));

    const CapturedRun run = runCaptured(KESTRUM_PATH, argumentsFor("WL6", DeleteFirst), dir.path);
    const std::string message = c.refused != nullptr ? std::string("Error: cannot write ") + c.refused + "\n" : "";
    EXPECT_EQ(afterBanner(run.output), Deleting + message);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(readPair(dir.path, "WL6"), c.refused != nullptr ? Three : AfterDelete);
    EXPECT_EQ(stateOf(dir.file("audiohed.WL6")).mode, c.header);
    EXPECT_EQ(stateOf(dir.file("audiot.WL6")).mode, c.data);
    EXPECT_EQ(testsupport::listDirectory(dir.path), (std::vector<std::string>{"audiohed.WL6", "audiot.WL6"}));
}

INSTANTIATE_TEST_SUITE_P(Modes, WriteProtected, testing::ValuesIn(protectedCases),
                         [](const testing::TestParamInfo<ProtectedCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------
// Another user, in a directory where anyone may make and rename files: only the pair
// files the user could write are the user's to replace.

struct OwnerCase {
    const char* name;
    bool headerOwnedByUser;
    bool dataOwnedByUser;
    const char* refused;
};

void PrintTo(const OwnerCase& c, std::ostream* out) { *out << c.name; }

const OwnerCase ownerCases[] = {
    {"PairOfAnotherUser", false, false, "audiohed.WL6"},
    {"DataOfAnotherUser", true, false, "audiot.WL6"},
    {"HeaderOfAnotherUser", false, true, "audiohed.WL6"},
    {"PairOfTheUser", true, true, nullptr},
};

class AnotherUser : public testing::TestWithParam<OwnerCase> {};

TEST_P(AnotherUser, ReplacesOnlyFilesItCouldWrite) {
    const OwnerCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "only root can run kestrum as another user";
    // The built program may lie where the other user cannot reach (under /root, say):
    // a copy goes where everyone can.
    TempDir bin;
    const std::string program = copyForAnotherUser(KESTRUM_PATH, bin.path);
    TempDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
    ChildSetup asNobody;
    asNobody.uid = NobodyId;
    const CapturedRun usage = runCaptured(program, {}, dir.path, asNobody);
    if (usage.status != 0 || usage.output.find("Usage:") == std::string::npos) {
        GTEST_SKIP() << "user " << NobodyId << " cannot run " << program << " here: " << usage.errors;
    }
    writePair(dir.path, "WL6", Three);
    if (c.headerOwnedByUser) {
        ASSERT_EQ(chown(dir.file("audiohed.WL6").c_str(), NobodyId, NobodyId), 0);
    }
    if (c.dataOwnedByUser) {
        ASSERT_EQ(chown(dir.file("audiot.WL6").c_str(), NobodyId, NobodyId), 0);
    }
    const FileState header = stateOf(dir.file("audiohed.WL6"));
    const FileState data = stateOf(dir.file("audiot.WL6"));

    const CapturedRun run = runCaptured(program, argumentsFor("WL6", DeleteFirst), dir.path, asNobody);
    const std::string message = c.refused != nullptr ? std::string("Error: cannot write ") + c.refused + "\n" : "";
    EXPECT_EQ(afterBanner(run.output), Deleting + message);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(readPair(dir.path, "WL6"), c.refused != nullptr ? Three : AfterDelete);
    EXPECT_EQ(stateOf(dir.file("audiohed.WL6")), header);
    EXPECT_EQ(stateOf(dir.file("audiot.WL6")), data);
    EXPECT_EQ(testsupport::listDirectory(dir.path), (std::vector<std::string>{"audiohed.WL6", "audiot.WL6"}));
}

INSTANTIATE_TEST_SUITE_P(Owners, AnotherUser, testing::ValuesIn(ownerCases),
                         [](const testing::TestParamInfo<OwnerCase>& info) { return info.param.name; });

}  // namespace

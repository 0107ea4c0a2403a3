// SPDX-License-Identifier: MIT
#include "tool_runs.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "failures.h"
#include "paths.h"
#include "stop_signals.h"

namespace brennock {

namespace {

bool isExecutable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

void closeBoth(int ends[2]) {
    ::close(ends[0]);
    ::close(ends[1]);
}

// Reads both pipes until both are closed, so that neither program blocks on a full one.
void collect(int out, int err, ToolRun& run) {
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string* texts[2] = {&run.output, &run.errors};
    int open = 2;
    char block[65536];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t got = ::read(fds[i].fd, block, sizeof block);
            if (got < 0 && errno == EINTR) continue;
            if (got > 0) {
                texts[i]->append(block, static_cast<size_t>(got));
                continue;
            }
            ::close(fds[i].fd);
            fds[i].fd = -1;
            --open;
        }
    }
}

}  // namespace

std::string findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string entries = path == nullptr ? "/usr/local/bin:/usr/bin:/bin" : path;
    size_t start = 0;
    while (start <= entries.size()) {
        size_t end = entries.find(':', start);
        if (end == std::string::npos) end = entries.size();
        std::string dir = entries.substr(start, end - start);
        std::string candidate = joinPath(dir.empty() ? "." : dir, name);
        if (candidate.find('/') == std::string::npos) candidate = "./" + candidate;
        if (isExecutable(candidate)) return candidate;
        start = end + 1;
    }
    return "";
}

std::string findTool(const std::string& name) {
    std::string beside = programDirectory();
    if (!beside.empty() && isExecutable(joinPath(beside, name))) return joinPath(beside, name);
    return findOnPath(name);
}

std::string requireTool(const std::string& name) {
    std::string found = findTool(name);
    if (found.empty())
        throw Failure("cannot find " + name + " (looked beside brennock, in " + programDirectory() + ", and on PATH)");
    return found;
}

// The child is started with posix_spawn, which shares brennock's memory until the
// exec instead of copying its page tables, and reports a failed chdir or exec as its
// result. In the child every signal brennock catches is back at its default action
// (posix_spawn promises it; ignored ones stay ignored), and the caller's mask is set
// just before the exec: a stop signal that arrives in between ends the child, which
// runs no handler of brennock's and so removes nothing.
ToolRun runTool(const std::string& program, const std::vector<std::string>& args, const std::string& dir) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw Failure("cannot start " + program + ": no pipe");
    if (pipe2(err, O_CLOEXEC) != 0) {
        closeBoth(out);
        throw Failure("cannot start " + program + ": no pipe");
    }
    std::vector<char*> argv;
    std::string name = fileNameOf(program);
    argv.push_back(name.data());
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t child = -1;
    int spawnError = 0;
    {
        // Held until the child is recorded, so that a stop signal is passed on to it.
        const StopSignalsHeld held;
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setsigmask(&attributes, &held.previousMask());
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        spawnError = posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        if (spawnError == 0) setRunningChild(child);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (spawnError != 0) {
        ::close(out[0]);
        ::close(err[0]);
        throw Failure("cannot run " + program + " in " + dir + ": " + std::strerror(spawnError));
    }
    ToolRun run{-1, "", ""};
    collect(out[0], err[0], run);
    // Waited for without reaping first, so that the child stays recorded (and its
    // number cannot go to another process) for as long as a signal may be passed on.
    siginfo_t ended{};
    while (waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    int status = 0;
    {
        const StopSignalsHeld held;
        setRunningChild(0);
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

}  // namespace brennock

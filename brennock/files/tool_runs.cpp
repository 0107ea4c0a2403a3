// SPDX-License-Identifier: MIT
#include "tool_runs.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "failures.h"
#include "paths.h"
#include "program_directory.h"
#include "stop_signals.h"

namespace brennock {

namespace {

bool isExecutable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// A program found through a relative entry of PATH, named from the root: it is run in
// another directory.
std::string absolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr) return "./" + path;
    return joinPath(here, path);
}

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

// Starts program with argv in dir, standard input from /dev/null, standard output and
// error into out and err, and the caller's signal mask (runTool tells the rest); records
// it as the running child. 0, or the error of the step that failed: of the child's
// setup (*setupFailed) or of its start (a directory or program that cannot be used).
int spawnChild(const std::string& program, char* const argv[], int out, int err, const std::string& dir, pid_t* child,
               bool* setupFailed) {
    posix_spawn_file_actions_t actions;
    int error = posix_spawn_file_actions_init(&actions);
    if (error != 0) {
        *setupFailed = true;
        return error;
    }
    if ((error = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0)) == 0 &&
        (error = posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO)) == 0 &&
        (error = posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO)) == 0)
        error = posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawnattr_t attributes;
    if (error == 0 && (error = posix_spawnattr_init(&attributes)) == 0) {
        {
            // Held until the child is recorded, so that a stop signal is passed on to it.
            const StopSignalsHeld held;
            sigset_t caught;
            pairstore::caughtStopSignals(&caught);
            if ((error = posix_spawnattr_setsigmask(&attributes, &held.previousMask())) == 0 &&
                (error = posix_spawnattr_setsigdefault(&attributes, &caught)) == 0 &&
                (error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)) == 0) {
                error = posix_spawn(child, program.c_str(), &actions, &attributes, argv, environ);
                if (error == 0) pairstore::passStopSignalsTo(*child);
                *setupFailed = false;
            } else {
                *setupFailed = true;
            }
        }
        posix_spawnattr_destroy(&attributes);
    } else {
        *setupFailed = true;
    }
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

// Most often the run's descriptors are used up (ulimit -n), which the reason says.
std::string noPipe(const std::string& program, int error) {
    return "cannot start " + program + ": cannot make a pipe for its output: " + std::strerror(error) +
           (error == EMFILE || error == ENFILE ? " (raise the limit of open files, ulimit -n)" : "");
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
        if (isExecutable(candidate)) return absolutePath(candidate);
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
// result. In the child the stop signals brennock catches are set back to their
// default action (ignored ones stay ignored) and the caller's mask is set, just before
// the exec: a stop signal that arrives in between ends the child, which runs no
// handler of brennock's and so removes nothing.
ToolRun runTool(const std::string& program, const std::vector<std::string>& args, const std::string& dir) {
    std::string name = fileNameOf(program);
    std::vector<char*> argv{name.data()};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // A caller that ignores SIGCHLD would have the child reaped unseen, and its status lost.
    struct sigaction childSignal {};
    if (sigaction(SIGCHLD, nullptr, &childSignal) == 0 && childSignal.sa_handler == SIG_IGN)
        std::signal(SIGCHLD, SIG_DFL);
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw Failure(noPipe(program, errno));
    if (pipe2(err, O_CLOEXEC) != 0) {
        const int error = errno;
        closeBoth(out);
        throw Failure(noPipe(program, error));
    }
    pid_t child = -1;
    bool setupFailed = false;
    const int spawnError = spawnChild(program, argv.data(), out[1], err[1], dir, &child, &setupFailed);
    ::close(out[1]);
    ::close(err[1]);
    if (spawnError != 0) {
        ::close(out[0]);
        ::close(err[0]);
        if (setupFailed) throw Failure("cannot start " + program + ": " + std::strerror(spawnError));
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
        pairstore::passStopSignalsTo(0);
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

}  // namespace brennock

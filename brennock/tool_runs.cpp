// SPDX-License-Identifier: MIT
#include "tool_runs.h"

#include <fcntl.h>
#include <poll.h>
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

std::string ownDirectory() {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    return directoryOf(std::string(path, static_cast<size_t>(length)));
}

void closeBoth(int ends[2]) {
    ::close(ends[0]);
    ::close(ends[1]);
}

// In the child, between fork and exec: only what it needs before exec. The stop
// signals come through again as the caller left them (ignored ones stay ignored
// across exec); one that arrives before exec ends the child, which removes nothing
// of the parent's.
[[noreturn]] void execChild(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                            int out, int err, int report, const StopSignalsHeld& held) {
    held.restoreInChild();
    int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull >= 0) dup2(devNull, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    if (chdir(dir.c_str()) == 0) {
        std::vector<char*> argv;
        std::string name = fileNameOf(program);
        argv.push_back(name.data());
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
    }
    int error = errno;
    ssize_t ignored = ::write(report, &error, sizeof error);
    (void)ignored;
    _exit(127);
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
    std::string beside = ownDirectory();
    if (!beside.empty() && isExecutable(joinPath(beside, name))) return joinPath(beside, name);
    return findOnPath(name);
}

std::string requireTool(const std::string& name) {
    std::string found = findTool(name);
    if (found.empty())
        throw Failure("cannot find " + name + " (looked beside brennock, in " + ownDirectory() + ", and on PATH)");
    return found;
}

// The child reports a failed exec by writing its errno to the report pipe. The pipe
// is close-on-exec, as every descriptor brennock opens: a successful exec closes the
// child's end, so the parent reads end-of-file at once, and only a failed exec
// leaves something to read.
ToolRun runTool(const std::string& program, const std::vector<std::string>& args, const std::string& dir) {
    int out[2], err[2], report[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw Failure("cannot start " + program + ": no pipe");
    if (pipe2(err, O_CLOEXEC) != 0) {
        closeBoth(out);
        throw Failure("cannot start " + program + ": no pipe");
    }
    if (pipe2(report, O_CLOEXEC) != 0) {
        closeBoth(out);
        closeBoth(err);
        throw Failure("cannot start " + program + ": no pipe");
    }
    pid_t child = -1;
    {
        // Held until the child is recorded, so that a stop signal is passed on to it.
        const StopSignalsHeld held;
        child = fork();
        if (child == 0) execChild(program, args, dir, out[1], err[1], report[1], held);
        if (child > 0) setRunningChild(child);
    }
    if (child < 0) {
        const int error = errno;
        closeBoth(out);
        closeBoth(err);
        closeBoth(report);
        throw Failure("cannot start " + program + ": " + std::strerror(error));
    }
    ::close(out[1]);
    ::close(err[1]);
    ::close(report[1]);
    ToolRun run{-1, "", ""};
    collect(out[0], err[0], run);
    int execError = 0;
    ssize_t reported = ::read(report[0], &execError, sizeof execError);
    ::close(report[0]);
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
    if (reported == static_cast<ssize_t>(sizeof execError))
        throw Failure("cannot run " + program + " in " + dir + ": " + std::strerror(execError));
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

}  // namespace brennock

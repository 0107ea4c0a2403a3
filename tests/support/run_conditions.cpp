// SPDX-License-Identifier: MIT
#include "run_conditions.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace testsupport {

namespace {

[[noreturn]] void childFails() { _exit(127); }

constexpr int TraceRefusedStatus = 126;

void startChild(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                const RunConditions& conditions, int outputPipe, int errorPipe) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ, SIGPIPE}) ::signal(signal, SIG_DFL);
    if (conditions.hangupIgnored) ::signal(SIGHUP, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int input = open("/dev/null", O_RDONLY);
    if (input < 0 || dup2(input, STDIN_FILENO) < 0) childFails();
    if (!conditions.standardOutput.empty()) {
        const int output = open(conditions.standardOutput.c_str(), O_WRONLY);
        if (output < 0 || dup2(output, STDOUT_FILENO) < 0) childFails();
        close(output);
    } else if (dup2(outputPipe, STDOUT_FILENO) < 0) {
        childFails();
    }
    if (dup2(errorPipe, STDERR_FILENO) < 0) childFails();
    if (input > STDERR_FILENO) close(input);
    close(outputPipe);
    close(errorPipe);
    if (chdir(dir.c_str()) != 0) childFails();
    if (conditions.fileSizeLimit >= 0) {
        const auto bytes = static_cast<rlim_t>(conditions.fileSizeLimit);
        const rlimit limit = {bytes, bytes};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) childFails();
    }
    if (conditions.signalAtFirstFileWrite != 0 && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
        _exit(TraceRefusedStatus);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    childFails();
}

void* ptraceData(long value) { return reinterpret_cast<void*>(value); }

// Follows the traced child from syscall to syscall until it enters a write to a
// descriptor above standard error; sends the signal there and lets it go. False
// when the child ended before such a write, with its wait status in ended.
bool signalAtFirstFileWrite(pid_t child, int signal, int& ended) {
    int status = 0;
    if (waitpid(child, &status, 0) != child) throw std::runtime_error("waitpid failed");
    if (!WIFSTOPPED(status)) {  // exec failed
        ended = status;
        return false;
    }
    if (ptrace(PTRACE_SETOPTIONS, child, nullptr, ptraceData(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)) != 0)
        throw std::runtime_error("ptrace options refused");
    int pass = 0;  // a signal of the child's own, handed on
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, child, nullptr, ptraceData(pass)) != 0) throw std::runtime_error("ptrace failed");
        if (waitpid(child, &status, 0) != child) throw std::runtime_error("waitpid failed");
        if (!WIFSTOPPED(status)) {
            ended = status;
            return false;
        }
        pass = 0;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            pass = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info info = {};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, child, ptraceData(sizeof info), &info) <= 0)
            throw std::runtime_error("ptrace cannot read the syscall");
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_write && info.entry.args[0] > 2) {
            kill(child, signal);
            ptrace(PTRACE_DETACH, child, nullptr, nullptr);
            return true;
        }
    }
}

// Reads both pipes to their end, so that neither can fill up and stall the child.
// A child that stays silent for a minute is taken for hung and killed, so that the
// test fails instead of waiting for ever.
void readUntilClosed(pid_t child, int outputPipe, int errorPipe, ConditionedRun& run) {
    pollfd ends[2] = {{outputPipe, POLLIN, 0}, {errorPipe, POLLIN, 0}};
    std::string* texts[2] = {&run.output, &run.errors};
    int open = 2;
    while (open > 0) {
        const int ready = poll(ends, 2, 60000);
        if (ready < 0) throw std::runtime_error("poll failed");
        if (ready == 0) kill(child, SIGKILL);
        for (int i = 0; i < 2; ++i) {
            if (ends[i].fd < 0 || ends[i].revents == 0) continue;
            char chunk[65536];
            const ssize_t got = read(ends[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                texts[i]->append(chunk, static_cast<size_t>(got));
                continue;
            }
            close(ends[i].fd);
            ends[i].fd = -1;
            --open;
        }
    }
}

}  // namespace

ConditionedRun runProgramUnder(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                               const RunConditions& conditions) {
    int outputEnds[2];
    int errorEnds[2];
    if (pipe(outputEnds) != 0 || pipe(errorEnds) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        close(outputEnds[0]);
        close(errorEnds[0]);
        startChild(program, args, dir, conditions, outputEnds[1], errorEnds[1]);
    }
    close(outputEnds[1]);
    close(errorEnds[1]);
    ConditionedRun run{"", "", -1, 0, false, false};
    int status = 0;
    bool reaped = false;
    if (conditions.signalAtFirstFileWrite != 0) {
        // The child's output stays in the pipes meanwhile: the tools print far less
        // than a pipe holds before they write their file.
        run.signalSent = signalAtFirstFileWrite(child, conditions.signalAtFirstFileWrite, status);
        reaped = !run.signalSent;
    }
    readUntilClosed(child, outputEnds[0], errorEnds[0], run);
    if (!reaped && waitpid(child, &status, 0) != child) throw std::runtime_error("waitpid failed");
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.traceRefused = conditions.signalAtFirstFileWrite != 0 && !run.signalSent && run.status == TraceRefusedStatus;
    return run;
}

}  // namespace testsupport

// SPDX-License-Identifier: MIT
#include "program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "test_support.h"

extern char** environ;

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Exit statuses of a child that never reached its program.
constexpr int SetupFailed = 125;
constexpr int UserChangeFailed = 126;
constexpr int ExecFailed = 127;
constexpr int TraceRefused = 124;

int millisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

void makePipe(int ends[2]) {
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

// What a child is given, made before the fork: after it, only calls that are safe
// between fork and exec are made.
struct Child {
    std::vector<std::string> argumentTexts;
    std::vector<char*> arguments;
    std::vector<std::string> environmentTexts;
    std::vector<char*> environment;
};

std::string variableName(const std::string& variable) { return variable.substr(0, variable.find('=')); }

Child prepareChild(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& changes) {
    Child child;
    child.argumentTexts.push_back(program);
    child.argumentTexts.insert(child.argumentTexts.end(), args.begin(), args.end());
    for (std::string& text : child.argumentTexts) child.arguments.push_back(text.data());
    child.arguments.push_back(nullptr);
    for (char** variable = environ; *variable != nullptr; ++variable) child.environmentTexts.emplace_back(*variable);
    for (const std::string& change : changes) {
        const std::string name = variableName(change);
        std::erase_if(child.environmentTexts, [&](const std::string& old) { return variableName(old) == name; });
        if (change.find('=') != std::string::npos) child.environmentTexts.push_back(change);
    }
    for (std::string& text : child.environmentTexts) child.environment.push_back(text.data());
    child.environment.push_back(nullptr);
    return child;
}

void placeOn(int descriptor, int target) {
    if (descriptor < 0 || dup2(descriptor, target) < 0) _exit(SetupFailed);
}

void openOn(const std::string& path, int flags, int target) {
    const int descriptor = open(path.c_str(), flags);
    placeOn(descriptor, target);
    if (descriptor != target) close(descriptor);
}

// In the child: never returns. output and errors are the test's write ends (the same
// for a terminal); gate, when given, is read to its end before the program starts.
[[noreturn]] void startChild(const Child& child, const std::string& dir, const RunOptions& options, int output,
                             int errors, const int* gate) {
    if (options.ownGroup) setpgid(0, 0);
    if (options.keyboard) {
        if (setsid() < 0 || ioctl(output, TIOCSCTTY, 0) != 0) _exit(SetupFailed);
        placeOn(output, STDIN_FILENO);
    } else {
        openOn(options.input, O_RDONLY, STDIN_FILENO);
    }
    if (options.output.empty()) {
        placeOn(output, STDOUT_FILENO);
    } else {
        openOn(options.output, O_WRONLY, STDOUT_FILENO);
    }
    placeOn(errors, STDERR_FILENO);
    if (gate != nullptr) {
        close(gate[1]);
        char ignored;
        while (read(gate[0], &ignored, 1) < 0 && errno == EINTR) {
        }
    }
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ}) signal(number, SIG_DFL);
    if (options.hangupIgnored) signal(SIGHUP, SIG_IGN);
    if (options.childSignalIgnored) signal(SIGCHLD, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (close_range(3, ~0u, 0) != 0) {
        for (int descriptor = 3; descriptor < 1024; ++descriptor) close(descriptor);
    }
    // A run stopped by SIGQUIT would leave a core file beside what the test lists,
    // wherever the system puts them in the current directory and allows them.
    dumpNoCore();
    for (const Limit& limit : options.limits) {
        rlimit values{};
        if (getrlimit(limit.resource, &values) != 0) _exit(SetupFailed);
        values.rlim_cur = static_cast<rlim_t>(limit.value);
        if (values.rlim_max != RLIM_INFINITY && values.rlim_cur > values.rlim_max) values.rlim_cur = values.rlim_max;
        if (setrlimit(limit.resource, &values) != 0) _exit(SetupFailed);
    }
    if (options.uid != NoUserChange &&
        (setgid(static_cast<gid_t>(options.uid)) != 0 || setuid(static_cast<uid_t>(options.uid)) != 0)) {
        _exit(UserChangeFailed);
    }
    if (chdir(dir.c_str()) != 0) _exit(ExecFailed);
    if (options.signalAt.signal != 0 && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(TraceRefused);
    execve(child.arguments[0], child.arguments.data(), child.environment.data());
    _exit(ExecFailed);
}

pid_t forkChild(const Child& child, const std::string& dir, const RunOptions& options, int output, int errors,
                const int* gate = nullptr) {
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) startChild(child, dir, options, output, errors, gate);
    // Here too, so that the group exists as soon as this returns.
    if (options.ownGroup) setpgid(pid, pid);
    return pid;
}

void* ptraceData(long value) { return reinterpret_cast<void*>(value); }

bool counts(const SignalAtCall& at, const __ptrace_syscall_info& info) {
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY) return false;
    if (!at.calls.empty() &&
        std::find(at.calls.begin(), at.calls.end(), static_cast<long>(info.entry.nr)) == at.calls.end())
        return false;
    return !at.onFileDescriptors || static_cast<int64_t>(info.entry.args[0]) > STDERR_FILENO;
}

// Follows the traced child from call to call; sends the signal at the counted call and
// lets it go. False when the child ended first, with its wait status in ended.
bool signalAtCall(pid_t child, const SignalAtCall& at, ProgramRun& run, int& ended) {
    int status = 0;
    if (waitpid(child, &status, 0) != child) throw std::runtime_error("waitpid failed");
    if (!WIFSTOPPED(status)) {  // it never reached its exec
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
            throw std::runtime_error("ptrace cannot read the call");
        if (!counts(at, info) || ++run.callsCounted < at.ordinal) continue;
        kill(child, at.signal);
        ptrace(PTRACE_DETACH, child, nullptr, nullptr);
        return true;
    }
}

struct Stream {
    int descriptor;
    std::string* sink;
};

// One read from each stream that has something; a stream at its end is closed and
// dropped. False when nothing came before the deadline.
bool readReady(std::vector<Stream>& streams, Clock::time_point deadline) {
    std::vector<pollfd> ready;
    for (const Stream& stream : streams) ready.push_back({stream.descriptor, POLLIN, 0});
    const int left = millisecondsLeft(deadline);
    const int got = left == 0 ? 0 : poll(ready.data(), ready.size(), left);
    if (got < 0 && errno == EINTR) return true;
    if (got <= 0) return false;
    char chunk[65536];
    for (size_t i = ready.size(); i-- > 0;) {
        if (ready[i].revents == 0) continue;
        const ssize_t count = read(streams[i].descriptor, chunk, sizeof chunk);
        if (count > 0) {
            streams[i].sink->append(chunk, static_cast<size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            // A terminal whose other side is closed reads as EIO.
            close(streams[i].descriptor);
            streams.erase(streams.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    return true;
}

// Reads every stream to its end; past the deadline kills the children and says so.
bool collect(std::vector<Stream> streams, const std::vector<pid_t>& children, Clock::time_point deadline) {
    while (!streams.empty()) {
        if (readReady(streams, deadline)) continue;
        for (pid_t child : children) kill(child, SIGKILL);
        for (const Stream& stream : streams) close(stream.descriptor);
        return false;
    }
    return true;
}

void waitFor(pid_t pid, ProgramRun& run) {
    int raw = 0;
    rusage usage{};
    pid_t waited;
    do {
        waited = wait4(pid, &raw, 0, &usage);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) throw std::runtime_error("waitpid failed");
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    run.peakResidentKiB = usage.ru_maxrss;
}

void decode(int raw, ProgramRun& run) {
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
}

}  // namespace

SignalAtCall signalAtFirstFileWrite(int signal) { return SignalAtCall{signal, {SYS_write}, true, 1}; }

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                      const RunOptions& options) {
    const Child child = prepareChild(program, args, options.environment);
    int output[2], errors[2];
    makePipe(output);
    makePipe(errors);
    const pid_t pid = forkChild(child, dir, options, output[1], errors[1]);
    close(output[1]);
    close(errors[1]);
    ProgramRun run;
    bool reaped = false;
    int raw = 0;
    if (options.signalAt.signal != 0) {
        run.signalSent = signalAtCall(pid, options.signalAt, run, raw);
        reaped = !run.signalSent;
    }
    run.timedOut = !collect({{output[0], &run.output}, {errors[0], &run.errors}}, {pid},
                            Clock::now() + std::chrono::seconds(options.seconds));
    if (reaped) {
        decode(raw, run);
    } else {
        waitFor(pid, run);
    }
    run.traceRefused = options.signalAt.signal != 0 && !run.signalSent && run.status == TraceRefused;
    return run;
}

std::vector<ProgramRun> runTogether(const std::vector<Invocation>& runs, const std::string& dir, int seconds) {
    int gate[2];
    makePipe(gate);
    std::vector<Child> children;
    for (const Invocation& run : runs) children.push_back(prepareChild(run.program, run.args, {}));
    std::vector<pid_t> pids;
    std::vector<ProgramRun> results(runs.size());
    std::vector<Stream> streams;
    for (size_t i = 0; i < runs.size(); ++i) {
        int output[2], errors[2];
        makePipe(output);
        makePipe(errors);
        pids.push_back(forkChild(children[i], dir, RunOptions{}, output[1], errors[1], gate));
        close(output[1]);
        close(errors[1]);
        streams.push_back({output[0], &results[i].output});
        streams.push_back({errors[0], &results[i].errors});
    }
    // The gate ends for every child at once, when its last write end goes.
    close(gate[0]);
    close(gate[1]);
    const bool finished = collect(streams, pids, Clock::now() + std::chrono::seconds(seconds));
    for (size_t i = 0; i < pids.size(); ++i) {
        results[i].timedOut = !finished;
        waitFor(pids[i], results[i]);
    }
    return results;
}

StartedRun::~StartedRun() {
    if (outputEnd >= 0) close(outputEnd);
    if (errorEnd >= 0) close(errorEnd);
    if (pid > 0) {
        kill(pid, SIGKILL);
        ProgramRun ignored;
        waitFor(pid, ignored);
    }
}

void startProgram(StartedRun* run, const std::string& program, const std::vector<std::string>& args,
                  const std::string& dir, const RunOptions& options) {
    if (options.signalAt.signal != 0) throw std::logic_error("a started run is not traced");
    const Child child = prepareChild(program, args, options.environment);
    if (options.terminal) {
        const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("no pseudo-terminal");
        const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal < 0) throw std::runtime_error("cannot open the pseudo-terminal");
        termios raw{};
        tcgetattr(terminal, &raw);
        if (!options.keyboard) cfmakeraw(&raw);
        tcsetattr(terminal, TCSANOW, &raw);
        run->pid = forkChild(child, dir, options, terminal, terminal);
        close(terminal);
        run->outputEnd = master;
        return;
    }
    int output[2], errors[2];
    makePipe(output);
    makePipe(errors);
    run->pid = forkChild(child, dir, options, output[1], errors[1]);
    close(output[1]);
    close(errors[1]);
    run->outputEnd = output[0];
    run->errorEnd = errors[0];
}

namespace {

std::vector<Stream> openStreams(StartedRun* run) {
    std::vector<Stream> streams;
    if (run->outputEnd >= 0) streams.push_back({run->outputEnd, &run->output});
    if (run->errorEnd >= 0) streams.push_back({run->errorEnd, &run->errors});
    return streams;
}

// Keeps the run's record of its ends as readReady left them.
void keepOpen(StartedRun* run, const std::vector<Stream>& streams) {
    auto isOpen = [&](int descriptor) {
        return std::any_of(streams.begin(), streams.end(),
                           [&](const Stream& stream) { return stream.descriptor == descriptor; });
    };
    if (!isOpen(run->outputEnd)) run->outputEnd = -1;
    if (!isOpen(run->errorEnd)) run->errorEnd = -1;
    run->ended = streams.empty();
}

}  // namespace

bool waitForOutput(StartedRun* run, const std::string& text, int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (run->output.find(text) == std::string::npos) {
        std::vector<Stream> streams = openStreams(run);
        if (streams.empty() || millisecondsLeft(deadline) == 0) return false;
        readReady(streams, deadline);
        keepOpen(run, streams);
    }
    return true;
}

bool waitForStop(StartedRun* run) {
    siginfo_t info{};
    // Not reaped: finishRun waits for it in the end.
    if (waitid(P_PID, static_cast<id_t>(run->pid), &info, WSTOPPED | WEXITED | WNOWAIT) != 0) return false;
    return info.si_code == CLD_STOPPED;
}

ProgramRun finishRun(StartedRun* run, int seconds, int ending) {
    if (ending != 0) kill(run->pid, ending);
    ProgramRun result;
    std::vector<Stream> streams = openStreams(run);
    result.timedOut = !collect(streams, {run->pid}, Clock::now() + std::chrono::seconds(seconds));
    run->outputEnd = run->errorEnd = -1;
    run->ended = true;
    waitFor(run->pid, result);
    run->pid = -1;
    result.output = run->output;
    result.errors = run->errors;
    return result;
}

bool isRunning(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

bool stopWhileItWorks(StartedRun* run, const std::string& dir) {
    const std::vector<std::string> before = listDirectory(dir);
    while (isRunning(run->pid)) {
        if (listDirectory(dir) == before) continue;
        kill(run->pid, SIGSTOP);
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(run->pid), &info, WSTOPPED | WEXITED | WNOWAIT) != 0) return false;
        if (info.si_code != CLD_STOPPED) return false;
        if (listDirectory(dir) != before) return true;
        kill(run->pid, SIGCONT);
        return false;
    }
    return false;
}

bool feedFifo(const std::string& path, const std::vector<uint8_t>& bytes, pid_t reader, int seconds) {
    // A reader that gives up early must fail the write, not end the test.
    signal(SIGPIPE, SIG_IGN);
    int descriptor = -1;
    const bool opened = waitUntil(
        [&] {
            descriptor = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return descriptor >= 0 || errno != ENXIO || !isRunning(reader);
        },
        seconds);
    if (!opened || descriptor < 0) return false;
    fcntl(descriptor, F_SETFL, 0);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = write(descriptor, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        done += static_cast<size_t>(count);
    }
    close(descriptor);
    return done == bytes.size();
}

bool waitUntil(const std::function<bool()>& state, int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!state()) {
        if (millisecondsLeft(deadline) == 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::string waitChannel(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/wchan");
    std::string name;
    std::getline(in, name);
    return name == "0" ? "" : name;
}

}  // namespace testsupport

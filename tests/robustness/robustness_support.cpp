// SPDX-License-Identifier: MIT
#include "robustness_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "test_support.h"

// Starts child programs by fork and execve, gathers what they print through pipes or a
// pseudo-terminal, and turns their wait status into an exit status and a signal number. The parent
// creates the pipes or terminal, forks, closes its copies of the child's ends, reads until end of
// output or a deadline, then reaps the child through waitForProgram. Captured, grouped and watched
// children pass through placeStandardStreams, then applySetup, then execute; that order matters,
// because applySetup closes every descriptor above 2. Setup failures in a child show as exit
// statuses: 125 for a limit, 126 for the user change, 127 for the directory or the exec.
extern char** environ;

namespace robustness {

namespace {

// The pointers borrow the strings of program and args, so both must outlive the vector. The
// closing null is how execve finds the end.
std::vector<char*> argumentVector(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// When the open fails, descriptor keeps whatever it referred to before. The mode counts when flags
// hold O_CREAT.
void redirect(int descriptor, const char* path, int flags) {
    int opened = open(path, flags, 0644);
    if (opened >= 0) dup2(opened, descriptor);
}

// In the child: never returns.
[[noreturn]] void execute(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                          int uid, char** environment) {
    // The group goes first: once setuid has given up root, the process may no longer change its
    // group.
    if (uid != NoUserChange && (setgid(static_cast<gid_t>(uid)) != 0 || setuid(static_cast<uid_t>(uid)) != 0)) {
        _exit(126);
    }
    // Runs after the user change, so that user must be able to enter dir. A relative program path
    // is resolved from dir, as execve does no PATH search.
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::vector<char*> argv = argumentVector(program, args);
    execve(program.c_str(), argv.data(), environment);
    // _exit, not exit: the child must not run the test process's exit handlers or flush its copied
    // stdio buffers.
    _exit(127);
}

// An exit with 3 gives status 3 and signal 0; a death by SIGKILL gives status -1 and signal 9.
void decodeStatus(int raw, int* status, int* signal) {
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    *signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
}

}  // namespace

// Standard output alone is piped; standard error stays the test's own.
BoundedRun runBounded(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                      int seconds, int uid) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        redirect(STDIN_FILENO, "/dev/null", O_RDONLY);
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        execute(program, args, dir, uid, environ);
    }
    // While the parent held this end open, read would never report the end of the output.
    close(pipeEnds[1]);
    BoundedRun run{"", -1, 0, false};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    char chunk[65536];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{pipeEnds[0], POLLIN, 0};
        // The limit covers the whole reading, not each wait: with 20 seconds given and 15 gone,
        // poll waits at most 5000 ms. Time already used up counts as a timeout without polling.
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) == 0) {
            run.timedOut = true;
            kill(child, SIGKILL);
            break;
        }
        ssize_t got = read(pipeEnds[0], chunk, sizeof chunk);
        if (got <= 0) break;
        run.output.append(chunk, static_cast<size_t>(got));
    }
    close(pipeEnds[0]);
    // Reaps the child on both ways out of the loop. After the kill above this normally gives
    // status -1 and signal 9.
    waitForProgram(child, &run.status, &run.signal);
    return run;
}

namespace {

pid_t startWithOutput(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                      const std::vector<std::string>& extraEnvironment, const std::string& outputPath, bool ownGroup) {
    // Built before the fork, so the child has nothing to allocate for it. The entries borrow from
    // environ and extraEnvironment.
    std::vector<char*> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) environment.push_back(*variable);
    for (const auto& variable : extraEnvironment) environment.push_back(const_cast<char*>(variable.c_str()));
    environment.push_back(nullptr);
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        // Done in the child as well as in the parent, because the parent's call is refused once
        // the child has called execve; whichever comes first makes the group.
        if (ownGroup) setpgid(0, 0);
        redirect(STDIN_FILENO, "/dev/null", O_RDONLY);
        redirect(STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
        // Duplicating the descriptor instead of opening the file twice gives both streams one file
        // offset, so neither overwrites the other's text.
        if (ownGroup) dup2(STDOUT_FILENO, STDERR_FILENO);
        execute(program, args, dir, NoUserChange, environment.data());
    }
    // Set here too, so that the group exists as soon as this returns.
    if (ownGroup) setpgid(child, child);
    return child;
}

}  // namespace

pid_t startProgram(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                   const std::vector<std::string>& extraEnvironment) {
    return startWithOutput(program, args, dir, extraEnvironment, "/dev/null", false);
}

pid_t startProgramInGroup(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                          const std::vector<std::string>& extraEnvironment, const std::string& outputPath) {
    return startWithOutput(program, args, dir, extraEnvironment, outputPath, true);
}

// Call it once per child: a pid that was already reaped makes waitpid fail, and this throws.
void waitForProgram(pid_t pid, int* status, int* signal) {
    int raw = 0;
    pid_t waited;
    do {
        waited = waitpid(pid, &raw, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) throw std::runtime_error("waitpid failed");
    decodeStatus(raw, status, signal);
}

std::string afterBanner(const std::string& output) {
    // "Tool\n\nList\n" gives "List\n"; output with no empty line comes back whole.
    const size_t end = output.find("\n\n");
    return end == std::string::npos ? output : output.substr(end + 2);
}

int stressTrials(int usual) {
    const char* text = std::getenv("KESTRUM_STRESS_TRIALS");
    // atoi gives 0 for text that is no number, so unset, non-numeric, zero and negative values all
    // fall back to usual.
    const int count = text != nullptr ? std::atoi(text) : 0;
    return count > 0 ? count : usual;
}

std::vector<std::string> sortedNames(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// ---------------------------------------------------------------------------------
// Runs with a setup, runs together, watched runs

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, since poll takes a negative timeout as "wait forever". Part of a millisecond is
// cut off, so 0.4 ms left already counts as expired.
int millisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

// In the child, after its standard descriptors are in place.
void applySetup(const ChildSetup& setup) {
    // An ignored signal stays ignored across execve. This also undoes the ignored SIGPIPE that
    // feedFifo leaves in the test process.
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ}) std::signal(number, SIG_DFL);
    sigset_t none;
    // The mask of blocked signals is inherited across execve too, so it is emptied.
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Drops pipe ends inherited from the parent, among them those of other children, which would
    // otherwise keep a stream from reaching its end. The loop is the fallback where close_range
    // fails.
    if (close_range(3, ~0u, 0) != 0) {
        for (int descriptor = 3; descriptor < 1024; ++descriptor) close(descriptor);
    }
    for (const Limit& limit : setup.limits) {
        rlimit values{};
        // Read first to keep the hard limit. The soft limit is cut to it, because setrlimit
        // refuses a soft limit above the hard one: 1000 asked under a hard limit of 500 sets 500.
        if (getrlimit(limit.resource, &values) != 0) _exit(125);
        values.rlim_cur = static_cast<rlim_t>(limit.value);
        if (values.rlim_max != RLIM_INFINITY && values.rlim_cur > values.rlim_max) values.rlim_cur = values.rlim_max;
        if (setrlimit(limit.resource, &values) != 0) _exit(125);
    }
}

// The sink belongs to the caller and must stay at its address until collect returns.
struct Stream {
    int descriptor;
    std::string* sink;
};

// Reads every stream to its end; past the deadline kills the children and says so.
bool collect(std::vector<Stream> streams, const std::vector<pid_t>& children, Clock::time_point deadline) {
    char chunk[65536];
    while (!streams.empty()) {
        std::vector<pollfd> ready;
        for (const Stream& stream : streams) ready.push_back({stream.descriptor, POLLIN, 0});
        const int left = millisecondsLeft(deadline);
        const int got = left == 0 ? 0 : poll(ready.data(), ready.size(), left);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // The callers reap after collect returns, so these pids still name their children,
            // even those that have ended.
            for (pid_t child : children) kill(child, SIGKILL);
            for (const Stream& stream : streams) close(stream.descriptor);
            return false;
        }
        // Goes backwards because erasing entry i moves just the entries after it, which are
        // already handled; ready[i] and streams[i] keep matching for the rest.
        for (size_t i = ready.size(); i-- > 0;) {
            // Tests for any event, not just POLLIN: a closed pipe may report only POLLHUP, and the
            // read then finds the end.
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
    }
    return true;
}

void makePipe(int ends[2]) {
    if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
}

// In the child: standard input from setup.input, output and error to the given ends.
void placeStandardStreams(const ChildSetup& setup, int output, int errors) {
    redirect(STDIN_FILENO, setup.input.c_str(), O_RDONLY);
    if (setup.output.empty()) {
        dup2(output, STDOUT_FILENO);
    } else {
        // Opened without O_CREAT or O_TRUNC, so the path must exist already and its content is not
        // cut.
        redirect(STDOUT_FILENO, setup.output.c_str(), O_WRONLY);
    }
    dup2(errors, STDERR_FILENO);
}

}  // namespace

// Both pipes are read in one poll loop, so a program that fills one of them cannot block while the
// parent waits on the other.
CapturedRun runCaptured(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                        const ChildSetup& setup, int seconds) {
    int output[2], errors[2];
    makePipe(output);
    makePipe(errors);
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        // Must come before applySetup, which closes the pipe ends that are duplicated here.
        placeStandardStreams(setup, output[1], errors[1]);
        applySetup(setup);
        execute(program, args, dir, setup.uid, environ);
    }
    close(output[1]);
    close(errors[1]);
    CapturedRun run{"", "", -1, 0, false};
    run.timedOut = !collect({{output[0], &run.output}, {errors[0], &run.errors}}, {child},
                            Clock::now() + std::chrono::seconds(seconds));
    waitForProgram(child, &run.status, &run.signal);
    return run;
}

// The gate is a pipe nobody writes to: children block reading it, and the closing of its write end
// releases them all.
std::vector<CapturedRun> runTogether(const std::vector<Invocation>& runs, const std::string& dir, int seconds) {
    int gate[2];
    makePipe(gate);
    std::vector<pid_t> children;
    // Sized in full before the loop, because the streams keep pointers to the strings inside;
    // growing the vector later would leave them dangling.
    std::vector<CapturedRun> results(runs.size(), CapturedRun{"", "", -1, 0, false});
    std::vector<Stream> streams;
    for (const Invocation& run : runs) {
        int output[2], errors[2];
        makePipe(output);
        makePipe(errors);
        pid_t child = fork();
        if (child < 0) throw std::runtime_error("fork failed");
        if (child == 0) {
            placeStandardStreams(ChildSetup{}, output[1], errors[1]);
            // Each child drops its own copy of the write end, or its read below would wait for
            // itself. The gate thus opens once the last child has got this far.
            close(gate[1]);
            char ignored;
            // Returns at the end of the gate: when the parent closes its end.
            while (read(gate[0], &ignored, 1) < 0 && errno == EINTR) {
            }
            // Comes after the wait, since it closes the gate's read end as well.
            applySetup(ChildSetup{});
            execute(run.program, run.args, dir, NoUserChange, environ);
        }
        close(output[1]);
        close(errors[1]);
        children.push_back(child);
        CapturedRun& result = results[children.size() - 1];
        streams.push_back({output[0], &result.output});
        streams.push_back({errors[0], &result.errors});
    }
    close(gate[0]);
    close(gate[1]);
    const bool finished = collect(streams, children, Clock::now() + std::chrono::seconds(seconds));
    for (size_t i = 0; i < children.size(); ++i) {
        // One deadline serves all the runs: if any passes it, every child is killed and every
        // result is marked, even that of a run that had finished.
        results[i].timedOut = !finished;
        waitForProgram(children[i], &results[i].status, &results[i].signal);
    }
    return results;
}

// A pid above 0 means the child has not been reaped; finishWatched sets it to -1. SIGKILL also
// ends a run left stopped by stopWhileItWorks.
WatchedRun::~WatchedRun() {
    if (terminal >= 0) close(terminal);
    if (pid > 0) {
        kill(pid, SIGKILL);
        int status = 0, signal = 0;
        waitForProgram(pid, &status, &signal);
    }
}

void startWatched(WatchedRun* run, const std::string& program, const std::vector<std::string>& args,
                  const std::string& dir) {
    // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal.
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("no pseudo-terminal");
    int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) throw std::runtime_error("cannot open the pseudo-terminal");
    termios raw{};
    tcgetattr(terminal, &raw);
    // Raw mode keeps "\n" from arriving as "\r\n". It is set before the fork so that it holds from
    // the first byte printed.
    cfmakeraw(&raw);
    tcsetattr(terminal, TCSANOW, &raw);
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        // dup2 leaves close-on-exec off on the copies, so standard output and error survive the
        // exec although terminal itself does not.
        placeStandardStreams(ChildSetup{}, terminal, terminal);
        applySetup(ChildSetup{});
        execute(program, args, dir, NoUserChange, environ);
    }
    // With this side still open in the parent, the master would not report the end when the
    // program closes its output.
    close(terminal);
    run->pid = child;
    run->terminal = master;
}

namespace {

// One read of what the run printed since; false once it closed its output.
bool readSome(WatchedRun* run, int milliseconds) {
    if (run->ended) return false;
    pollfd ready{run->terminal, POLLIN, 0};
    const int got = poll(&ready, 1, milliseconds);
    // A timeout returns false as well, so callers look at run->ended to tell it from the end of
    // output.
    if (got <= 0) return got < 0 && errno == EINTR;
    char chunk[4096];
    const ssize_t count = read(run->terminal, chunk, sizeof chunk);
    if (count > 0) {
        run->output.append(chunk, static_cast<size_t>(count));
        return true;
    }
    if (count < 0 && errno == EINTR) return true;
    // A closed terminal gives a read error rather than a count of 0, so both are taken as the end.
    run->ended = true;
    return false;
}

}  // namespace

bool waitForOutput(WatchedRun* run, const std::string& text, int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    // Searches all the output so far: text split over two reads is found, and text printed before
    // the call counts at once.
    while (run->output.find(text) == std::string::npos) {
        if (run->ended || millisecondsLeft(deadline) == 0) return false;
        readSome(run, millisecondsLeft(deadline));
    }
    return true;
}

CapturedRun finishWatched(WatchedRun* run, int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    CapturedRun result{"", "", -1, 0, false};
    while (!run->ended) {
        if (millisecondsLeft(deadline) == 0) {
            result.timedOut = true;
            kill(run->pid, SIGKILL);
            break;
        }
        readSome(run, millisecondsLeft(deadline));
    }
    waitForProgram(run->pid, &result.status, &result.signal);
    // Tells the destructor that there is nothing left to kill or reap. The terminal stays open
    // until then.
    run->pid = -1;
    result.output = run->output;
    return result;
}

bool isRunning(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT leaves an ended child to be reaped later. With WNOHANG, si_pid stays 0 when the
    // child has not ended.
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

bool stopWhileItWorks(WatchedRun* run, const std::string& dir) {
    // The state to compare with: files already present when this is called do not count as the
    // run's work.
    const std::vector<std::string> before = testsupport::listDirectory(dir);
    while (isRunning(run->pid)) {
        // Looks again without sleeping, so that a file that exists only briefly can still be
        // caught.
        if (testsupport::listDirectory(dir) == before) continue;
        kill(run->pid, SIGSTOP);
        siginfo_t info{};
        // Not reaped: finishWatched waits for it in the end.
        if (waitid(P_PID, static_cast<id_t>(run->pid), &info, WSTOPPED | WEXITED | WNOWAIT) != 0) return false;
        if (info.si_code != CLD_STOPPED) return false;
        // SIGSTOP takes effect a little later than the sighting, so the run may have removed or
        // renamed its file by then. If the listing is back to the old one, the run is let go on.
        if (testsupport::listDirectory(dir) != before) return true;
        kill(run->pid, SIGCONT);
        return false;
    }
    return false;
}

bool feedFifo(const std::string& path, const std::vector<uint8_t>& bytes, pid_t reader, int seconds) {
    // A reader that gives up early must fail the write, not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    int descriptor;
    // With O_NONBLOCK the open fails with ENXIO while there is no reader, where a plain open would
    // block and never look at the deadline or the reader.
    while ((descriptor = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
        if (errno != ENXIO || !isRunning(reader) || millisecondsLeft(deadline) == 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Back to blocking mode, so a full pipe makes write wait for the reader instead of failing
    // with EAGAIN.
    fcntl(descriptor, F_SETFL, 0);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = write(descriptor, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR) continue;
        // A reader that has gone gives EPIPE here; done then falls short of the size and the
        // result is false.
        if (count <= 0) break;
        done += static_cast<size_t>(count);
    }
    close(descriptor);
    return done == bytes.size();
}

std::string copyForAnotherUser(const std::string& program, const std::string& directory) {
    namespace fs = std::filesystem;
    // Mode 0755: others may read and run the copy and enter the directory. The directories above
    // it are not changed, so they must already let the other user through.
    const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
    const std::string copy = (fs::path(directory) / fs::path(program).filename()).string();
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
    fs::permissions(directory, open);
    fs::permissions(copy, open);
    return copy;
}

}  // namespace robustness

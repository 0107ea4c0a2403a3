#include "robustness_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

extern char** environ;

namespace robustness {

namespace {

std::vector<char*> argumentVector(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

void redirect(int descriptor, const char* path, int flags) {
    int opened = open(path, flags);
    if (opened >= 0) dup2(opened, descriptor);
}

// In the child: never returns.
[[noreturn]] void execute(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                          int uid, char** environment) {
    if (uid != NoUserChange && (setgid(static_cast<gid_t>(uid)) != 0 || setuid(static_cast<uid_t>(uid)) != 0)) {
        _exit(126);
    }
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::vector<char*> argv = argumentVector(program, args);
    execve(program.c_str(), argv.data(), environment);
    _exit(127);
}

void decodeStatus(int raw, int* status, int* signal) {
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    *signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
}

}  // namespace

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
    close(pipeEnds[1]);
    BoundedRun run{"", -1, 0, false};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    char chunk[65536];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{pipeEnds[0], POLLIN, 0};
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
    waitForProgram(child, &run.status, &run.signal);
    return run;
}

pid_t startProgram(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                   const std::vector<std::string>& extraEnvironment) {
    std::vector<char*> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) environment.push_back(*variable);
    for (const auto& variable : extraEnvironment) environment.push_back(const_cast<char*>(variable.c_str()));
    environment.push_back(nullptr);
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        redirect(STDIN_FILENO, "/dev/null", O_RDONLY);
        redirect(STDOUT_FILENO, "/dev/null", O_WRONLY);
        execute(program, args, dir, NoUserChange, environment.data());
    }
    return child;
}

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
    const size_t end = output.find("\n\n");
    return end == std::string::npos ? output : output.substr(end + 2);
}

}  // namespace robustness

// SPDX-License-Identifier: MIT
// time_runs [--runs N] [--warmup N] [--prepare CMD] [--chdir DIR] NAME CMD [NAME CMD]...:
// runs each command N times, the commands taking turns so that a change of load on the
// machine falls on all of them alike, each run after CMD of --prepare (untimed), which
// finds the run's number in TIME_RUNS_INDEX. With --chdir each run works in DIR, where
// %d stands for the run's number: a fresh directory that the preparation makes, for
// commands that create many files (a file system is slower to create files where many
// were removed a moment before, and that would be measured instead). Prints one line
// per command: its name, the median wall time and the mean CPU time (user + system) in
// seconds, the highest peak resident memory of its runs in KiB and the last exit status.
// A command without shell characters is run directly, so that no shell's start-up is in
// its figure; any other goes through /bin/sh -c.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Command {
    std::string name;
    std::string text;
    std::vector<double> walls;
    double cpu = 0;
    long peakKib = 0;
    int status = 0;
};

struct Child {
    double wall;
    double cpu;
    long peakKib;
    int status;
};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "time_runs: %s\n", what.c_str());
    std::exit(2);
}

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    size_t at = 0;
    while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
        size_t end = text.find(' ', at);
        words.push_back(text.substr(at, end == std::string::npos ? end : end - at));
        at = end;
    }
    return words;
}

Child run(const std::string& text, const std::string& directory) {
    std::vector<std::string> words;
    if (text.find_first_of("|&;<>()$`\\\"'*?[]#~=%{}") == std::string::npos) words = wordsOf(text);
    if (words.empty()) words = {"/bin/sh", "-c", text};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child < 0) fail("cannot fork");
    if (child == 0) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
        if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(127);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) != child) fail("cannot wait for " + text);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return Child{wall, cpu, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

void prepare(const std::string& text, int index) {
    if (text.empty()) return;
    if (setenv("TIME_RUNS_INDEX", std::to_string(index).c_str(), 1) != 0) fail("cannot set TIME_RUNS_INDEX");
    if (run(text, "").status != 0) fail("preparation failed: " + text);
}

std::string directoryFor(const std::string& pattern, int index) {
    size_t at = pattern.find("%d");
    if (at == std::string::npos) return pattern;
    return pattern.substr(0, at) + std::to_string(index) + pattern.substr(at + 2);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 10, warmup = 1;
    std::string preparation, directory;
    std::vector<Command> commands;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (i + 1 >= argc) fail("usage: time_runs [--runs N] [--warmup N] [--prepare CMD] [--chdir DIR] NAME CMD...");
        if (option == "--runs") {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (option == "--warmup") {
            warmup = std::max(0, std::atoi(argv[++i]));
        } else if (option == "--chdir") {
            directory = argv[++i];
        } else if (option == "--prepare") {
            preparation = argv[++i];
        } else {
            commands.push_back(Command{option, argv[++i], {}, 0, 0, 0});
        }
    }
    if (commands.empty()) fail("no command");
    int index = 0;
    for (int round = 0; round < warmup + runs; ++round) {
        for (Command& command : commands) {
            prepare(preparation, ++index);
            Child child = run(command.text, directoryFor(directory, index));
            if (child.status == 127) fail("cannot run " + command.text);
            if (round < warmup) continue;
            command.walls.push_back(child.wall);
            command.cpu += child.cpu;
            command.peakKib = std::max(command.peakKib, child.peakKib);
            command.status = child.status;
        }
    }
    for (Command& command : commands) {
        std::sort(command.walls.begin(), command.walls.end());
        size_t n = command.walls.size();
        double median = n % 2 == 1 ? command.walls[n / 2] : (command.walls[n / 2 - 1] + command.walls[n / 2]) / 2;
        std::printf("%s %.6f %.6f %ld %d\n", command.name.c_str(), median, command.cpu / static_cast<double>(n),
                    command.peakKib, command.status);
    }
    return 0;
}

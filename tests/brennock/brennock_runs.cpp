// SPDX-License-Identifier: MIT
#include "brennock_runs.h"

#include <filesystem>
#include <stdexcept>

#include "program_runner.h"

namespace brennocktest {

BrennockRun runBrennock(const std::vector<std::string>& args, const std::string& dir, const std::string& program,
                        const std::string& pathRest, const std::vector<std::string>& more) {
    testsupport::RunOptions options;
    options.environment = {"PATH=" + std::string(TOOL_DIRECTORIES) + (pathRest.empty() ? "" : ":" + pathRest)};
    options.environment.insert(options.environment.end(), more.begin(), more.end());
    return testsupport::runProgram(program, args, dir, options);
}

void makeSamples(const std::string& dir) {
    if (testsupport::runProgram(MAKE_SAMPLES_PATH, {dir}, dir).status != 0)
        throw std::runtime_error("make_samples failed in " + dir);
}

std::map<std::string, Bytes> filesOf(const std::string& dir) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files[entry.path().filename().string()] =
            entry.is_regular_file() ? testsupport::readFile(entry.path().string()) : Bytes{'/'};
    return files;
}

}  // namespace brennocktest

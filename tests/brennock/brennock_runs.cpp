// SPDX-License-Identifier: MIT
#include "brennock_runs.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "program_runner.h"
#include "tool_runs.h"

namespace brennocktest {

BrennockRun runBrennock(const std::vector<std::string>& args, const std::string& dir, const std::string& program,
                        const std::string& pathRest) {
    const char* saved = std::getenv("PATH");
    std::string old = saved == nullptr ? "" : saved;
    std::string path = std::string(TOOL_DIRECTORIES) + (pathRest.empty() ? "" : ":" + pathRest);
    setenv("PATH", path.c_str(), 1);
    brennock::ToolRun run = brennock::runTool(program, args, dir);
    setenv("PATH", old.c_str(), 1);
    return {run.status, run.output, run.errors};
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

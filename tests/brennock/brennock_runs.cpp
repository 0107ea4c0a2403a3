// SPDX-License-Identifier: MIT
#include "brennock_runs.h"

#include <gtest/gtest.h>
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

void expectRun(const BrennockRun& result, const ExpectedRun& expected, MessageMatch match) {
    std::string args;
    for (const std::string& arg : expected.args) args += (args.empty() ? "" : " ") + arg;
    EXPECT_EQ(result.status, expected.status) << args << ": " << result.errors;
    const std::string errors = expected.message.empty() ? "" : "brennock: " + expected.message;
    if (match == MessageMatch::Whole) EXPECT_EQ(result.errors, errors.empty() ? "" : errors + "\n") << args;
    else EXPECT_EQ(result.errors.substr(0, errors.size()), errors) << args;
    EXPECT_EQ(result.output.substr(0, expected.output.size()), expected.output) << args << ": " << result.output;
}

std::map<std::string, Bytes> filesOf(const std::string& dir) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files[entry.path().filename().string()] =
            entry.is_regular_file() ? testsupport::readFile(entry.path().string()) : Bytes{'/'};
    return files;
}

}  // namespace brennocktest

// SPDX-License-Identifier: MIT
// What the robustness tests share besides the program runner (program_runner.h): the
// unprivileged user they run a tool as and a copy of the tool it can reach, the part of
// a tool's output after its banner, and the number of trials of a test of chance.
#pragma once

#include <string>
#include <vector>

namespace robustness {

// The unprivileged user that tests run a tool as, when root would be let through.
constexpr int NobodyId = 65534;

// A copy of program in directory, both open to every user: the build tree may lie
// where another user cannot reach it (a clone under /root). Returns the copy's path.
std::string copyForAnotherUser(const std::string& program, const std::string& directory);

// Everything a tool printed after its banner, which ends with the first empty line.
std::string afterBanner(const std::string& output);

// How many trials a test of chance makes: KESTRUM_STRESS_TRIALS when it is set (to run
// many more by hand), else usual, which keeps the suite fast.
int stressTrials(int usual);

std::vector<std::string> sortedNames(std::vector<std::string> names);

// The path of an installed program found through PATH (then /usr/sbin and /sbin), or "".
std::string findProgram(const std::string& name);

}  // namespace robustness

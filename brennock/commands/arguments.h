// SPDX-License-Identifier: MIT
// What every subcommand takes its command line with: the parsed options and
// positionals, the checks of an extension and a chunk number, its help text, and the
// exit statuses (0 success, 1 failure, 2 usage error). The dispatcher above the
// subcommands (command_line.cpp) is the only one that knows them all.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace brennock {

constexpr int ExitSuccess = 0;
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

struct ParsedArgs {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;                   // options that take a value; the last one given counts
    std::map<std::string, std::vector<std::string>> everyValue;  // each one given, in order
    std::set<std::string> flags;
    bool help = false;
};

// Options may come anywhere, as "--name value" or "--name=value"; "--" ends them.
// Throws UsageError for an unknown option or a missing value.
ParsedArgs parseArgs(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                     const std::set<std::string>& flagOptions, const std::string& command);

void requirePositionals(const ParsedArgs& parsed, size_t least, size_t most, const std::string& command,
                        const std::string& names);
std::string optionValue(const ParsedArgs& parsed, const std::string& name, const std::string& fallback);
// Every value given to an option that a command takes more than once, in order.
std::vector<std::string> everyValue(const ParsedArgs& parsed, const std::string& name);

// An extension names the pair's files, so it holds no directory part (--dir gives one).
std::string checkedExtension(const std::string& ext, const std::string& command);

// Prints a subcommand's help text on standard output; returns ExitSuccess.
int printHelp(const char* text);

}  // namespace brennock

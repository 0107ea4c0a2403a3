// SPDX-License-Identifier: MIT
#include "command_line.h"

#include <cstdio>
#include <exception>
#include <new>

#include "failures.h"
#include "importing.h"
#include "listing.h"
#include "previewing.h"
#include "wad_extraction.h"

namespace brennock {

namespace {

const char* const ToolHelp =
    "Usage: brennock COMMAND [ARGUMENTS]\n"
    "The front end of the Wolf3D sound tools: see what an audio pair holds, take a\n"
    "Doom WAD's bank and tunes, bring a tune into the pair, and listen to a chunk.\n"
    "It runs mid2mus and tolvane for the conversions; it rewrites the pair itself.\n"
    "\n"
    "Commands:\n"
    "  list EXT                     the chunks of audiohed.EXT / audiot.EXT and their kinds\n"
    "  import TUNE EXT --chunk N    a .mid or .mus tune as music chunk N (or --append)\n"
    "  wad WAD --bank OUT           the WAD's GENMIDI lump as an OP2 bank\n"
    "  wad WAD --music DIR          the WAD's music lumps as .mus or .mid files\n"
    "  preview TUNE|EXT:N [WAV]     a music chunk to a WAV file, through adplay\n"
    "\n"
    "  --help      this text; 'brennock COMMAND --help' tells more of a command\n"
    "  --version   the version\n"
    "\n"
    "Exit status: 0 on success, 1 on failure, 2 for a usage error.\n";

std::string tryHelp(const std::string& command) {
    return "Try 'brennock " + (command.empty() ? std::string() : command + " ") + "--help' for more information.";
}

int dispatch(const std::string& command, const std::vector<std::string>& rest) {
    if (command == "list") return listCommand(rest);
    if (command == "import") return importCommand(rest);
    if (command == "wad") return wadCommand(rest);
    if (command == "preview") return previewCommand(rest);
    throw UsageError("unknown command '" + command + "'");
}

}  // namespace

ParsedArgs parseArgs(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                     const std::set<std::string>& flagOptions, const std::string& command) {
    ParsedArgs parsed;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            parsed.help = true;
            continue;
        }
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        if (valueOptions.count(name)) {
            if (equals != std::string::npos) {
                parsed.values[name] = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                parsed.values[name] = args[++i];
            } else {
                throw UsageError(command + ": option " + name + " needs a value");
            }
        } else if (flagOptions.count(arg)) {
            parsed.flags.insert(arg);
        } else {
            throw UsageError(command + ": unknown option " + arg);
        }
    }
    return parsed;
}

void requirePositionals(const ParsedArgs& parsed, size_t least, size_t most, const std::string& command,
                        const std::string& names) {
    if (parsed.positional.size() < least) throw UsageError(command + ": " + names + " expected");
    if (parsed.positional.size() > most)
        throw UsageError(command + ": too many arguments (from '" + parsed.positional[most] + "' on)");
}

std::string optionValue(const ParsedArgs& parsed, const std::string& name, const std::string& fallback) {
    auto found = parsed.values.find(name);
    return found == parsed.values.end() ? fallback : found->second;
}

std::string checkedExtension(const std::string& ext, const std::string& command) {
    if (ext.empty()) throw UsageError(command + ": the extension EXT is empty");
    if (ext.find('/') != std::string::npos)
        throw UsageError(command + ": the extension '" + ext + "' holds a '/'; give the directory with --dir");
    return ext;
}

bool parseChunkNumber(const std::string& text, int64_t& number) {
    if (text.empty() || text.size() > 10) return false;
    number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    return number <= INT32_MAX;
}

int printHelp(const char* text) {
    std::fputs(text, stdout);
    return ExitSuccess;
}

int runCommandLine(const std::vector<std::string>& args) {
    std::string command;
    try {
        if (args.empty() || args[0] == "--help" || args[0] == "-h") return printHelp(ToolHelp);
        if (args[0] == "--version") {
            std::printf("brennock %s\n", BRENNOCK_VERSION);
            return ExitSuccess;
        }
        if (args[0].size() > 1 && args[0][0] == '-') throw UsageError("unknown option " + args[0]);
        command = args[0];
        const int status = dispatch(command, std::vector<std::string>(args.begin() + 1, args.end()));
        std::fflush(stdout);
        return status;
    } catch (const UsageError& error) {
        std::fflush(stdout);
        const bool known = command == "list" || command == "import" || command == "wad" || command == "preview";
        std::fprintf(stderr, "brennock: %s\n%s\n", error.what(), tryHelp(known ? command : "").c_str());
        return ExitUsage;
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fprintf(stderr, "brennock: not enough memory\n");
        return ExitFailure;
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "brennock: %s\n", error.what());
        return ExitFailure;
    }
}

}  // namespace brennock

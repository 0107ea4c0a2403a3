// SPDX-License-Identifier: MIT
#include "brennock_fuzz.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <iterator>

#include "failures.h"

namespace brennockfuzz {

namespace {

constexpr const char* OutputFile = "standard-output.txt";

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "brennock fuzz target: %s\n", what);
    std::abort();
}

void requirePlainText(const std::string& text, const char* what) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F) finding(what);
    }
}

std::string readOutput() {
    std::ifstream in(OutputFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

CommandRun runCommand(const brennock::Subcommand& command, const std::string& name,
                      const std::vector<std::string>& args) {
    CommandRun run{false, "", ""};
    if (std::freopen(OutputFile, "w", stdout) == nullptr) finding("cannot keep standard output");
    try {
        brennock::runSubcommand(command, args, name);
    } catch (const brennock::Failure& failure) {
        run.failed = true;
        run.message = failure.what();
    } catch (const brennock::UsageError& error) {
        run.failed = true;
        run.message = error.what();
    }
    std::fflush(stdout);
    run.output = readOutput();
    if (std::freopen("/dev/null", "w", stdout) == nullptr) finding("cannot silence standard output");
    std::remove(OutputFile);
    requirePlainText(run.output, "a control byte on standard output");
    return run;
}

void requireUtf8(const std::string& text, const char* what) {
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) finding("no UTF-8 locale");
    std::mbstate_t state{};
    const char* next = text.data();
    size_t left = text.size();
    while (left > 0) {
        wchar_t character = 0;
        const size_t length = std::mbrtowc(&character, next, left, &state);
        if (length == static_cast<size_t>(-1) || length == static_cast<size_t>(-2)) finding(what);
        if (static_cast<unsigned long>(character) > 0x10FFFF) finding(what);
        const size_t taken = length == 0 ? 1 : length;
        next += taken;
        left -= taken;
    }
}

}  // namespace brennockfuzz

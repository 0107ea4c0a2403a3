// SPDX-License-Identifier: MIT
// Texts brennock prints: playing times, numbers of things, quoted bytes, JSON strings.
#pragma once

#include <cstdint>
#include <string>

#include "byte_files.h"

namespace brennock {

// "mm:ss" of units at rate a second, rounded down, as tolvane prints a tune's length.
std::string minutesAndSeconds(uint64_t units, uint64_t rate);
// Seconds with two decimals, rounded down ("1.05").
std::string seconds(uint64_t units, uint64_t rate);
// Seconds with three decimals for JSON ("83.457").
std::string jsonSeconds(uint64_t units, uint64_t rate);

// text with its ASCII letters in lower or upper case (the game's names, file names).
std::string lowerCase(std::string text);
std::string upperCase(std::string text);

// "1 chunk", "2 chunks".
std::string countOf(uint64_t count, const std::string& singular, const std::string& plural);

// Bytes in double quotes, printable ASCII as it is, \" \\ \0 and \xNN for the rest.
std::string quotedBytes(const Bytes& bytes);
// A JSON string of text, or of bytes read as Latin-1 characters.
std::string jsonString(const std::string& text);
std::string jsonString(const Bytes& bytes);

}  // namespace brennock

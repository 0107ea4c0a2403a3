// SPDX-License-Identifier: MIT
// How names reach the terminal and the JSON output: a normal name as it is, a
// control byte or a byte that is no part of a UTF-8 character escaped, so that no
// name can drive the terminal and every JSON string is valid UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "text_format.h"

namespace {

struct NameCase {
    const char* name;
    std::string bytes;
    std::string shown;  // in a message
    std::string json;   // as a JSON string
};

const NameCase NameCases[] = {
    {"PlainAscii", "audiohed.WL6", "audiohed.WL6", "\"audiohed.WL6\""},
    {"QuotesAndBackslashes", "a\"b\\c", "a\"b\\c", "\"a\\\"b\\\\c\""},
    {"Utf8Kept", "m\xC3\xBCsik/\xE2\x99\xAA.\xF0\x9F\x8E\xB5", "m\xC3\xBCsik/\xE2\x99\xAA.\xF0\x9F\x8E\xB5",
     "\"m\xC3\xBCsik/\xE2\x99\xAA.\xF0\x9F\x8E\xB5\""},
    {"TerminalTitle", "D_\x1B]0;X\x07", "D_\\x1B]0;X\\x07", "\"D_\\u001b]0;X\\u0007\""},
    {"NewlineAndDelete", "a\nb\x7F", "a\\x0Ab\\x7F", "\"a\\u000ab\\u007f\""},
    {"C1ControlInUtf8",
     "a\xC2\x9B"
     "2J",
     "a\\xC2\\x9B2J",
     "\"a\xC2\x9B"
     "2J\""},
    {"ByteFF", "audiot.\xFF", "audiot.\\xFF", "\"audiot.\xC3\xBF\""},
    {"Latin1Text", "caf\xE9", "caf\\xE9", "\"caf\xC3\xA9\""},
    {"CutCharacter", "\xE2\x99", "\\xE2\\x99", "\"\xC3\xA2\xC2\x99\""},
    {"Overlong", "\xC0\xAF", "\\xC0\\xAF", "\"\xC3\x80\xC2\xAF\""},
    {"Surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80", "\"\xC3\xAD\xC2\xA0\xC2\x80\""},
    {"BeyondU10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", "\"\xC3\xB4\xC2\x90\xC2\x80\xC2\x80\""},
    {"NulByte", std::string("a\0b", 3), "a\\x00b", "\"a\\u0000b\""},
};

TEST(TextFormat, NamesAreShownAndWrittenAsJsonWhateverTheirBytes) {
    for (const NameCase& c : NameCases) {
        EXPECT_EQ(brennock::shownName(c.bytes), c.shown) << c.name;
        EXPECT_EQ(brennock::jsonString(c.bytes), c.json) << c.name;
        EXPECT_EQ(brennock::jsonString(brennock::Bytes(c.bytes.begin(), c.bytes.end())), c.json) << c.name;
    }
}

TEST(TextFormat, AMessageKeepsItsLinesAndEscapesTheRest) {
    EXPECT_EQ(brennock::shownMessage("tolvane could not convert x.mid:\nError\r\x1B[2J\n"),
              "tolvane could not convert x.mid:\nError\\x0D\\x1B[2J\n");
}

}  // namespace

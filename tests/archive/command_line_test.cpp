// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "command_line.h"

namespace {

// A row of the table below: the text handed to kestrum::parseChunkNumber, whether the parser must
// accept it, and the number it must then store.
struct NumberCase {
    const char* name;
    const char* text;
    bool valid;
    // Compared when valid is true. Refused rows carry 0 here as a filler that the test does not
    // look at.
    int32_t value;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const NumberCase& c, std::ostream* out) { *out << c.name; }

class ChunkNumberTest : public testing::TestWithParam<NumberCase> {};

TEST_P(ChunkNumberTest, AcceptsOnlyWholeDecimalNumbers) {
    const NumberCase& c = GetParam();
    // No row expects 12345, so an accepted row passes if the parser stored its number and a
    // refused row if it stored nothing. A start value of 0 would hide a stray write of 0 for "".
    constexpr int32_t Untouched = 12345;
    int32_t number = Untouched;
    EXPECT_EQ(kestrum::parseChunkNumber(c.text, &number), c.valid);
    EXPECT_EQ(number, c.valid ? c.value : Untouched);
}

// The rows sit on both sides of the int32_t limits: 2147483647 and -2147483648 pass, one step
// beyond either is refused. White space may lead but not trail. The row names become test names,
// so they must stay unique and hold nothing but letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ChunkNumberTest,
    testing::Values(NumberCase{"Zero", "0", true, 0}, NumberCase{"Plain", "7", true, 7},
                    NumberCase{"PlusSign", "+3", true, 3}, NumberCase{"MinusOne", "-1", true, -1},
                    NumberCase{"MinusZero", "-0", true, 0}, NumberCase{"LeadingSpace", " 7", true, 7},
                    NumberCase{"LeadingWhiteSpaceOfEveryKind", "\t\n\v\f\r 12", true, 12},
                    NumberCase{"LeadingZeros", "000000000002147483647", true, INT32_MAX},
                    NumberCase{"Highest", "2147483647", true, INT32_MAX},
                    NumberCase{"Lowest", "-2147483648", true, INT32_MIN}, NumberCase{"Empty", "", false, 0},
                    NumberCase{"OnlySpace", " ", false, 0}, NumberCase{"OnlyPlus", "+", false, 0},
                    NumberCase{"OnlyMinus", "-", false, 0}, NumberCase{"Letters", "abc", false, 0},
                    NumberCase{"TrailingLetter", "3x", false, 0}, NumberCase{"TrailingSpace", "3 ", false, 0},
                    NumberCase{"SpaceAfterSign", "- 3", false, 0}, NumberCase{"TwoSigns", "+-3", false, 0},
                    NumberCase{"Fraction", "1.5", false, 0}, NumberCase{"Hexadecimal", "0x1", false, 0},
                    NumberCase{"OneAboveHighest", "2147483648", false, 0},
                    NumberCase{"OneBelowLowest", "-2147483649", false, 0},
                    NumberCase{"FarTooLarge", "99999999999", false, 0},
                    NumberCase{"LongerThanAnyCounter", "99999999999999999999999999", false, 0}),
    [](const testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

}  // namespace

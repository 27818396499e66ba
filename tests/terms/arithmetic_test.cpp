/*
 * Checks that each arithmetic's name parses back to the same value, and that a program's text
 * yields the setting from its own comment lines, or nullopt when none applies.
 */
#include "terms/arithmetic.h"

#include <gtest/gtest.h>

namespace kora {
namespace {

TEST(ArithmeticTest, TheWordsReadBackAsTheyAreWritten) {
    for (Arithmetic a : {Arithmetic::Bits16, Arithmetic::Unbounded})
        EXPECT_EQ(parseArithmetic(arithmeticName(a)), a);
    // A near spelling is refused, not matched to the closest word: the program line below writes
    // it "16-bit".
    EXPECT_EQ(parseArithmetic("16bit"), std::nullopt);
    EXPECT_EQ(parseArithmetic(""), std::nullopt);
}

TEST(ArithmeticTest, TheProgramLineSetsItAndTheLastOneGoverns) {
    struct Case {
        const char* text;
        std::optional<Arithmetic> want;
    };
    // Extra blanks and a CR before the line end are tolerated; with unbounded followed by 16-bit,
    // the result is Bits16.
    const Case cases[] = {
        {"{true} x := 1 {x = 1}", std::nullopt},
        {"% kora: arithmetic unbounded\n{true} x := 1 {x = 1}", Arithmetic::Unbounded},
        {"  %  kora:   arithmetic   16-bit  \r\n{true}", Arithmetic::Bits16},
        {"% kora: arithmetic unbounded\n% kora: arithmetic 16-bit\n", Arithmetic::Bits16},
        {"% kora: arithmetic huge\n", std::nullopt},
        {"% the arithmetic is unbounded here\n", std::nullopt},
        {"x := 1 % kora: arithmetic unbounded\n", std::nullopt}, // not a line of its own
    };
    for (const Case& c : cases)
        EXPECT_EQ(programArithmetic(c.text), c.want) << c.text;
}

} // namespace
} // namespace kora

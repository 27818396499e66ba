/*
 * Runs whole program texts through checkSyntaxText and compares the outcome: status, message,
 * offset, line, and the text that reaches the console sink. The short texts sit in tables that a
 * loop walks, so a new case is usually one more row, while texts that are long, binary or read
 * from a file are built inside their own tests. Offsets are zero-based and count characters of the
 * text given, so an edit to a text shifts the expected number with it. The tests share no parser
 * state of their own: each call gets a complete text, and its result is judged by itself.
 */
#include "checker/checker.h"

#include <gtest/gtest.h>

#include <string>

#include "terms/textfile.h"

namespace kora {
namespace {

// The line expected on the console for "1.5". The scanner takes "1", stops at the dot and delivers
// the end of input, so the parser then misses its END at offset 15, where the dot stands.
const std::string kIllegalDot = "\n ===> No Token starts with .\n";

// A row gives a position only when the text is rejected, and a console text only when the scanner
// writes one. The views point at string literals, so they stay valid for the whole run.
struct Row {
    std::string_view text; // exactly as checked: no final line end
    int status;
    std::string_view message;
    // For "{} x := 1; y := 2 {}" this is 9, the semicolon that shows a second statement coming,
    // not the start of the program. An assignment to a constant is placed at the constant, not at
    // the ":=" after it.
    long position; // -1: not compared (a valid text)
    // Null means that nothing may be written, so a row without this field also checks for a silent
    // console.
    const std::string* console = nullptr;
};

// Whole texts: the message and the place where the editor opens.
const Row kRows[] = {
    {"{x > 0} begin x := x + 1 end {x > 1}", 0, "", -1},
    {"{} x := 1 {}", 0, "", -1},
    {"{} x := 1; y := 2 {}", 1, "Enclose main program in BEGIN-END pair", 9},
    {"{} begin x := 1 end", 1, "Enclose main program in BEGIN-END pair", 16},
    {"begin x := 1 end", 1, "Assertion expected", 0},
    {"{} begin x := 1 end {} x", 1, "Assertion expected", 23},
    {"{} begin x := 1; end {}", 1, "Semicolon does not belong here", 17},
    {"{} begin x := 1 {x = 1} y := 2 end {}", 1, "Wrong spot for assertion", 17},
    {"{} begin x := end {}", 1, "Error in expression", 14},
    {"{} begin x = 1 end {}", 1, "':=' expected", 11},
    {"{} begin f(x) end {}", 1, "Procedure calls not allowed", 14},
    {"{} begin x := 1 else end {}", 1, "END expected", 16},
    {"{} begin if x > 0 then x := 1 y := 2 end {}", 1, "ELSE expected", 30},
    {"{} begin if x > 0 x := 1 end {}", 1, "THEN expected", 18},
    {"{} begin if x then x := 1 end {}", 1, "Relational operator expected", 14},
    {"{} begin while x > 0 do x := 1 end {}", 1, "Loop invariant expected", 24},
    {"{} begin while x > 0 x := 1 end {}", 1, "DO expected", 21},
    {"{} begin for i := 1 to n do {} end {}", 1, "Error in body of FOR-loop", 31},
    {"{} begin for i := 1 to n do x := 1 end {}", 1, "Assertion expected", 28},
    {"{} begin for i := 1 to n x := 1 end {}", 1, "DO expected", 25},
    {"{} begin for i := 1 to do {} x := 1 end {}", 1, "Faulty expression", 23},
    {"{} begin for i := 1 n do {} x := 1 end {}", 1, "TO expected", 20},
    {"{} begin for 1 := 1 to n do {} x := 1 end {}", 1, "Error in assignment", 13},
    {"{} begin end {}", 1, "Faulty statement", 9},
    {"{} begin x := (a + b end {}", 1, "')' expected", 21},
    {"{} begin x := a[i end {}", 1, "']' expected", 18},
    {"{} begin x := + end {}", 1, "Faulty expression", 14},
    {"{} begin x := f() end {}", 1, "Faulty expression", 16},
    {"{not } begin x := 1 end {}", 1, "Faulty Boolean expression", 5},
    {"{(x > 0} begin x := 1 end {}", 1, "')' expected", 7},
    {"{x > } begin x := 1 end {}", 1, "Faulty expression", 5},
    {"{ x } begin x := 1 end {}", 1, "Relational operator expected", 4},
    {"{ x > 0 begin x := 1 end {}", 1, "Closing '}' expected", 8},
    {"{} begin x := 1; if x > 0 then y := 1 end {}", 1, "Assertion expected", 17},
    {"{} begin x := 1; {x = 1} if x > 0 then y := 1 end {}", 0, "", -1},
    {"{} begin x := 1; while x > 0 do {} x := x - 1 end {}", 0, "", -1},
    {"{} begin P(x) end {}", 0, "", -1},
    {"{} begin x := a[i, j] end {}", 0, "", -1},
    {"{} begin var x : integer; x := 1 end {}", 1, "':=' expected", 13},
    {"{} begin x := 1.5 end {}", 1, "END expected", 15, &kIllegalDot},
    {"{} begin x := 1 end {} % note", 0, "", -1}, // a last comment needs no line end
    {"{} begin x := 1 /***/ end {}", 1, "Faulty expression", 17},
    // the start of the constant
    {"{} begin X := 1 end {}", 1, "You cannot assign to constants", 9},
};

TEST(CheckSyntax, WholeTexts) {
    for (const Row& row : kRows) {
        StringSink console;
        SyntaxResult r = checkSyntaxText(row.text, console);
        EXPECT_EQ(r.status, row.status) << row.text;
        EXPECT_EQ(r.message, row.message) << row.text;
        if (row.position >= 0) {
            EXPECT_EQ(r.position, row.position) << row.text;
        }
        // No text in the table holds a line end, so the line is 1 for valid and rejected rows
        // alike.
        EXPECT_EQ(r.line, 1) << row.text;
        EXPECT_EQ(console.text(), row.console ? *row.console : "") << row.text;
    }
}

// The offset of the character that stopped the scanner, which the console's
// line names only by its first byte.
TEST(CheckSyntax, TheIllegalCharacterIsPlacedByItsOffset) {
    struct Case {
        std::string_view text;
        // Zero-based, or -1 when no illegal character was met. In the second text the "#" at 11
        // lies in a comment and is passed over, so the one at 21 counts.
        long illegalAt;
    } cases[] = {
        {"{} begin x := 1.5 end {}", 15},
        {"{x > 0} /* # */ x := # {}", 21},
        {"{} x := 1 {} % # in a comment", -1},
        {"{} x := 1 {}\n$", 13},
        {"{} x := 1 {}", -1},
        {"{} x := {}", -1}, // a syntax error, but no illegal character
    };
    for (const Case& c : cases) {
        // Only the offset matters here, so the console line is thrown away.
        NullSink console;
        EXPECT_EQ(checkSyntaxText(c.text, console).illegalAt, c.illegalAt) << c.text;
    }
}

// Which texts pass shows how operators group and where loops and blocks may
// stand; a relation has exactly one relational operator.
TEST(CheckSyntax, OperatorsAndStatements) {
    struct Case {
        std::string_view text;
        std::string_view message; // empty: valid
        // The default of -1 lets valid rows leave the position out, and the loop then skips that
        // comparison.
        long position = -1;
    } cases[] = {
        {"{a - b - c = -a * b + x div 2 mod 3 / 4} x := -(a) {}", ""},
        {"{p(x) > 0 or q > 1 ==> r < 2 and not s <> 3} x := 1 {}", ""},
        {"{not (x >= 1) and true or false} x := 1 {}", ""},
        {"{P(x, y + 1) and Q(1)} x := 1 {}", ""},
        {"{x = y = z} x := 1 {}", "Closing '}' expected", 7},
        {"{} if x > 0 then if y > 0 then x := 1 else x := 2 {}", ""},
        {"{} while x > 0 do [x] {x >= 0} x := x - 1 {}", ""},
        {"{} begin x := 1; while x > 0 do [x + 1] {} x := 1 end {}", ""},
        {"{} for i := 1 to n + 1 do {i > 0} begin a[i] := 0 end {}", ""},
        {"{} begin x := 1; a[i] := f(x, y); {} begin end end {}", "Faulty statement", 43},
        {"{} begin x := 1; {} begin X end end {}", ""},
        {"{} BEGIN x := 1 END {}", ""},
        {"{} for i := 1 to n do {} {} {}", "Error in body of FOR-loop", 25},
        {"{} for X := 1 to n do {} x := 1 {}", "You cannot assign to constants", 7},
        {"{} begin x := 1; X := 2 end {}", "You cannot assign to constants", 17},
        {"{} begin x := 1; X\n  := 2 end {}", "You cannot assign to constants", 17},
        {"", "Assertion expected", 0},
        {"{} x := 1 {} /* never closed", "Assertion expected", 13},
    };
    for (const Case& c : cases) {
        StringSink console;
        SyntaxResult r = checkSyntaxText(c.text, console);
        // The status is derived from the message, which works for this table because its errors
        // all have words. A text that overruns the parser's stack is rejected with an empty
        // message and could not be a row here.
        EXPECT_EQ(r.status, c.message.empty() ? 0 : 1) << c.text;
        EXPECT_EQ(r.message, c.message) << c.text;
        if (c.position >= 0) {
            EXPECT_EQ(r.position, c.position) << c.text;
        }
    }
}

// An error at the end of input is placed at the scanner's last match, and white space is a match
// too. Without the line end this text gives 16, the start of "end"; with it the last match is the
// line end at 19, and the line counter has moved on to 2.
TEST(CheckSyntax, AFinalLineEndMovesTheEndOfInput) {
    StringSink console;
    SyntaxResult r = checkSyntaxText("{} begin x := 1 end\n", console);
    EXPECT_EQ(r.message, "Enclose main program in BEGIN-END pair");
    EXPECT_EQ(r.position, 19); // the line end is the last match
    EXPECT_EQ(r.line, 2);
    r = checkSyntaxText("{} begin x := 1 end {} % note\n", console);
    EXPECT_EQ(r.status, 0);
    // Both calls wrote to this sink, so one comparison covers them.
    EXPECT_EQ(console.text(), "");
}

TEST(CheckSyntax, LineCounterAndPositionOnLaterLines) {
    StringSink console;
    SyntaxResult r =
        checkSyntaxText("{ x > 0 }\n/* step\n   one */ begin\n  x := x +\nend\n{}", console);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.message, "Faulty expression");
    // The operand after "+" is missed only when the next token arrives, so the place is "end" on
    // the following line: the four line ends before it are at 9, 17, 33 and 44, and "end" starts
    // at 45.
    EXPECT_EQ(r.position, 45);
    EXPECT_EQ(r.line, 5);
}

// The opening parentheses start at offset 8, after "{} x := ", so parenthesis number i, counted
// from 0, stands at 8 + i.
std::string nested(int depth) {
    return "{} x := " + std::string(depth, '(') + "1" + std::string(depth, ')') + " {}";
}

TEST(CheckSyntax, StackLimit) {
    StringSink console;
    EXPECT_EQ(checkSyntaxText(nested(199), console).status, 0); // grows past 200
    EXPECT_EQ(checkSyntaxText(nested(4990), console).status, 0);
    SyntaxResult r = checkSyntaxText(nested(100000), console);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.message, "");
    // 10003 - 8 = 9995, so the parser gives up within the run of opening parentheses, long before
    // the text ends.
    EXPECT_EQ(r.position, 10003);
}

TEST(CheckSyntax, AnyBytesGiveAResult) {
    std::string binary;
    // 7919 is odd, so 256 successive values of i give every byte value once, in a scattered order:
    // 0, 239, 222 and so on.
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 7919) & 0xff);
    std::string big = "{x > 0} begin ";
    while (big.size() < 1000000)
        big += "x := x + 1; /* a */ y := y * (x - 2);\n";
    // The last assignment has no semicolon, because one directly before END is a syntax error.
    big += "x := 0 end {x = 0}";
    // The text is an owning string because most cases are built at run time. The one with a NUL
    // inside passes its length, 15, since a plain literal would be cut at the NUL after 12
    // characters.
    struct Case {
        std::string text;
        int status;
    } cases[] = {
        {binary, 1},
        {std::string("{} x := 1 {}\0{}", 15), 0}, // NUL ends the input
        {std::string(1000000, '\0'), 1},
        {std::string(1000000, '('), 1},
        {std::string(1000000, '/'), 1},
        {"{} x := 1 {} /*" + std::string(1000000, '*'), 1},
        {big, 0},
    };
    for (const Case& c : cases) {
        StringSink console;
        SyntaxResult r = checkSyntaxText(c.text, console);
        EXPECT_EQ(r.status, c.status) << c.text.substr(0, 20);
        EXPECT_GE(r.position, 0);
        // The size itself is allowed, since an error can lie at the end of input: an empty text is
        // rejected at 0.
        EXPECT_LE(r.position, static_cast<long>(c.text.size()));
    }
}

// A file read in text mode: CR LF counts as one character.
TEST(CheckSyntax, FixtureFileInTextMode) {
    ReadResult f = readTextFile(KORA_FIXTURES "/checker/crlf_error.ver");
    // Stops the test when the file cannot be read, before the text is dereferenced below.
    ASSERT_TRUE(f.text);
    StringSink console;
    SyntaxResult r = checkSyntaxText(*f.text, console);
    EXPECT_EQ(r.message, "DO expected");
    EXPECT_EQ(r.position, 25);
    EXPECT_EQ(r.line, 3);
    // A CR left in the text would be an illegal character with a console line of its own, so
    // silence here shows that none reached the scanner.
    EXPECT_EQ(console.text(), "");
}

} // namespace
} // namespace kora

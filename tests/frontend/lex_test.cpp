/*
 * Feeds short source texts to tokenize and compares two things: the tokens, which show turns into
 * one line of text, and whatever the lexer wrote to a StringSink. A table holds the plain input
 * and output pairs. Separate tests cover the beep count, line comments at the end of the text,
 * Token equality, nextPiece called on its own, and a text of about 100000 bytes. A rejected piece
 * does not stop tokenizing: it becomes an errortok in the list and a message in the sink, so the
 * table checks both.
 */
#include "frontend/lex.h"

#include <gtest/gtest.h>

namespace kora {
namespace {

// Indexed by the numeric value of a token's tag, so the order here must follow the enumerators of
// Tok. Slot 0 is the empty string and "id" sits at 1; a tag added in the middle of the enum needs
// its name at the same place, or every later name shifts.
const char* const kNames[] = {
    "",       "id",     "upid",   "int",   "plus",  "minus",     "times",   "div",      "modtok",
    "true",   "false",  "lt",     "le",    "eq",    "gt",        "ge",      "ne",       "ortok",
    "andtok", "nottok", "imptok", "begin", "end",   "vartok",    "inttok",  "iftok",    "then",
    "else",   "while",  "do",     "for",   "to",    "lparen",    "rparen",  "lbracket", "rbracket",
    "lcurly", "rcurly", "assign", "comma", "colon", "semicolon", "errortok"};

// The tokens in a compact notation: "id(x) assign int(1)".
std::string show(const std::vector<Token>& toks) {
    std::string s;
    for (const Token& t : toks) {
        // The blank goes before a token, not after it, so an empty list gives "" and no result
        // ends in a blank.
        if (!s.empty()) s += ' ';
        s += kNames[static_cast<int>(t.tag)];
        // Names keep their spelling and integers their value; the other tags are shown by name
        // alone.
        if (t.tag == Tok::Id || t.tag == Tok::Upid) s += "(" + t.text + ")";
        if (t.tag == Tok::Int) s.append("(").append(std::to_string(t.value)).append(")");
    }
    return s;
}

// The text is a std::string because one case has a NUL byte in the middle; a const char* would
// lose the length and with it the garbage that must be ignored.
struct LexCase {
    std::string text;
    const char* tokens;
    const char* output; // what the lexer writes
};

TEST(Tokenize, Table) {
    const LexCase cases[] = {
        {"", "", ""},
        {"  \t\n\v\f\r ", "", ""},
        {"/* a */ % b\n  /**/", "", ""},
        {"BEGIN x := 1 END", "begin id(x) assign int(1) end", ""},
        {"Xy xY _ _x x1_y", "upid(Xy) id(xY) upid(_) upid(_) id(x) id(x1_y)", ""},
        {"32767 007 0", "int(32767) int(7) int(0)", ""},
        {"32768", "errortok", "Unrecognized token : 32768\n"},
        {"99999999999999999999", "errortok", "Unrecognized token : 99999999999999999999\n"},
        {"1.5", "errortok", "Unrecognized token : 1.5\n"},
        {"2e5 1E-3", "errortok errortok", "Unrecognized token : 2e5\nUnrecognized token : 1E-3\n"},
        {"1.", "int(1) errortok", "Unrecognized token : .\n"},
        {"2else", "int(2) else", ""},
        {"5-3", "int(5) minus int(3)", ""},
        {"1e+5", "int(1) id(e) plus int(5)", ""},
        {"a/*x*/b", "id(a) id(b)", ""},
        {"a / * x * / b", "id(a) id(b)", ""},
        {"a /* x * y */ b /* */", "id(a) id(b)", ""},
        {"/* x", "", "comment not closed"},
        {"a /*/ b", "id(a)", "comment not closed"},
        {"x % note\ny", "id(x) id(y)", ""},
        {"% /* not a comment\nx", "id(x)", ""},
        // "%" in a block comment still ends the line, '*/' included.
        {"/* 50% done */ x := 1\n */ y", "id(y)", ""},
        {"x<=y", "id(x) le id(y)", ""},
        {"x < = y", "id(x) le id(y)", ""},
        {"x : = 1", "id(x) assign int(1)", ""},
        {"a==>b", "id(a) imptok id(b)", ""},
        {"a = = > b", "id(a) imptok id(b)", ""},
        {"=>", "eq gt", ""},
        {"==", "eq eq", ""},
        {"<>=", "ne eq", ""},
        // Blanks do not separate the pieces of an operator.
        {"x > = y = > 1", "id(x) ge id(y) eq gt int(1)", ""},
        {"Div / MOD mod", "div div modtok modtok", ""},
        {"TRUE False oR AnD nOt", "true false ortok andtok nottok", ""},
        {"If THEN else While DO for TO begin End", "iftok then else while do for to begin end", ""},
        {"var x, y : integer ;", "vartok id(x) comma id(y) colon inttok semicolon", ""},
        {"+-*()[]{};:,",
         "plus minus times lparen rparen lbracket rbracket lcurly rcurly "
         "semicolon colon comma",
         ""},
        {"x ! y", "id(x) errortok id(y)", "Unrecognized token : !\n"},
        {"x\x1ay", "id(x) errortok id(y)", "Unrecognized token : \x1a\n"},
        // Names of the extended letters; other high bytes are single pieces.
        {"\x84x \x8ez", "id(\x84x) upid(\x8ez)", ""},
        {"a\xff", "id(a) errortok", "Unrecognized token : \xff\n"},
        // The text ends at its first NUL byte.
        {std::string("x := 1\0 garbage %", 17), "id(x) assign int(1)", ""},
    };
    for (const auto& c : cases) {
        StringSink out;
        auto toks = tokenize(c.text, out);
        // A list comes back even for rejected pieces and unclosed comments; the ASSERT guards the
        // dereference on the next line.
        ASSERT_TRUE(toks) << c.text;
        EXPECT_EQ(show(*toks), c.tokens) << c.text;
        EXPECT_EQ(out.text(), c.output) << c.text;
    }
}

TEST(Tokenize, UnrecognizedPieceBeepsBeforeItsMessage) {
    StringSink out;
    auto toks = tokenize("x ? y # z", out);
    ASSERT_TRUE(toks);
    // Beeps are counted apart from the text, so the text compared below holds the messages only.
    // The two bad pieces, ? and #, give one beep each.
    EXPECT_EQ(out.beeps(), 2);
    EXPECT_EQ(out.text(), "Unrecognized token : ?\nUnrecognized token : #\n");
}

TEST(Tokenize, ALineCommentEndsWithTheText) {
    // The comment ends at the end of the text, at a newline, or right after its "%". Each time the
    // three tokens of "x := 1" remain and nothing is reported.
    for (const char* text : {"x := 1\n% note", "x := 1\n% note\n", "x := 1 %"}) {
        StringSink out;
        auto toks = tokenize(text, out);
        ASSERT_TRUE(toks) << text;
        EXPECT_EQ(toks->size(), 3u) << text;
        EXPECT_EQ(out.text(), "") << text;
    }
}

// The tag has to match in any case. Text then decides between two names, value between two
// integers, and a plus ignores both, so "a", 1 equals "b", 2.
TEST(Token, EqualityLooksAtTextAndValueOnlyWhereTheyMatter) {
    EXPECT_EQ((Token{Tok::Id, "x", 0}), (Token{Tok::Id, "x", 0}));
    EXPECT_NE((Token{Tok::Id, "x", 0}), (Token{Tok::Id, "X", 0}));
    EXPECT_NE((Token{Tok::Id, "x", 0}), (Token{Tok::Upid, "x", 0}));
    EXPECT_EQ((Token{Tok::Int, "", 3}), (Token{Tok::Int, "", 3}));
    EXPECT_NE((Token{Tok::Int, "", 3}), (Token{Tok::Int, "", 4}));
    EXPECT_EQ((Token{Tok::Plus, "a", 1}), (Token{Tok::Plus, "b", 2}));
}

TEST(NextPiece, SplitsAndReportsTheOffsetAfterThePiece) {
    auto p = nextPiece("  x1_y+", 0);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->first, "x1_y");
    // The two blanks take offsets 0 and 1 and the name 2 to 5, so 6 is where "+" stands. Passing
    // the returned offset back in, as the next call does, walks through the text.
    EXPECT_EQ(p->second, 6u);
    p = nextPiece("  x1_y+", 6);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->first, "+");
    // Only blanks follow offset 1, so there is no piece and the result is empty, just as for an
    // empty text.
    EXPECT_FALSE(nextPiece("x  \n\t", 1));
    EXPECT_FALSE(nextPiece("", 0));
    p = nextPiece("12.5e-3x", 0);
    ASSERT_TRUE(p);
    // Fraction and exponent belong to the same piece; the x after them is left for the next call.
    EXPECT_EQ(p->first, "12.5e-3");
}

TEST(Tokenize, LongTextIsLinear) {
    std::string text;
    while (text.size() < 100000)
        text += "x := x + 1; % step\n";
    StringSink out;
    auto toks = tokenize(text, out);
    ASSERT_TRUE(toks);
    // The repeated line is 19 characters long and gives 6 tokens: x, :=, x, +, 1 and the
    // semicolon. The loop stops at 5264 lines, or 100016 characters, so 31584 tokens are expected.
    EXPECT_EQ(toks->size(), text.size() / 19 * 6);
}

} // namespace
} // namespace kora

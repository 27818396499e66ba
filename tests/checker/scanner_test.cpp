#include "checker/scanner.h"

#include <gtest/gtest.h>

#include <string>

#include "checker/getchar.h"

namespace kora::checker {
namespace {

struct Scan {
    std::string tokens; // names, blank-separated
    std::string console;
    long counter = 0;
    long line = 0;
};

Scan scan(std::string_view text) {
    TextCharSource in(text);
    StringSink console;
    Scanner s(in, console);
    s.reset();
    Scan out;
    for (Token t; (t = s.next()) != Token::End;) {
        if (!out.tokens.empty()) out.tokens += ' ';
        out.tokens += tokenName(t);
    }
    out.console = console.text();
    out.counter = s.positionCounter();
    out.line = s.lineCounter();
    return out;
}

std::string illegal(char c) {
    return std::string("\n ===> No Token starts with ") + c + "\n";
}

TEST(Scanner, TokenSequences) {
    struct Case {
        std::string_view text;
        std::string_view tokens;
        char illegal = 0; // the character whose console line is written
    } cases[] = {
        {"x:=1", "ID ASSIGN INTEGER"},
        {"x : = 1", "ID", ':'},
        {"Begin BEGIN begin bEgIn", "BEGINtoken BEGINtoken BEGINtoken BEGINtoken"},
        {"Beginx begin1 begin_", "CONSTANT ID ID"},
        {"to top TOP", "TO ID CONSTANT"},
        {"and begin div do else end false for if mod not or then to true while",
         "AND BEGINtoken DIV DO ELSE END FALSEtoken FOR IF MOD NOT OR THEN TO TRUEtoken WHILE"},
        {"var integer from FROM", "ID ID ID CONSTANT"},
        {"123456 12ab 007", "INTEGER INTEGER ID INTEGER"},
        {"99999999999999999999", "INTEGER"},
        {"1.5", "INTEGER", '.'},
        {"_x", "", '_'},
        {"a_1 Z_9_", "ID CONSTANT"},
        {"=> == <>= ==>", "EQ GT EQ EQ NE EQ IMPLIES"},
        {"<= >= < > = <> + - * / ( ) [ ] { } ; ,",
         "LE GE LT GT EQ NE PLUS MINUS TIMES REALDIV LPAREN RPAREN LBRACKET RBRACKET LBRACE "
         "RBRACE SEMICOLON COMMA"},
        {"a\tb\n c", "ID ID ID"},
        // above '~': a blank, so it splits a name
        {"A\xe9"
         "b",
         "CONSTANT ID"},
        {"x\x7fy", "ID ID"},
        {"x\ry", "ID", '\r'}, // a CR left in the text is not a line end
        {"x ! y", "ID", '!'},
        {"x % note", "ID"}, // a "%" comment ends at the end of the text too
        {"x % note\ny", "ID ID"},
    };
    for (const Case& c : cases) {
        Scan s = scan(c.text);
        EXPECT_EQ(s.tokens, c.tokens) << c.text;
        EXPECT_EQ(s.console, c.illegal ? illegal(c.illegal) : "") << c.text;
    }
}

TEST(Scanner, NulByteIsAnIllegalCharacter) {
    Scan s = scan(std::string_view("x\0y", 3));
    EXPECT_EQ(s.tokens, "ID");
    EXPECT_EQ(s.console, std::string("\n ===> No Token starts with \0\n", 30));
    EXPECT_EQ(s.counter, 2); // the illegal character is the last match
}

TEST(Scanner, Comments) {
    struct Case {
        std::string_view text;
        std::string_view tokens;
        long line; // the line counter at the end
    } cases[] = {
        {"a /**/ b /* c */ d", "ID ID ID", 1},
        // the stars pair up as units, leaving the final "/" without its "*"
        {"/***/", "REALDIV TIMES TIMES TIMES REALDIV", 1},
        {"/* **/", "REALDIV TIMES TIMES TIMES REALDIV", 1},
        {"/* ***/ x", "ID", 1},
        {"x /* a\n b\n */ y", "ID ID", 3},
        // a "*" before a line end pairs with it: one match, the line end not counted
        {"x /* a *\n b */ y", "ID ID", 1},
        {"x /* a *\n b */ y\nz", "ID ID ID", 2},
        // no "*/" or LF after the first line: the text is scanned as tokens
        {"x /* a", "ID REALDIV TIMES ID", 1},
        {"/* a\n b", "ID", 2},
        // in a comment, a "*" at a line's end joins the next line; where no
        // comment rule matches the normal rules take over
        {"/* a\n b *\n c", "ID TIMES ID", 3},
        {"/* a\n b *", "ID TIMES", 2},
        // a "%" comment inside a block comment wins when it is longer
        {"/* a\n% */ x\n y */ z", "ID", 3},
        {"/* a\n% */ x\n y", "ID", 3},
        {"/* a\n % */ x", "ID", 2}, // from the blank, "*/" comes first
        {"x % a /* b\n y", "ID ID", 2},
        {"/* a */ */", "TIMES REALDIV", 1},
        {"x /* a\n\n\n */", "ID", 4},
    };
    for (const Case& c : cases) {
        Scan s = scan(c.text);
        EXPECT_EQ(s.tokens, c.tokens) << c.text;
        EXPECT_EQ(s.line, c.line) << c.text;
        EXPECT_EQ(s.console, "") << c.text;
    }
}

TEST(Scanner, CountersFollowEveryMatch) {
    StringSink console;
    TextCharSource in("/* c */x  \n% r\nyy");
    Scanner s(in, console);
    s.reset();
    EXPECT_EQ(s.next(), Token::ID);
    EXPECT_EQ(s.positionCounter(), 8); // 7 for the comment, 1 for x
    EXPECT_EQ(s.lastMatchStart(), 7);
    EXPECT_EQ(s.next(), Token::ID);
    EXPECT_EQ(s.positionCounter(), 17);
    EXPECT_EQ(s.lastLength(), 2);
    EXPECT_EQ(s.lineCounter(), 3);
    EXPECT_EQ(s.next(), Token::End);
    EXPECT_EQ(s.next(), Token::End); // and again when asked
    EXPECT_EQ(s.lastMatchStart(), 15);
}

TEST(Scanner, ResetStartsAfresh) {
    StringSink console;
    TextCharSource in("/* a\n b ! c");
    Scanner s(in, console);
    s.reset();
    EXPECT_EQ(s.next(), Token::ID);
    EXPECT_EQ(s.next(), Token::End);
    s.reset();
    EXPECT_EQ(s.positionCounter(), 0);
    EXPECT_EQ(s.lineCounter(), 1);
    EXPECT_EQ(s.next(), Token::End); // the input itself is used up
}

TEST(Scanner, LongFilesDoNotWrapTheCounters) {
    std::string text(70000, ' ');
    text += "x\n";
    text.append(40000, '\n');
    text += "!";
    Scan s = scan(text);
    EXPECT_EQ(s.tokens, "ID");
    EXPECT_EQ(s.counter, 110003);
    EXPECT_EQ(s.line, 40002);
}

TEST(Scanner, MatchesLongerThanARefill) {
    std::string name(5000, 'a');
    std::string comment = "/*" + std::string(3000, 'c') + "\n" + std::string(3000, 'd') + "*/";
    Scan s = scan(name + " " + comment + " %" + std::string(2000, 'e') + "\n9");
    EXPECT_EQ(s.tokens, "ID INTEGER");
    EXPECT_EQ(s.line, 3);
}

TEST(GetChar, HighCharactersAreBlanksAndTheEndIsStatusZero) {
    TextCharSource in("a\xff\x7f~");
    CharRead r = getChar(in);
    EXPECT_EQ(r.ch, 'a');
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(getChar(in).ch, ' ');
    EXPECT_EQ(getChar(in).ch, ' ');
    EXPECT_EQ(getChar(in).ch, '~');
    r = getChar(in);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.ch, ' ');
}

// A source that hands over one character at a time, through getChar.
class OneByOne : public CharSource {
  public:
    explicit OneByOne(std::string_view text) : text_(text) {}
    int next() override {
        if (at_ >= text_.size()) return -1;
        return static_cast<unsigned char>(text_[at_++]);
    }

  private:
    std::string_view text_;
    size_t at_ = 0;
};

// A text in memory is read in blocks; what it delivers, and so every token,
// position and line, is what the per-character source delivers, across refills
// and with bytes above '~', NUL and an illegal character past the first block.
TEST(GetChar, BlockReadsDeliverWhatGetCharDelivers) {
    const std::string piece = "x1 := \xe9y;\n/* \x80 */";
    std::string text;
    while (text.size() < 700)
        text += piece;
    text += std::string(1, '\0') + " q \xff begin % c\n#z";
    for (size_t n : {size_t{0}, size_t{1}, size_t{511}, size_t{512}, size_t{513}, text.size()}) {
        std::string part = text.substr(0, n);
        TextCharSource block(part);
        OneByOne single(part);
        char a[600], b[600];
        size_t got = block.read(a, sizeof a);
        ASSERT_EQ(got, single.read(b, sizeof b)) << n;
        EXPECT_EQ(std::string(a, got), std::string(b, got)) << n;

        StringSink ca, cb;
        TextCharSource sa(part);
        OneByOne sb(part);
        Scanner x(sa, ca), y(sb, cb);
        x.reset();
        y.reset();
        for (;;) {
            Token tx = x.next(), ty = y.next();
            ASSERT_EQ(tx, ty) << n;
            ASSERT_EQ(x.positionCounter(), y.positionCounter()) << n;
            ASSERT_EQ(x.lineCounter(), y.lineCounter()) << n;
            if (tx == Token::End) break;
        }
        EXPECT_EQ(ca.text(), cb.text()) << n;
    }
}

} // namespace
} // namespace kora::checker

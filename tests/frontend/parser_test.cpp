/*
 * Parses program texts and compares the printed form of the resulting term with the expected one.
 * Most tests are tables run through parsed, or through pre when only the formula in the
 * precondition matters; a text that does not parse shows up as "FAIL". Tests that expect messages
 * call parseProgramText with a sink of their own. Others push nesting and length to their limits,
 * and the last one reads fixture files through parseProgram, whose result tells an unreadable file
 * from a text that does not parse.
 */
#include "frontend/parser.h"

#include <gtest/gtest.h>

#include <fstream>

#include "terms/bigstack.h"

namespace kora {
namespace {

// Gives the printed term, or "FAIL" for a null one, and also checks that the sink stayed empty.
// The message about nesting is let through so that the deep nesting test can use this helper. A
// text with a piece the lexer rejects would fail the check inside, so such texts need a sink of
// their own.
std::string parsed(std::string_view text) {
    StringSink out;
    Term p = parseProgramText(text, out);
    if (out.text() != "nesting deeper than 10000 levels\n") {
        // Some texts run to 100000 characters; the cut keeps a failure readable.
        EXPECT_EQ(out.text(), "") << "the parser writes nothing: " << text.substr(0, 100);
    }
    return p ? termToString(p) : "FAIL";
}

// A program prints as mkprog(precondition, statement, postcondition).
struct ParseCase {
    const char* text;
    const char* term; // "FAIL" when the text does not parse
};

TEST(ParseProgram, ProgramsAndDefaults) {
    // Missing or empty braces stand for true on either side. Exactly one statement is allowed, so
    // a second one needs a block around it. Assigning to an element assigns the whole array: a[i]
    // := e becomes a := update(a, i, e). Names with a capital cannot be assigned to.
    const ParseCase cases[] = {
        {"{x > 0} begin x := x - 1 end {x >= 0}", "mkprog(gt(id(x),int(0)),block([],mklist(assign("
                                                  "x,diff(id(x),int(1))))),ge(id(x),int(0)))"},
        {"x := 1", "mkprog(true,assign(x,int(1)),true)"},
        {"{} x := 1 {}", "mkprog(true,assign(x,int(1)),true)"},
        {"{} x := 1 {} y", "FAIL"},
        {"{x = 1} x := 1", "mkprog(eq(id(x),int(1)),assign(x,int(1)),true)"},
        {"x := 1 {x = 1}", "mkprog(true,assign(x,int(1)),eq(id(x),int(1)))"},
        {"", "FAIL"},
        {"{true}", "FAIL"},
        {"x := 1 x := 2", "FAIL"},
        {"x := 1 {true} {true}", "FAIL"},
        {"{x = 1", "FAIL"},
        {"x : = 1", "mkprog(true,assign(x,int(1)),true)"},
        {"a[i] := a[i] + 1",
         "mkprog(true,assign(a,update(id(a),id(i),sum(aref(id(a),id(i)),int(1)))),true)"},
        {"a[i, j] := 0", "FAIL"},
        {"x := a[i, j]", "FAIL"},
        {"P(x)", "FAIL"},
        {"X := 1", "FAIL"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsed(c.text), c.term) << c.text;
}

TEST(ParseProgram, Statements) {
    // A while prints as condition, bracketed expression, braced assertion and body; without the
    // brackets the second part is int(0), without the braces the third is true. An else goes to
    // the nearest if, so the outer one of two becomes "it" and the inner one "ite". A block takes
    // one var section at most, and only at its start; it needs a statement, and a semicolon must
    // be followed by another.
    const ParseCase cases[] = {
        {"while x > 0 do [x] {x >= 0} x := x - 1",
         "mkprog(true,while(gt(id(x),int(0)),id(x),ge(id(x),int(0)),assign(x,diff(id(x),int(1)))),"
         "true)"},
        {"while x > 0 do {x >= 0} x := x - 1",
         "mkprog(true,while(gt(id(x),int(0)),int(0),ge(id(x),int(0)),assign(x,diff(id(x),int(1)))),"
         "true)"},
        {"while x > 0 do x := 0",
         "mkprog(true,while(gt(id(x),int(0)),int(0),true,assign(x,int(0))),true)"},
        {"while x > 0 do [x] x := 0",
         "mkprog(true,while(gt(id(x),int(0)),id(x),true,assign(x,int(0))),true)"},
        {"while x > 0 do [x x := 0", "FAIL"},
        {"for k := 1 to n do s := s + k",
         "mkprog(true,for(k,int(1),id(n),true,assign(s,sum(id(s),id(k)))),true)"},
        {"for k := 1 to n do {s >= 0} s := s + k",
         "mkprog(true,for(k,int(1),id(n),ge(id(s),int(0)),assign(s,sum(id(s),id(k)))),true)"},
        {"for K := 1 to n do s := 0", "FAIL"},
        {"for k = 1 to n do s := 0", "FAIL"},
        {"if a > 0 then if b > 0 then x := 1 else x := 2",
         "mkprog(true,it(gt(id(a),int(0)),ite(gt(id(b),int(0)),assign(x,int(1)),assign(x,int(2)))),"
         "true)"},
        {"if a > 0 then x := 1 else x := 2",
         "mkprog(true,ite(gt(id(a),int(0)),assign(x,int(1)),assign(x,int(2))),true)"},
        {"if a > 0 x := 1", "FAIL"},
        {"begin var x, y : integer; x := 1 end",
         "mkprog(true,block([x,y],mklist(assign(x,int(1)))),true)"},
        {"begin var x : integer x := 1 end", "FAIL"},
        {"begin var x : integer; var y : integer; x := 1 end", "FAIL"},
        {"begin x := 1; var y : integer; x := 1 end", "FAIL"},
        {"begin var : integer; x := 1 end", "FAIL"},
        {"begin end", "FAIL"},
        {"begin x := 1; end", "FAIL"},
        {"begin {x > 0} x := 1 end", "FAIL"},
        {"begin x := 1 y := 2 end", "FAIL"},
        {"begin x := 1", "FAIL"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsed(c.text), c.term) << c.text;
}

TEST(ParseProgram, Sequences) {
    // A list grows from the left: mklist holds the first statement and each later one wraps what
    // came before, so the last statement is outermost. An assignment without an assertion is added
    // by appass. Other statements go through app, with true where no assertion is written. In the
    // first case y := 2 wraps mklist(x := 1) in appass, and the if then wraps that in app with y >
    // 0.
    const ParseCase cases[] = {
        {"begin x := 1; y := 2; {y > 0} if y > 1 then x := 0 end",
         "mkprog(true,block([],app(appass(mklist(assign(x,int(1))),assign(y,int(2))),"
         "gt(id(y),int(0)),it(gt(id(y),int(1)),assign(x,int(0))))),true)"},
        {"begin x := 1; if x > 0 then y := 1 end",
         "mkprog(true,block([],app(mklist(assign(x,int(1))),true,it(gt(id(x),int(0)),"
         "assign(y,int(1))))),true)"},
        {"begin i := 0; while i < n do {i <= n} i := i + 1 end",
         "mkprog(true,block([],app(mklist(assign(i,int(0))),le(id(i),id(n)),while(lt(id(i),id(n)),"
         "int(0),le(id(i),id(n)),assign(i,sum(id(i),int(1)))))),true)"},
        {"begin i := 0; while i < n do i := i + 1 end",
         "mkprog(true,block([],app(mklist(assign(i,int(0))),true,while(lt(id(i),id(n)),int(0),true,"
         "assign(i,sum(id(i),int(1)))))),true)"},
        // An explicit assertion always gives kind 4, also before an assignment.
        {"begin x := 1; {x = 1} y := 2 end",
         "mkprog(true,block([],app(mklist(assign(x,int(1))),eq(id(x),int(1)),assign(y,int(2)))),"
         "true)"},
        {"begin x := 1; a[x] := 2 end", "mkprog(true,block([],appass(mklist(assign(x,int(1))),"
                                        "assign(a,update(id(a),id(x),int(2)))))"
                                        ",true)"},
        {"begin x := 1; begin y := 2 end end", "mkprog(true,block([],app(mklist(assign(x,int(1))),"
                                               "true,block([],mklist(assign(y,int(2)))))),"
                                               "true)"},
        {"begin x := 1; while x > 0 do end", "FAIL"},
        {"begin x := 1; x end", "FAIL"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsed(c.text), c.term) << c.text;
}

// The formula or expression between the braces of "{...} x := 1".
std::string pre(const std::string& f) {
    std::string p = parsed("{" + f + "} x := 1");
    // Must come before the cut: "FAIL" has 4 characters, and a substr starting at 7 would throw
    // std::out_of_range.
    if (p == "FAIL") return p;
    const std::string head = "mkprog(", tail = ",assign(x,int(1)),true)";
    // The parts around the formula are fixed, 7 characters before and 23 after, so cutting by
    // length works whatever commas and parentheses the formula has.
    return p.substr(head.size(), p.size() - head.size() - tail.size());
}

TEST(ParseProgram, FormulasAndPrecedence) {
    // "or" and "==>" share one level and group from the left, so "a ==> b or c" is a disjunction
    // whose left side is the implication. "not" takes in a whole relation but stops before "and",
    // and a unary minus binds tighter than "*". Relations do not chain. A capital name is a
    // constant inside an expression and a predicate when it has arguments; alone it is no formula.
    // Parentheses may hold an expression or a formula, and leave no trace in the term.
    const ParseCase cases[] = {
        {"a > 0 or b > 0 ==> c > 0",
         "imp(dis(gt(id(a),int(0)),gt(id(b),int(0))),gt(id(c),int(0)))"},
        {"a > 0 ==> b > 0 or c > 0",
         "dis(imp(gt(id(a),int(0)),gt(id(b),int(0))),gt(id(c),int(0)))"},
        {"a > 0 ==> b > 0 ==> c > 0",
         "imp(imp(gt(id(a),int(0)),gt(id(b),int(0))),gt(id(c),int(0)))"},
        {"not x = y and p > 0", "con(non(eq(id(x),id(y))),gt(id(p),int(0)))"},
        {"a = 1 and b = 2 and c = 3",
         "con(con(eq(id(a),int(1)),eq(id(b),int(2))),eq(id(c),int(3)))"},
        {"-x * y = - 3", "eq(prod(neg(id(x)),id(y)),neg(int(3)))"},
        {"a - b - c = a div b mod c",
         "eq(diff(diff(id(a),id(b)),id(c)),mod(quot(id(a),id(b)),id(c)))"},
        {"a / b <> a + b * c", "ne(quot(id(a),id(b)),sum(id(a),prod(id(b),id(c))))"},
        {"(a + b) > c", "gt(sum(id(a),id(b)),id(c))"},
        {"(a > b)", "gt(id(a),id(b))"},
        {"((a > b) and (c <= d))", "con(gt(id(a),id(b)),le(id(c),id(d)))"},
        {"((x)) >= N", "ge(id(x),const(N))"},
        {"P(x, y + 1)", "predcall(P,[id(x),sum(id(y),int(1))])"},
        {"p(x) = 1", "eq(funcall(p,[id(x)]),int(1))"},
        {"a[i + 1] < M", "lt(aref(id(a),sum(id(i),int(1))),const(M))"},
        {"true and not false", "con(true,non(false))"},
        {"P(x) or Q(y)", "dis(predcall(P,[id(x)]),predcall(Q,[id(y)]))"},
        {"P", "FAIL"},
        {"x", "FAIL"},
        {"f() = 1", "FAIL"},
        {"P()", "FAIL"},
        {"x = y = z", "FAIL"},
        {"x < ", "FAIL"},
        {"(x > 0", "FAIL"},
        {"x > 0)", "FAIL"},
        {"x = 32767", "eq(id(x),int(32767))"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pre(c.text), c.term) << c.text;
}

TEST(ParseProgram, NamesShareOneSymbol) {
    StringSink out;
    Term p = parseProgramText("{x > 0} x := x + 1 {x > 1}", out);
    ASSERT_TRUE(p);
    // Arguments 0 and 2 of the program are the pre- and postcondition, here gt(id(x),int(0)) and
    // gt(id(x),int(1)); argument 0 of each is id(x).
    EXPECT_EQ(p->arg(0)->arg(0), p->arg(2)->arg(0)); // id(x) before and after
    // An assignment keeps its target as its own symbol, not as an id term below it, so sym is
    // compared directly.
    EXPECT_EQ(p->arg(1)->sym, p->arg(0)->arg(0)->sym);
}

TEST(ParseProgram, LexerMessagesReachTheSinkAndFailTheParse) {
    StringSink out;
    // The lexer only reports the piece and passes on an errortok; the parse fails because no rule
    // of the grammar accepts that token.
    EXPECT_EQ(parseProgramText("x := 1.5", out), nullptr);
    EXPECT_EQ(out.text(), "Unrecognized token : 1.5\n");
    // The sink keeps its text between calls; without clearing, the next comparison would see both
    // messages.
    out.clear();
    EXPECT_EQ(parseProgramText("{x < 32768} x := 1", out), nullptr);
    EXPECT_EQ(out.text(), "Unrecognized token : 32768\n");
    out.clear();
    // The token list ends at an unclosed comment, so what came before still parses.
    out.clear();
    // The braces lie inside the comment, so the program has no postcondition. A term comes back
    // although a message was written: a sink with text in it does not by itself mean a failed
    // parse.
    EXPECT_NE(parseProgramText("x := 1 /* { x = 2 }", out), nullptr);
    EXPECT_EQ(out.text(), "comment not closed");
}

TEST(ParseProgram, AwkwardBytesGiveAClearOutcome) {
    // CR LF, a NUL byte and bytes above 127.
    EXPECT_EQ(parsed(std::string("x := 1\0 {x = 2}", 15)), "mkprog(true,assign(x,int(1)),true)");
    // The NUL comes first, so the text counts as empty and there is no statement to parse. The
    // explicit length is needed to get the bytes after the NUL into the string at all.
    EXPECT_EQ(parsed(std::string("\0x := 1", 7)), "FAIL");
    // Byte 0x84 counts as a small letter and can start a variable name; 0xfe below is no letter
    // and is rejected.
    EXPECT_EQ(parsed("\x84x := 1"), "mkprog(true,assign(\x84x,int(1)),true)");
    StringSink out;
    EXPECT_EQ(parseProgramText("x := \xfe", out), nullptr);
    EXPECT_EQ(out.text(), "Unrecognized token : \xfe\n");
}

TEST(ParseProgram, DeepNestingFailsCleanly) {
    // Deeper than the nesting limit: no parse, no stack overflow, on an ordinary stack.
    EXPECT_EQ(parsed("x := " + std::string(100000, '(') + "1"), "FAIL");
    // Complete apart from its depth: each if has its condition and the last one a body, so only
    // the nesting can make it fail. The same holds for the chains of "not" and of minus signs
    // below.
    std::string ifs;
    for (int i = 0; i < 10000; ++i)
        ifs += "if x > 0 then ";
    EXPECT_EQ(parsed(ifs + "x := 1"), "FAIL");
    std::string nots;
    for (int i = 0; i < 10000; ++i)
        nots += "not ";
    EXPECT_EQ(parsed("{" + nots + "x > 0} x := 1"), "FAIL");
    std::string negs(20000, '-');
    EXPECT_EQ(parsed("x := " + negs + "1"), "FAIL");
    // The one fault the syntax check cannot name is named here.
    StringSink out;
    // One parenthesis more than the limit. The text also lacks its closing parentheses, but the
    // depth is what gets reported.
    EXPECT_EQ(parseProgramText("x := " + std::string(10001, '(') + "1", out), nullptr);
    EXPECT_EQ(out.text(), "nesting deeper than 10000 levels\n");
    out.clear();
    // An ordinary syntax error, by contrast, gives a null term and no message.
    EXPECT_EQ(parseProgramText("x := (1", out), nullptr);
    EXPECT_EQ(out.text(), "");
}

TEST(ParseProgram, NestingWithinTheLimitParses) {
    // A thousand levels of each kind: nested statements, parentheses around a formula and
    // parentheses around an expression.
    std::string ifs;
    for (int i = 0; i < 1000; ++i)
        ifs += "if x > 0 then ";
    StringSink out;
    EXPECT_NE(parseProgramText(ifs + "x := 1", out), nullptr);
    std::string f = std::string(1000, '(') + "x > 0" + std::string(1000, ')');
    EXPECT_EQ(pre(f), "gt(id(x),int(0))");
    std::string e = std::string(1000, '(') + "x" + std::string(1000, ')') + " > 0";
    EXPECT_EQ(pre(e), "gt(id(x),int(0))");
    // As deep as the syntax check's parse stack lets a text nest.
    std::string deep = std::string(9990, '(') + "x" + std::string(9990, ')') + " > 0";
    // 9990 stays just below the limit of 10000. This line nests inside the left side of the
    // relation, the next one around the whole relation, because the parser has to tell the two
    // apart.
    EXPECT_EQ(pre(deep), "gt(id(x),int(0))");
    EXPECT_EQ(pre(std::string(9990, '(') + "x > 0" + std::string(9990, ')')), "gt(id(x),int(0))");
}

TEST(ParseProgram, NestedParenthesesAroundALongRelationParse) {
    // Every level of parentheses first tries to read the relation inside as an
    // expression; reading the long sum once per level would take minutes.
    std::string sum = "x";
    for (int i = 0; i < 20000; ++i)
        sum += "+x";
    std::string f = std::string(2000, '(') + sum + " > 0" + std::string(2000, ')');
    StringSink out;
    Term p = parseProgramText("{" + f + "} x := 1", out);
    ASSERT_NE(p, nullptr);
    // Gt at the root shows that the parentheses were in the end taken as enclosing a formula.
    EXPECT_TRUE(p->arg(0)->is(FormulaTag::Gt));
}

TEST(ParseProgram, LongFlatProgramParses) {
    // Each round adds 12 characters and one statement, about 8300 in all. The text is flat, but
    // its list term is nested that deep.
    std::string text = "{true} begin x := 0";
    while (text.size() < 100000)
        text += "; x := x + 1";
    text += " end {x > 0}";
    StringSink out;
    Term p = parseProgramText(text, out);
    ASSERT_NE(p, nullptr);
    // Argument 1 of the program is the block, and argument 1 of the block its statement list. The
    // outermost node belongs to the last statement, a plain assignment, hence Appass.
    EXPECT_TRUE(p->arg(1)->arg(1)->is(StmtListTag::Appass));
}

TEST(ParseProgramFile, ReadsInTextModeAndReportsUnreadableFiles) {
    StringSink out;
    // KORA_FIXTURES has to be a string literal, since the path is joined by literal concatenation
    // at compile time.
    auto r = parseProgram(KORA_FIXTURES "/frontend/crlf.ver", out);
    EXPECT_TRUE(r.readable);
    ASSERT_NE(r.prog, nullptr);
    EXPECT_EQ(termToString(r.prog),
              "mkprog(gt(id(x),int(0)),block([],app(mklist(assign(x,diff(id(x),"
              "int(1)))),ge(id(x),int(0)),it(gt(id(x),int(5)),assign(x,int(5)))"
              ")),ge(id(x),int(0)))");
    // An empty file can be read but holds no program. A null prog alone therefore does not mean
    // that the file was missing; readable tells the two apart.
    auto empty = parseProgram(KORA_FIXTURES "/frontend/empty.ver", out);
    EXPECT_TRUE(empty.readable);
    EXPECT_EQ(empty.prog, nullptr);
    auto missing = parseProgram(KORA_FIXTURES "/frontend/no-such-file.ver", out);
    EXPECT_FALSE(missing.readable);
    EXPECT_EQ(missing.prog, nullptr);
    // The system's own wording for ENOENT. It comes back in the result, and the sink stays empty
    // for all three files.
    EXPECT_EQ(missing.error, "No such file or directory");
    EXPECT_EQ(out.text(), "");
}

} // namespace
} // namespace kora

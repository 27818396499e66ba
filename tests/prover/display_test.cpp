/*
 * Pins the exact text that terms are shown as, from the parentheses around operators to the line
 * layout of implications, and the way a long text is cut short. Small builders make terms, and
 * tables pair them with the expected string at a given context level. One test turns random
 * expressions into text, parses it and compares the terms, which ties the display to the parser.
 * The tests of bounded output take the unbounded formulaText as their reference, so a change of
 * layout also moves the sizes they expect.
 */
#include "prover/display.h"

#include <random>
#include <string>

#include "frontend/parser.h"

#include <gtest/gtest.h>

namespace kora {
namespace {

Term id(const char* x) {
    return mkId(intern(x));
}
// The cast keeps 16 bits, so n must lie in -32768..32767 to keep its value.
Term num(int n) {
    return mkInt(static_cast<int16_t>(n));
}
Term pred(const char* p, std::vector<Term> args) {
    return mkPredcall(intern(p), listOf(args));
}

struct ExprCase {
    Term e;
    const char* text;
};

// Grouping on the right is kept where it changes the value, as in a-(b+c), but a*(b*c) loses its
// parentheses and reads the same as (a*b)*c. A quotient as right factor keeps them, since a*b div
// c is the text of (a*b) div c.
TEST(ShowExpr, ParenthesesFollowPrecedence) {
    Term a = id("a"), b = id("b"), c = id("c");
    const ExprCase cases[] = {
        {mkDiff(a, mkSum(b, c)), "a-(b+c)"},
        {mkSum(mkDiff(a, b), c), "a-b+c"},
        {mkDiff(mkDiff(a, b), c), "a-b-c"},
        {mkProd(a, mkSum(b, c)), "a*(b+c)"},
        {mkSum(a, mkProd(b, c)), "a+b*c"},
        {mkQuot(a, mkProd(b, c)), "a div (b*c)"},
        {mkMod(mkProd(a, b), c), "a*b mod c"},
        {mkMod(a, mkMod(b, c)), "a mod (b mod c)"},
        {mkNeg(mkSum(a, b)), "-(a+b)"},
        {mkProd(a, mkNeg(b)), "a*-b"},
        {mkProd(a, mkQuot(b, c)), "a*(b div c)"},
        {mkProd(a, mkMod(b, c)), "a*(b mod c)"},
        {mkQuot(mkProd(a, b), c), "a*b div c"},
        {mkProd(mkQuot(a, b), c), "a div b*c"},
        {mkProd(a, mkProd(b, c)), "a*b*c"},
        {mkNeg(mkNeg(a)), "--a"},
        {mkSum(num(-3), num(32767)), "-3+32767"},
        {mkConst(intern("N")), "N"},
        {mkAref(mkUpdate(a, id("i"), num(0)), id("j")), "a{i --> 0}[j]"},
        {mkAref(a, mkSum(id("i"), num(1))), "a[i+1]"},
        {mkFuncall(intern("f"), nil()), "f()"},
        {mkFuncall(intern("f"), listOf({a, mkSum(b, c)})), "f(a,b+c)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exprText(0, c.e), c.text) << termToString(c.e);
}

// The same sum is bare at level 1 and enclosed at level 2. An index starts afresh inside its
// brackets, so it stays bare even when the element is shown at level 3.
TEST(ShowExpr, ContextLevelEnclosesOperatorsOfLowerLevel) {
    Term s = mkSum(id("a"), id("b"));
    EXPECT_EQ(exprText(1, s), "a+b");
    EXPECT_EQ(exprText(2, s), "(a+b)");
    // The array part of an element keeps the context level.
    EXPECT_EQ(exprText(3, mkAref(id("a"), s)), "a[a+b]");
}

struct FormulaCase {
    int level;
    Term f;
    const char* text;
};

TEST(ShowFormula, Notation) {
    Term x = id("x"), y = id("y");
    Term A = mkGt(x, num(0)), B = mkLt(y, num(1)), C = mkEq(x, y);
    const FormulaCase cases[] = {
        {1, mkNon(mkNon(A)), "NOT (NOT x>0)"},
        {1, mkNon(mkCon(A, B)), "NOT (x>0 AND y<1)"},
        {1, mkCon(mkDis(A, B), C), "(x>0 OR y<1) AND x=y"},
        {1, mkDis(mkCon(A, B), C), "x>0 AND y<1 OR x=y"},
        {1, mkCon(mkNon(A), C), "NOT x>0 AND x=y"},
        {1, mkDis(mkImp(A, B), C), "(x>0 ==> y<1) OR x=y"},
        {1, mkImp(mkImp(A, B), C), "((x>0 ==> y<1) ==> x=y)"},
        {1, mkNe(mkSum(x, y), x), "x+y<>x"},
        {1, mkLe(x, y), "x<=y"},
        {1, mkGe(x, y), "x>=y"},
        {1, mkTrue(), "TRUE"},
        {1, mkFalse(), "FALSE"},
        {1, pred("P", {x, mkSum(y, num(1))}), "P(x,y+1)"},
        {1, pred("Q", {}), "Q()"},
        {0, mkDis(A, B), "x>0 OR y<1"},
        {4, mkCon(A, B), "(x>0 AND y<1)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formulaText(c.level, c.f), c.text) << termToString(c.f);
}

// Level 0 spreads an implication over three lines with tabs; level 1 keeps it on one line and
// encloses it, so that it can stand inside another formula.
TEST(ShowFormula, ImplicationLayoutByLevel) {
    Term P = mkGt(id("x"), num(0)), B = mkLt(id("y"), num(1)), Q = mkEq(id("x"), id("y"));
    Term f = mkImp(mkCon(P, B), Q);
    EXPECT_EQ(formulaText(0, f), "x>0 AND y<1\n\t ==> \n\t\tx=y");
    EXPECT_EQ(formulaText(1, f), "(x>0 AND y<1 ==> x=y)");
}

// A ==> (B ==> C) is shown as A AND B ==> C, at both levels.
TEST(ShowFormula, ChainOfImplicationsBecomesOne) {
    Term A = mkGt(id("x"), num(0)), B = mkLt(id("y"), num(1)), C = mkEq(id("x"), id("y"));
    EXPECT_EQ(formulaText(0, mkImp(A, mkImp(B, C))), "x>0 AND y<1\n\t ==> \n\t\tx=y");
    EXPECT_EQ(formulaText(1, mkImp(A, mkImp(B, C))), "(x>0 AND y<1 ==> x=y)");
    // A first hypothesis that is a predicate call stops the merge.
    Term p = pred("P", {id("x")});
    // The inner implication is now an ordinary conclusion, so it takes the enclosed one-line form
    // even though the outer one is laid out at level 0.
    EXPECT_EQ(formulaText(0, mkImp(p, mkImp(B, C))), "P(x)\n\t ==> \n\t\t(y<1 ==> x=y)");
    // Three deep: merged twice.
    EXPECT_EQ(formulaText(1, mkImp(A, mkImp(B, mkImp(C, A)))), "(x>0 AND y<1 AND x=y ==> x>0)");
}

// At level 0 the conjuncts become blocks with a separator line between them. Neighbouring
// implications with the same hypothesis first become one block, so h>0 is printed once with x=1
// AND y=2 below it.
TEST(ShowFormula, ConjunctionBlocksAndMergedHypotheses) {
    Term H = mkGt(id("h"), num(0)), X = mkEq(id("x"), num(1)), Y = mkEq(id("y"), num(2));
    Term Z = mkLt(id("z"), num(3));
    EXPECT_EQ(formulaText(0, mkCon(mkImp(H, X), mkCon(mkImp(H, Y), Z))),
              "h>0\n\t ==> \n\t\tx=1 AND y=2\n--- and also --- \nz<3");
    EXPECT_EQ(formulaText(0, mkCon(mkImp(H, X), mkImp(H, Y))), "h>0\n\t ==> \n\t\tx=1 AND y=2");
    EXPECT_EQ(formulaText(0, mkCon(X, mkImp(H, Y))),
              "x=1\n--- and also --- \nh>0\n\t ==> \n\t\ty=2");
    // Different hypotheses are not merged.
    EXPECT_EQ(formulaText(0, mkCon(mkImp(H, X), mkImp(Z, Y))),
              "h>0\n\t ==> \n\t\tx=1\n--- and also --- \nz<3\n\t ==> \n\t\ty=2");
}

// A null result means that nothing was merged, not that the input was malformed. Conjuncts after
// the merged pair are carried along, as Z is in the first row.
TEST(MergeImplications, Rows) {
    Term H = mkGt(id("h"), num(0)), X = mkEq(id("x"), num(1)), Y = mkEq(id("y"), num(2));
    Term Z = mkLt(id("z"), num(3));
    EXPECT_EQ(mergeImplications(mkCon(mkImp(H, X), mkCon(mkImp(H, Y), Z))),
              mkCon(mkImp(H, mkCon(X, Y)), Z));
    EXPECT_EQ(mergeImplications(mkCon(mkImp(H, X), mkImp(H, Y))), mkImp(H, mkCon(X, Y)));
    EXPECT_EQ(mergeImplications(mkCon(mkImp(H, X), mkImp(Z, Y))), nullptr);
    EXPECT_EQ(mergeImplications(mkCon(X, mkImp(H, Y))), nullptr);
    EXPECT_EQ(mergeImplications(mkImp(H, X)), nullptr);
}

TEST(ShowExprList, CommaSeparatedAtLevelZero) {
    StringSink s;
    showExprList(s, listOf({mkSum(id("a"), id("b")), num(1)}));
    EXPECT_EQ(s.text(), "a+b,1");
    // The sink accumulates, so without this the empty list would be compared with the text of the
    // previous one.
    s.clear();
    showExprList(s, nil());
    EXPECT_EQ(s.text(), "");
}

// An expression the parser reads (no update, no negative literal), drawn at
// random. Left out: the right operand of + that is a sum or difference, of *
// that is a product, and the operand of unary minus that is a product,
// quotient or remainder: their texts read back regrouped, to the same value.
class RandomExpr {
  public:
    // A fixed seed makes runs repeatable with one toolchain. The standard leaves the results of
    // uniform_int_distribution and the evaluation order of call arguments open, so another
    // toolchain may draw other terms.
    explicit RandomExpr(unsigned seed) : gen_(seed) {}
    // The depth limits the recursion and must not be negative at the start. A leaf also comes
    // early one time in four, which gives terms of mixed size.
    Term draw(int depth) {
        if (depth == 0 || pick(4) == 0) return leaf();
        switch (pick(9)) {
        case 0: return mkFuncall(intern("f"), listOf({draw(depth - 1), draw(depth - 1)}));
        case 1: return mkAref(id("a"), draw(depth - 1));
        case 2: return mkSum(draw(depth - 1), drawNot(depth - 1, {ExprTag::Sum, ExprTag::Diff}));
        case 3: return mkDiff(draw(depth - 1), draw(depth - 1));
        case 4: return mkProd(draw(depth - 1), drawNot(depth - 1, {ExprTag::Prod}));
        case 5: return mkQuot(draw(depth - 1), draw(depth - 1));
        case 6: return mkMod(draw(depth - 1), draw(depth - 1));
        case 7: return mkNeg(drawNot(depth - 1, {ExprTag::Prod, ExprTag::Quot, ExprTag::Mod}));
        default:
            // A product with a quotient or remainder on its right needs parentheses to read back,
            // so it has a case of its own instead of being left to chance.
            return mkProd(draw(depth - 1),
                          pick(2) ? mkQuot(leaf(), leaf()) : mkMod(leaf(), leaf()));
        }
    }

  private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(gen_); }
    Term leaf() {
        switch (pick(3)) {
        case 0: return num(pick(100));
        case 1: return mkConst(intern("N"));
        default: return id(pick(2) ? "x" : "y");
        }
    }
    // Draws again until the top operator is not in tags; operators deeper down are not checked.
    // The loop ends with probability one, because any draw may be a leaf and a leaf has none of
    // the excluded tags.
    Term drawNot(int depth, std::initializer_list<ExprTag> tags) {
        for (;;) {
            Term e = draw(depth);
            bool excluded = false;
            for (ExprTag t : tags)
                excluded = excluded || e->is(t);
            if (!excluded) return e;
        }
    }
    std::mt19937 gen_;
};

TEST(ShowExpr, EveryTextReadsBackAsTheSameTerm) {
    RandomExpr random(2024);
    StringSink messages;
    for (int i = 0; i < 2000; ++i) {
        Term e = random.draw(5);
        std::string text = exprText(0, e);
        // The parser takes whole programs, so the expression travels in the precondition of a
        // trivial assignment, which is read back as argument 0.
        Term prog = parseProgramText("{" + text + "=0} x := 0", messages);
        ASSERT_NE(prog, nullptr) << text;
        EXPECT_EQ(prog->arg(0), mkEq(e, num(0))) << text << " from " << termToString(e);
    }
}

// a{1 --> a[2]+1}{2 --> a{1 --> a[2]+1}[3]+1}...: each link reads the one before,
// so the text doubles with each.
Term updateChain(int n) {
    // The term itself stays small, because both uses of a refer to the same subterm. With n = 1
    // the text of a is a{1 --> a[2]+1}, 15 characters; each further link doubles it and adds 13 to
    // 15 more.
    Term a = id("a");
    for (int k = 1; k <= n; ++k)
        a = mkUpdate(a, num(k), mkSum(mkAref(a, num(k + 1)), num(1)));
    return mkImp(mkTrue(), mkEq(mkAref(a, num(0)), mkAref(a, num(0))));
}

TEST(BoundedText, BelowTheBoundTheTextIsUnchanged) {
    Term H = mkGt(id("h"), num(0)), X = mkEq(id("x"), num(1)), Y = mkEq(id("y"), num(2));
    for (Term f : {updateChain(6), mkCon(mkImp(H, X), mkCon(mkImp(H, Y), X))}) {
        for (int level : {0, 1}) {
            std::string whole = formulaText(level, f);
            // A bound of 0 stands for no bound, and a text exactly as long as its bound is not
            // cut.
            for (size_t bound : {size_t(0), whole.size()}) {
                StringSink s;
                EXPECT_FALSE(showFormulaWithin(s, level, f, bound, "condition"));
                EXPECT_EQ(s.text(), whole);
            }
            std::string length = formulaTextLength(level, f);
            // The length comes with commas between thousands, which std::to_string does not write.
            std::erase(length, ',');
            EXPECT_EQ(length, std::to_string(whole.size()));
        }
    }
}

TEST(BoundedText, ALongTextIsCutBeforeASubtermAndSaysHowLongItIs) {
    Term f = updateChain(12);
    std::string whole = formulaText(0, f);
    // The chain has 57,353 characters after 12 links. The equation shows it twice, each with [0],
    // and a = between them: 114,713. TRUE and the arrow layout add 14.
    ASSERT_EQ(whole.size(), 114727u);
    StringSink s;
    EXPECT_TRUE(showFormulaWithin(s, 0, f, 1000, "condition"));
    const std::string note = "\n... [the whole condition has 114,727 characters]";
    ASSERT_TRUE(s.text().ends_with(note)) << s.text();
    std::string cut = s.text().substr(0, s.text().size() - note.size());
    EXPECT_TRUE(whole.starts_with(cut));
    // Output stops at the first subterm that begins at or after the bound, so the cut text may
    // exceed the bound by a few characters but does not fall short of it.
    EXPECT_GE(cut.size(), 1000u);
    EXPECT_LE(cut.size(), 1010u);
    // The next character of the whole text begins a subterm: a name, a number or a
    // parenthesis, never the rest of an operator.
    char next = whole[cut.size()];
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(next)) || next == '(') << next;

    // This form returns the cut text and a flag and adds no note, or the text would not be a
    // prefix of the whole.
    BoundedText t = formulaTextWithin(1, f, 1000);
    EXPECT_TRUE(t.cut);
    EXPECT_TRUE(formulaText(1, f).starts_with(t.text));
    EXPECT_LE(t.text.size(), 1010u);
}

TEST(BoundedText, LengthOfAnyTextIsExact) {
    // x+x+...+x with 2^70 operands: 2^71 - 1 characters.
    Term e = id("x");
    // Both operands are the same term, so 70 rounds make 70 new sums while the text doubles each
    // time. Code that walked every occurrence would not finish.
    for (int k = 0; k < 70; ++k)
        e = mkSum(e, e);
    // The equation adds the two characters =0, giving 2^71 + 1, which is more than a 64-bit
    // integer holds.
    EXPECT_EQ(formulaTextLength(1, mkEq(e, num(0))), "2,361,183,241,434,822,606,849");
    StringSink s;
    EXPECT_TRUE(showFormulaWithin(s, 1, mkEq(e, num(0)), 20000, "remainder"));
    // The allowance of 100 covers the note, about 70 characters with this length in it, and the
    // small overrun of the cut.
    EXPECT_LT(s.text().size(), 20100u);
}

} // namespace
} // namespace kora

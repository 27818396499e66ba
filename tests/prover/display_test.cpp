#include "prover/display.h"

#include <gtest/gtest.h>

namespace kora {
namespace {

Term id(const char* x) {
    return mkId(intern(x));
}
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

TEST(ShowFormula, ImplicationLayoutByLevel) {
    Term P = mkGt(id("x"), num(0)), B = mkLt(id("y"), num(1)), Q = mkEq(id("x"), id("y"));
    Term f = mkImp(mkCon(P, B), Q);
    EXPECT_EQ(formulaText(0, f), "x>0 AND y<1\n\t ==> \n\t\tx=y");
    EXPECT_EQ(formulaText(1, f), "(x>0 AND y<1 ==> x=y)");
}

TEST(ShowFormula, ChainOfImplicationsBecomesOne) {
    Term A = mkGt(id("x"), num(0)), B = mkLt(id("y"), num(1)), C = mkEq(id("x"), id("y"));
    EXPECT_EQ(formulaText(0, mkImp(A, mkImp(B, C))), "x>0 AND y<1\n\t ==> \n\t\tx=y");
    EXPECT_EQ(formulaText(1, mkImp(A, mkImp(B, C))), "(x>0 AND y<1 ==> x=y)");
    // A first hypothesis that is a predicate call stops the merge.
    Term p = pred("P", {id("x")});
    EXPECT_EQ(formulaText(0, mkImp(p, mkImp(B, C))), "P(x)\n\t ==> \n\t\t(y<1 ==> x=y)");
    // Three deep: merged twice.
    EXPECT_EQ(formulaText(1, mkImp(A, mkImp(B, mkImp(C, A)))), "(x>0 AND y<1 AND x=y ==> x>0)");
}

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
    s.clear();
    showExprList(s, nil());
    EXPECT_EQ(s.text(), "");
}

} // namespace
} // namespace kora

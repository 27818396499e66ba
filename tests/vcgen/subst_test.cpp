/*
 * Checks substitution of a term for a symbol in expressions, formulas, lists of both, and whole
 * runs of assignments. Each test builds a term, substitutes into it and compares the result with a
 * term built directly by the same constructors. The run test instead uses the single substitution
 * as its reference, so it relies on the formula tests above it. The terms at the top are shared by
 * the tests.
 */
#include "vcgen/subst.h"

#include <gtest/gtest.h>

namespace kora {
namespace {

// Initialisation goes from top to bottom, so sx has to stay above x, which is built from it.
Symbol sx = intern("x");
Term x = mkId(sx);
Term a = mkId(intern("a"));
Term b = mkId(intern("b"));
Term one = mkInt(1);

TEST(SubstExpr, ReplacesEachOccurrenceOnceAndSharesTheReplacement) {
    Term r = mkSum(x, one);
    Term e = mkSum(x, one);
    // The replacement itself contains x. Substituting x + 1 for x in x + 1 must give (x + 1) + 1:
    // the inserted x is not visited again.
    Term out = substExpr(r, sx, e);
    EXPECT_EQ(out, mkSum(mkSum(x, one), one));
    EXPECT_EQ(out->arg(0), r);
    Term twice = substExpr(r, sx, mkProd(x, x));
    EXPECT_EQ(twice->arg(0), r);
    EXPECT_EQ(twice->arg(1), r);
}

TEST(SubstExpr, TouchesOnlyIdLeavesOfThatSymbol) {
    // This constant carries the same symbol as x, so only the kind of leaf tells them apart.
    Term c = mkConst(sx);
    EXPECT_EQ(substExpr(one, sx, c), c);
    EXPECT_EQ(substExpr(one, sx, mkConst(intern("X"))), mkConst(intern("X")));
    // The function name is untouched, the arguments are substituted.
    EXPECT_EQ(substExpr(one, sx, mkFuncall(sx, listOf({x, a}))), mkFuncall(sx, listOf({one, a})));
    EXPECT_EQ(substExpr(one, sx, mkFuncall(sx, nil())), mkFuncall(sx, nil()));
    // Only the index when the array is another name.
    EXPECT_EQ(substExpr(one, sx, mkAref(b, x)), mkAref(b, one));
    EXPECT_EQ(substExpr(one, sx, mkNeg(mkDiff(mkQuot(x, a), mkMod(a, x)))),
              mkNeg(mkDiff(mkQuot(one, a), mkMod(a, one))));
}

TEST(SubstExpr, ArrayNameReplacesTheWholeArray) {
    Symbol sa = intern("a");
    Term upd = mkUpdate(a, mkId(intern("i")), mkInt(0));
    Term j = mkId(intern("j"));
    EXPECT_EQ(substExpr(upd, sa, mkAref(a, j)), mkAref(upd, j));
    // The array name occurs both as the updated array and inside the stored value, and both become
    // upd.
    EXPECT_EQ(substExpr(upd, sa, mkUpdate(a, j, mkAref(a, j))), mkUpdate(upd, j, mkAref(upd, j)));
}

TEST(SubstFormula, AllAlternatives) {
    Term three = mkInt(3);
    EXPECT_EQ(substFormula(three, sx, mkPredcall(sx, listOf({x}))),
              mkPredcall(sx, listOf({three})));
    EXPECT_EQ(substFormula(three, sx, mkTrue()), mkTrue());
    EXPECT_EQ(substFormula(three, sx, mkFalse()), mkFalse());
    Term f = mkImp(mkCon(mkLe(x, a), mkNon(mkNe(a, x))), mkDis(mkGe(x, b), mkLt(b, x)));
    Term g =
        mkImp(mkCon(mkLe(three, a), mkNon(mkNe(a, three))), mkDis(mkGe(three, b), mkLt(b, three)));
    EXPECT_EQ(substFormula(three, sx, f), g);
}

TEST(SubstLists, MapInOrder) {
    EXPECT_EQ(substExprList(one, sx, nil()), nil());
    EXPECT_EQ(substFormulaList(one, sx, nil()), nil());
    EXPECT_EQ(substExprList(one, sx, listOf({x, a, x})), listOf({one, a, one}));
    EXPECT_EQ(substFormulaList(one, sx, listOf({mkEq(x, a), mkTrue()})),
              listOf({mkEq(one, a), mkTrue()}));
}

// A run substituted at once gives the term of one substitution per
// assignment, last assignment first: names assigned twice, values that read
// names assigned before or after them, array updates and a swap.
TEST(SubstFormulaRun, SameAsOneAssignmentAtATime) {
    Symbol sa = intern("a"), sy = intern("y"), st = intern("t");
    Term y = mkId(sy), t = mkId(st), i = mkId(intern("i"));
    // The symbol y is both a variable and the predicate's name here; only the variable may change.
    Term q =
        mkCon(mkEq(mkSum(x, mkAref(a, i)), y), mkImp(mkLt(t, x), mkPredcall(sy, listOf({a, y}))));
    const std::vector<std::vector<Term>> runs = {
        {mkAssign(sx, mkSum(x, one))},
        {mkAssign(sx, mkSum(x, one)), mkAssign(sx, mkProd(x, x))},
        {mkAssign(st, x), mkAssign(sx, y), mkAssign(sy, t)},
        {mkAssign(sy, x), mkAssign(sx, mkInt(2)), mkAssign(sy, mkSum(y, x))},
        {mkAssign(sa, mkUpdate(a, i, x)), mkAssign(sx, mkAref(a, one)),
         mkAssign(sa, mkUpdate(a, x, mkAref(a, i)))},
        {mkAssign(intern("z"), one)},
    };
    for (const std::vector<Term>& run : runs) {
        Term oneAtATime = q;
        // Going backwards lets an earlier assignment reach the names that a later value brought
        // in: for the second run x becomes x * x, then (x + 1) * (x + 1).
        for (auto it = run.rbegin(); it != run.rend(); ++it)
            oneAtATime = substFormula((*it)->arg(0), (*it)->sym, oneAtATime);
        EXPECT_EQ(substFormulaRun(run, q), oneAtATime) << termToString(oneAtATime);
    }
    EXPECT_EQ(substFormulaRun({}, q), q);
}

} // namespace
} // namespace kora

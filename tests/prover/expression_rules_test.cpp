/*
 * Checks the expression simplifier one step at a time: which rule fires on a term, what it leaves,
 * and which rule wins when several match. Tables give the input and result in prefix notation
 * together with the rule number, and expectSteps hands them to the shared checker. The later tests
 * look at what a step records about its redex, at rewriting within an argument list, and at
 * repeating steps until none is left. Renumbering or reordering the rules therefore changes the
 * expected rows, even where the final normal forms stay the same.
 */
#include <gtest/gtest.h>

#include "notation.h"
#include "prover/prove.h"

namespace kora {
namespace {

using testing::term;

using Case = testing::StepCase;

// Binds the shared checker to the expression table and to a single call of simplifyExprStep. A row
// with a null result and rule 0 says that the term has no step.
void expectSteps(const std::vector<Case>& cases) {
    testing::expectStepCases(cases, Table::Expr,
                             [](Prover& p, Term t) { return p.simplifyExprStep(t); });
}

// Results wrap to 16 bits: 300*300 is 90000, and 90000 - 65536 = 24464. Division truncates toward
// zero and the remainder takes the sign of the dividend, so -7 gives quotient -3 and remainder -1
// when divided by 2.
TEST(ExprRules, SixteenBitArithmetic) {
    expectSteps({
        {"sum(32767,1)", "-32768", 6},
        {"sum(-32768,-1)", "32767", 6},
        {"diff(-32768,1)", "32767", 7},
        {"prod(256,256)", "0", 8},
        {"prod(300,300)", "24464", 8},
        {"prod(-32768,-1)", "-32768", 8},
        {"quot(-7,2)", "-3", 9},
        {"quot(7,-2)", "-3", 9},
        {"quot(7,2)", "3", 9},
        {"mod(-7,2)", "-1", 10},
        {"mod(7,-2)", "1", 10},
        {"mod(-7,-2)", "-1", 10},
        {"neg(-32768)", "-32768", 11},
        {"neg(5)", "-5", 11},
    });
}

// Literal division yields no step when the divisor is 0 or when -32768 is divided by -1, whose
// quotient 32768 does not fit. Unlike negation and product, it does not wrap. Such a term can
// still match a later rule that looks only at the shape of its operands, and its operands can
// still be simplified.
TEST(ExprRules, DivisionWithoutValueFallsThroughToLaterRules) {
    expectSteps({
        {"quot(0,0)", "0", 25},    // rule 9 does not apply; rule 25 does
        {"quot(5,0)", nullptr, 0}, // no rule at all
        {"mod(5,0)", nullptr, 0},  //
        {"mod(0,0)", "0", 28},     // b = a
        {"quot(-32768,-1)", nullptr, 0},
        {"mod(-32768,-1)", nullptr, 0},
        {"quot(-32768,1)", "-32768", 9},
        {"mod(-32768,1)", "0", 10},
        {"quot(sum(1,1),0)", "quot(2,0)", 53},
    });
}

// One step can hold a rewrite inside the result of another: sum(sum(x,1),2) is regrouped to
// sum(x,sum(1,2)) and comes back as sum(x,3), still under rule 37. In an argument list just the
// first reducible element changes. Products are ordered with literals first, then constants, then
// variables by name.
TEST(ExprRules, EachRuleOnItsPattern) {
    expectSteps({
        {"funcall(f,[sum(1,2),sum(3,4)])", "funcall(f,[3,sum(3,4)])", 1},
        {"aref(a,sum(1,1))", "aref(a,2)", 2},
        {"aref(update(a,i,5),i)", "5", 4},
        {"aref(update(a,1,5),2)", "aref(a,2)", 5},
        {"sum(0,x)", "x", 12},
        {"sum(x,0)", "x", 13},
        {"sum(neg(x),neg(y))", "neg(sum(x,y))", 14},
        {"sum(x,neg(y))", "diff(x,y)", 15},
        {"sum(neg(x),y)", "diff(y,x)", 16},
        {"diff(x,0)", "x", 17},
        {"diff(0,x)", "neg(x)", 18},
        {"diff(x,neg(y))", "sum(x,y)", 19},
        {"diff(x,x)", "0", 20},
        {"prod(0,x)", "0", 21},
        {"prod(x,0)", "0", 22},
        {"prod(1,x)", "x", 23},
        {"prod(x,1)", "x", 24},
        {"quot(0,x)", "0", 25},
        {"quot(x,1)", "x", 26},
        {"quot(x,x)", "1", 27},
        {"mod(x,x)", "0", 28},
        {"mod(x,1)", "0", 29},
        {"mod(0,x)", "0", 30},
        {"prod(x,2)", "prod(2,x)", 31},
        {"prod(x,C)", "prod(C,x)", 32},
        {"prod(D,C)", "prod(C,D)", 33},
        {"prod(y,x)", "prod(x,y)", 34},
        {"sum(prod(2,x),prod(3,x))", "prod(5,x)", 35},
        {"sum(sum(1,2),x)", "sum(3,x)", 36},
        {"sum(sum(x,1),2)", "sum(x,3)", 37}, // the re-nested sum has a step: 40 inside
        {"sum(sum(x,y),z)", "sum(x,sum(y,z))", 38},
        {"sum(diff(x,y),z)", "sum(x,diff(z,y))", 39},
        {"sum(x,sum(1,2))", "sum(x,3)", 40},
        {"diff(prod(5,x),prod(3,x))", "prod(2,x)", 42},
        {"diff(sum(1,1),x)", "diff(2,x)", 43},
        {"diff(x,diff(x,y))", "sum(0,y)", 44},                // sum(diff(x,x),y) steps by 36
        {"diff(diff(x,y),sum(1,1))", "diff(x,sum(y,2))", 45}, // 47 in the new difference
        {"diff(sum(x,y),z)", "sum(x,diff(y,z))", 46},
        {"diff(x,sum(1,1))", "diff(x,2)", 47},
        {"prod(sum(1,1),x)", "prod(2,x)", 48},
        {"prod(x,sum(1,1))", "prod(x,2)", 49},
        {"prod(x,sum(y,z))", "sum(prod(x,y),prod(x,z))", 50},
        {"prod(x,diff(y,z))", "diff(prod(x,y),prod(x,z))", 51},
        {"prod(sum(y,z),x)", "sum(prod(y,x),prod(z,x))", 52},
        {"quot(sum(1,1),x)", "quot(2,x)", 53},
        {"quot(x,sum(1,1))", "quot(x,2)", 54},
        {"mod(sum(1,1),x)", "mod(2,x)", 55},
        {"mod(x,sum(1,1))", "mod(x,2)", 56},
        {"neg(diff(x,y))", "diff(y,x)", 57},
        {"neg(sum(1,1))", "neg(2)", 58},
        {"length(Null)", "0", 59},
    });
}

// These rows fix the choice between rules and the cases where none may fire. For example, sum(0,0)
// also fits rule 12, yet literal addition is reported. An element of an updated array is resolved
// only when its indices are shown to be equal or different; otherwise the term stays as it is.
TEST(ExprRules, ConsequencesOfTheOrder) {
    expectSteps({
        // literals first, before the neutral elements
        {"sum(0,0)", "0", 6},
        {"prod(1,0)", "0", 8},
        // products: variables in name order, equal ones alone
        {"prod(x,y)", nullptr, 0},
        {"prod(x,x)", nullptr, 0},
        {"prod(x1,x)", "prod(x,x1)", 34}, // a proper prefix is smaller
        {"prod(C,x)", nullptr, 0},
        // like terms only with explicit coefficients
        {"sum(x,x)", nullptr, 0},
        {"sum(prod(2,x),x)", nullptr, 0},
        // a quotient is not taken into a sum (rule 41 is unsound for truncating division)
        {"sum(quot(a,2),1)", nullptr, 0},
        {"sum(quot(neg(1),2),1)", "sum(quot(-1,2),1)", 36},
        // differences
        {"diff(a,sum(b,c))", nullptr, 0},
        {"diff(a,b)", nullptr, 0},
        // distribution only when neither factor has a step
        {"prod(sum(1,1),sum(y,z))", "prod(2,sum(y,z))", 48},
        // the index of an element read before the array, and update never inside
        {"aref(update(a,sum(1,1),v),sum(0,i))", "aref(update(a,sum(1,1),v),i)", 2},
        {"update(a,sum(1,1),v)", nullptr, 0},
        {"aref(update(a,i,5),j)", nullptr, 0},
        {"aref(a,i)", nullptr, 0},
        // indices decided through the whole formula simplifier
        {"aref(update(a,sum(i,1),5),sum(1,i))", nullptr, 0},
        {"aref(update(a,i,5),sum(i,1))", nullptr, 0}, // ne(i, sum(i,1)) has no step
        {"aref(update(a,sum(i,1),5),i)", "aref(a,i)", 5},
        {"aref(update(update(a,1,5),2,6),1)", "aref(update(a,1,5),1)", 5},
        // function arguments before lengthRule
        {"length(enQ(Null,sum(1,1)))", "length(enQ(Null,2))", 1},
        {"funcall(f,[])", nullptr, 0},
        {"funcall(f,[x,y])", nullptr, 0},
        // leaves
        {"5", nullptr, 0},
        {"x", nullptr, 0},
        {"C", nullptr, 0},
    });
}

TEST(ExprRules, StepRecordsTheInnermostRedex) {
    Prover p;
    // The outer sum steps because its right operand does, by rule 40; inside that, the product
    // steps because sum(1,2) becomes 3 by rule 6. The record keeps the outermost and the innermost
    // rule, and nothing of the product rule between them.
    Step s = p.simplifyExprStep(term("sum(x,prod(y,sum(1,2)))"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s.rule, 40);
    EXPECT_EQ(s.redexTable, Table::Expr);
    EXPECT_EQ(s.redexRule, 6);
}

TEST(ExprRules, RewriteFirstInListSharesTheRest) {
    Prover p;
    Term rest = term("[sum(3,4),x]");
    Term list = cons(term("y"), cons(term("sum(1,2)"), rest));
    Term out = p.rewriteFirstInList(list);
    // Elements before the first reducible one are kept and the rewrite stops there, so sum(3,4)
    // survives although it has a step too. Null means that no element has a step, which includes
    // the empty list.
    ASSERT_TRUE(out);
    EXPECT_EQ(termToString(out), "[id(y),int(3),sum(int(3),int(4)),id(x)]");
    EXPECT_EQ(out->tail()->tail(), rest);
    EXPECT_EQ(p.rewriteFirstInList(term("[x,y]")), nullptr);
    EXPECT_EQ(p.rewriteFirstInList(nil()), nullptr);
}

// The second row folds 1 + 2 - 3 to 0 and drops it. In the third, the factor 2 is distributed over
// x + 1, the literal product 1*2 becomes 2, and the coefficient ends up in front of x.
TEST(ExprRules, FixpointReachesNormalForm) {
    Prover p;
    EXPECT_EQ(p.simplifyExprFixpoint(term("length(enQ(enQ(Null,a),b))")), term("2"));
    EXPECT_EQ(p.simplifyExprFixpoint(term("sum(sum(x,1),sum(2,neg(3)))")), term("x"));
    EXPECT_EQ(p.simplifyExprFixpoint(term("prod(sum(x,1),2)")), term("sum(prod(2,x),2)"));
}

} // namespace
} // namespace kora

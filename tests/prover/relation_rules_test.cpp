/*
 * Runs single relation steps of the prover over tables of formulas in text notation. Each row
 * gives an input, the formula that one step must produce and the number of the rule that must
 * produce it. Both tests pass their rows through one helper, so they differ only in their data:
 * the first works through the rule table, the second looks at how rules compete for an equation
 * and at inputs that have no step.
 */
#include <gtest/gtest.h>

#include "notation.h"
#include "prover/prove.h"

namespace kora {
namespace {

using testing::term;

using Case = testing::StepCase;

// The rule number is checked along with the result because several rules can match one input, and
// the number shows which got there first. A row with nullptr and 0 expects no step at all.
void expectSteps(const std::vector<Case>& cases) {
    testing::expectStepCases(cases, Table::Relation,
                             [](Prover& p, Term t) { return p.simplifyRelationStep(t); });
}

// Results are those of one step, not normal forms: eq(sum(x,1),sum(x,2)) stops at eq(1,2) by rule
// 26, and only a further step, by rule 10, would make it false.
TEST(RelationRules, EachRuleOnItsPattern) {
    expectSteps({
        {"gt(x,y)", "lt(y,x)", 1},
        {"ge(x,0)", "le(0,x)", 2},
        {"lt(-1,0)", "true", 3}, // signed comparison
        {"lt(0,-1)", "false", 4},
        {"lt(3,3)", "false", 4},
        {"lt(x,x)", "false", 5},
        {"le(x,x)", "true", 6},
        {"le(3,3)", "true", 6},
        {"le(-32768,32767)", "true", 7},
        {"le(32767,-32768)", "false", 8},
        {"eq(x,x)", "true", 9},
        {"eq(1,2)", "false", 10},
        {"eq(b,a)", "eq(a,b)", 11},
        {"eq(x1,x)", "eq(x,x1)", 11}, // a proper prefix is smaller
        {"eq(N,M)", "eq(M,N)", 12},
        {"eq(1,x)", "eq(x,1)", 13},
        {"le(sum(1,1),x)", "le(2,x)", 14},
        {"le(x,sum(1,1))", "le(x,2)", 15},
        {"le(a,diff(b,c))", "le(sum(a,c),b)", 16},
        {"le(diff(a,b),c)", "le(a,sum(c,b))", 17},
        {"le(sum(a,b),a)", "le(b,0)", 18},
        {"le(a,sum(a,c))", "le(0,c)", 19},
        {"lt(a,diff(b,c))", "lt(sum(a,c),b)", 20},
        {"lt(diff(a,b),c)", "lt(a,sum(c,b))", 21},
        {"lt(sum(1,1),x)", "lt(2,x)", 22},
        {"lt(x,sum(1,1))", "lt(x,2)", 23},
        {"lt(sum(a,b),a)", "lt(b,0)", 24},
        {"lt(a,sum(a,c))", "lt(0,c)", 25},
        {"eq(sum(a,b),sum(a,d))", "eq(b,d)", 26},
        {"eq(sum(x,1),sum(x,2))", "eq(1,2)", 26},
        {"eq(sum(a,b),sum(c,b))", "eq(a,c)", 27},
        {"eq(sum(a,b),a)", "eq(id(a),sum(a,b))", 13}, // 13 comes before 28
        {"eq(a,sum(a,c))", "eq(0,c)", 29},
        {"eq(a,sum(b,a))", "eq(0,b)", 30},
        {"eq(sum(1,1),3)", "eq(2,3)", 32},
        {"eq(3,sum(1,1))", "eq(3,2)", 33},
        {"eq(diff(a,b),diff(a,d))", "eq(b,d)", 34},
        {"eq(diff(a,b),diff(c,b))", "eq(a,c)", 35},
        {"eq(prod(a,b),prod(a,c))", "imp(ne(a,0),eq(b,c))", 36},
        {"eq(prod(a,c),prod(b,c))", "imp(ne(c,0),eq(a,b))", 37},
        {"eq(sum(a,b),diff(a,d))", "eq(b,neg(d))", 38},
        {"eq(diff(a,b),sum(a,d))", "eq(neg(b),d)", 39},
        // Rule 40 cannot fire: its left side always has an expression step (rule 39
        // there), so rule 32 comes first.
        {"eq(sum(diff(a,b),c),diff(sum(a,e),f))", "eq(sum(a,diff(c,b)),diff(sum(a,e),f))", 32},
        {"ne(x,x)", "false", 41},
        {"ne(3,3)", "false", 41},
        {"ne(sum(x,1),x)", "true", 42},
        {"ne(diff(x,2),x)", "true", 43},
        {"ne(sum(x,0),x)", "ne(x,x)", 44}, // not rule 42: n = 0
        {"ne(x,sum(1,1))", "ne(x,2)", 45},
        {"ne(3,4)", "true", 46},
    });
}

// Rule 13 moves a lone identifier to the left, so eq(sum(x,1),x) becomes eq(x,sum(x,1)) and then
// eq(0,1) by rule 29. Rules 28 and 31 therefore need a shared summand that rule 13 leaves in
// place, here a product.
TEST(RelationRules, SidesInAnOrderedEquation) {
    // The order of the rules differs between le and lt. For le, rule 14 simplifies the left side
    // before rule 16 can move the difference; for lt, rule 20 moves it before rule 22 simplifies,
    // so sum(0,a) survives inside the result.
    expectSteps({
        // a sum compared with one of its own summands, through rules 13 and 28 to 31
        {"eq(sum(x,1),x)", "eq(x,sum(x,1))", 13},
        {"eq(x,sum(x,1))", "eq(0,1)", 29},
        {"eq(sum(a,b),prod(b,2))", "eq(sum(a,b),prod(2,b))", 33},
        {"eq(sum(a,prod(2,b)),prod(2,b))", "eq(a,0)", 31},
        {"eq(sum(prod(2,a),b),prod(2,a))", "eq(b,0)", 28},
        // rule 11 decides alone: no swap back by rule 13
        {"eq(a,b)", nullptr, 0},
        {"eq(x,x1)", nullptr, 0},
        {"eq(M,N)", nullptr, 0},
        {"eq(x,C)", nullptr, 0},
        {"eq(C,x)", "eq(x,C)", 13},
        // sides simplified before moving and cancelling
        {"le(sum(0,a),diff(b,c))", "le(a,diff(b,c))", 14},
        {"lt(sum(0,a),diff(b,c))", "lt(sum(sum(0,a),c),b)", 20},
        {"eq(diff(a,b),diff(a,sum(0,c)))", "eq(diff(a,b),diff(a,c))", 33},
        // non-atoms have no step
        {"con(eq(b,a),true)", nullptr, 0},
        {"predcall(P,[x])", nullptr, 0},
        {"true", nullptr, 0},
    });
}

} // namespace
} // namespace kora

#include <random>

#include <gtest/gtest.h>

#include "notation.h"
#include "prover/prove.h"

namespace kora {
namespace {

using testing::term;

using Case = testing::StepCase;

void expectSteps(const std::vector<Case>& cases) {
    testing::expectStepCases(cases, Table::Formula,
                             [](Prover& p, Term t) { return p.simplifyFormulaStep(t); });
}

// Each rule on its pattern: atoms with no step of their own stand for the A,
// B, C of the table.
const std::vector<Case>& eachRule() {
    static const std::vector<Case> cases = {
        {"non(true)", "false", 1},
        {"non(false)", "true", 2},
        {"imp(true,P(x))", "P(x)", 3},
        {"imp(false,P(x))", "true", 4},
        {"imp(P(x),true)", "true", 5},
        {"imp(P(x),false)", "non(P(x))", 6},
        {"imp(P(x),P(x))", "true", 7},
        {"imp(lt(sum(1,1),x),P(x))", "imp(lt(2,x),P(x))", 8},
        {"imp(P(x),lt(sum(1,1),x))", "imp(P(x),lt(2,x))", 9},
        {"imp(P(x),con(dis(P(x),Q(x)),R(x)))", "con(true,imp(P(x),R(x)))", 10},
        {"imp(P(x),con(R(x),dis(P(x),Q(x))))", "con(imp(P(x),R(x)),true)", 11},
        {"dis(true,P(x))", "true", 12},
        {"dis(false,P(x))", "P(x)", 13},
        {"dis(P(x),true)", "true", 14},
        {"dis(P(x),false)", "P(x)", 15},
        {"dis(P(x),P(x))", "P(x)", 16},
        {"dis(P(x),non(P(x)))", "true", 17},
        {"dis(non(P(x)),Q(x))", "imp(P(x),Q(x))", 18},
        {"con(false,P(x))", "false", 19},
        {"con(true,P(x))", "P(x)", 20},
        {"con(P(x),false)", "false", 21},
        {"con(P(x),true)", "P(x)", 22},
        {"con(P(x),P(x))", "P(x)", 23},
        {"con(P(x),non(P(x)))", "false", 24},
        {"con(non(P(x)),P(x))", "false", 25},
        {"imp(con(lt(a,b),Q(x)),le(a,b))", "true", 26},
        {"imp(con(Q(x),lt(a,b)),le(a,b))", "true", 27},
        {"imp(lt(a,b),dis(le(a,b),Q(x)))", "true", 28},
        {"imp(lt(a,b),dis(Q(x),le(a,b)))", "true", 29},
        {"non(non(P(x)))", "P(x)", 30},
        {"imp(lt(a,b),le(a,b))", "true", 31},
        {"imp(con(le(a,b),le(b,c)),le(a,c))", "true", 33},
        {"imp(con(le(a,b),con(le(b,c),P(x))),le(a,c))", "true", 34},
        {"con(con(P(x),Q(x)),R(x))", "con(P(x),con(Q(x),R(x)))", 35},
        {"con(le(y,0),eq(x,1))", "con(eq(x,1),le(y,0))", 36},
        {"con(P(x),con(eq(x,1),Q(x)))", "con(eq(x,1),con(P(x),Q(x)))", 37},
        {"imp(con(eq(x,1),P(x)),Q(x))", "imp(eq(x,1),imp(P(x),Q(x)))", 38},
        {"imp(con(eq(y,prod(y,z)),eq(x,1)),Q(x))", "imp(eq(x,1),imp(eq(y,prod(y,z)),Q(x)))", 39},
        {"imp(con(eq(aref(a,i),1),P(x)),Q(x))", "imp(eq(aref(a,i),1),imp(P(x),Q(x)))", 40},
        {"imp(con(P(x),eq(aref(a,a),1)),Q(x))", "imp(eq(aref(a,a),1),imp(P(x),Q(x)))", 41},
        {"con(le(x,y),le(y,x))", "eq(x,y)", 42},
        {"con(lt(x,y),le(y,x))", "false", 43},
        {"con(le(x,y),lt(y,x))", "false", 44},
        {"con(le(x,y),lt(x,y))", "lt(x,y)", 45},
        {"con(lt(x,y),le(x,y))", "lt(x,y)", 46},
        {"con(lt(sum(1,1),x),P(x))", "con(lt(2,x),P(x))", 47},
        {"con(P(x),lt(sum(1,1),x))", "con(P(x),lt(2,x))", 48},
        {"con(dis(P(x),Q(x)),non(P(x)))", "dis(false,con(Q(x),non(P(x))))", 49},
        {"con(non(P(x)),dis(P(x),Q(x)))", "dis(false,con(non(P(x)),Q(x)))", 50},
        {"con(dis(Q(x),P(x)),non(P(x)))", "dis(con(Q(x),non(P(x))),false)", 51},
        {"con(non(P(x)),dis(Q(x),P(x)))", "dis(con(non(P(x)),Q(x)),false)", 52},
        {"dis(lt(sum(1,1),x),P(x))", "dis(lt(2,x),P(x))", 53},
        {"dis(P(x),lt(sum(1,1),x))", "dis(P(x),lt(2,x))", 54},
        {"dis(P(x),dis(P(x),Q(x)))", "dis(P(x),Q(x))", 55},
        {"dis(dis(P(x),Q(x)),R(x))", "dis(P(x),dis(Q(x),R(x)))", 56},
        {"non(le(a,b))", "lt(b,a)", 57},
        {"non(lt(a,b))", "le(b,a)", 58},
        {"non(eq(a,b))", "ne(a,b)", 59},
        {"non(ne(a,b))", "eq(a,b)", 60},
        {"non(gt(a,b))", "non(lt(b,a))", 61},
        {"non(con(P(x),Q(x)))", "dis(non(P(x)),non(Q(x)))", 62},
        {"non(dis(P(x),Q(x)))", "con(non(P(x)),non(Q(x)))", 63},
        {"con(P(x),con(non(P(x)),Q(x)))", "con(false,Q(x))", 64},
        {"con(imp(P(x),Q(x)),P(x))", "con(Q(x),P(x))", 65},
        {"gt(x,y)", "lt(y,x)", 66},
        {"Prefix(Null,t)", "true", 67},
    };
    return cases;
}

TEST(FormulaRules, EachRuleOnItsPattern) {
    expectSteps(eachRule());
}

TEST(FormulaRules, ConsequencesOfTheOrder) {
    expectSteps({
        {"non(non(true))", "true", 30}, // not non(false) by rule 61
        // the hypothesis is rewritten first, then the conclusion, then rule 31
        {"imp(gt(x,y),ge(x,y))", "imp(lt(y,x),ge(x,y))", 8},
        {"imp(lt(y,x),ge(x,y))", "imp(lt(y,x),le(y,x))", 9},
        {"imp(lt(y,x),le(y,x))", "true", 31},
        // two equations on variables in a row keep their order
        {"con(eq(y,2),eq(x,1))", nullptr, 0},
        // rule 38 is blocked by the occurrence of x, rule 39 does not match
        {"imp(con(eq(x,prod(x,y)),le(y,0)),lt(y,x))", nullptr, 0},
        // rule 39 has no occurrence condition; rule 36 first moves the equation
        // to the front of a hypothesis
        {"imp(con(eq(y,1),eq(x,prod(x,y))),lt(y,x))", "imp(eq(y,1),imp(eq(x,prod(x,y)),lt(y,x)))",
         38},
        {"imp(con(eq(x,prod(x,y)),eq(y,1)),lt(y,x))", "imp(eq(y,1),imp(eq(x,prod(x,y)),lt(y,x)))",
         39},
        {"imp(con(le(y,0),eq(x,prod(x,y))),lt(y,x))", "imp(con(eq(x,prod(x,y)),le(y,0)),lt(y,x))",
         8},
        // rule 40 needs the array to be free of the right side
        {"imp(con(eq(aref(a,i),aref(a,j)),P(x)),Q(x))",
         "imp(eq(aref(a,i),aref(a,j)),imp(P(x),Q(x)))", 40},
        {"imp(con(eq(aref(a,i),update(a,i,0)),P(x)),Q(x))", nullptr, 0},
        // rule 18 before any operand is looked at
        {"dis(non(le(x,y)),eq(x,y))", "imp(le(x,y),eq(x,y))", 18},
        // rule 61 before 62
        {"non(con(true,P(x)))", "non(P(x))", 61},
        // rule 42 needs identical sides; then no rule at all
        {"con(le(sum(x,1),y),le(y,sum(1,x)))", nullptr, 0},
        // distribution only if the tried step exists
        {"con(dis(P(x),Q(x)),R(x))", nullptr, 0},
        {"imp(P(x),con(Q(x),R(x)))", nullptr, 0},
        // a predicate other than Prefix, and the constants
        {"P(x)", nullptr, 0},
        {"true", nullptr, 0},
        {"false", nullptr, 0},
    });
}

TEST(FormulaRules, RuleSixtyFiveRunsANestedFixpoint) {
    // simplifyFixpoint(imp(C, A)) must reach true exactly: here in two steps.
    expectSteps({
        {"con(imp(le(0,x),P(x)),lt(0,x))", "con(P(x),lt(0,x))", 65},
        {"con(imp(lt(0,x),P(x)),le(0,x))", nullptr, 0},
    });
}

TEST(FormulaRules, StepRecordsTheRuleOfTheRedex) {
    Prover p;
    Step s = p.simplifyFormulaStep(term("con(P(x),imp(Q(x),eq(x,sum(1,1))))"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s.rule, 48);
    EXPECT_EQ(s.redexTable, Table::Expr);
    EXPECT_EQ(s.redexRule, 6);
    s = p.simplifyFormulaStep(term("Prefix(Null,t)"));
    EXPECT_EQ(s.rule, 67);
    EXPECT_EQ(s.redexTable, Table::Sequence);
    EXPECT_EQ(s.redexRule, 1);
}

TEST(StepsToTrue, Cases) {
    struct Row {
        const char* f;
        bool yes;
    };
    const Row rows[] = {
        // 1. a rule whose result is true
        {"non(false)", true},
        {"imp(false,P(x))", true},
        {"imp(P(x),true)", true},
        {"imp(P(x),P(x))", true},
        {"dis(true,P(x))", true},
        {"dis(P(x),true)", true},
        {"dis(P(x),non(P(x)))", true},
        {"imp(lt(a,b),le(a,b))", true},
        {"imp(gt(a,b),ge(a,b))", true}, // rule 32 counts here
        {"imp(con(le(a,b),le(b,c)),le(a,c))", true},
        {"imp(con(le(a,b),con(le(b,c),P(x))),le(a,c))", true},
        // 2. a rule that returns an operand which is true
        {"con(true,true)", true},
        {"non(non(true))", true},
        {"imp(true,true)", true},
        {"dis(false,true)", true},
        {"con(true,false)", false}, // rule 20 gives false
        {"con(P(x),P(x))", false},
        {"non(non(P(x)))", false},
        // 3. recursion through rules 26 to 29
        {"imp(con(lt(a,b),C),le(a,b))", true},
        {"imp(con(C,con(D,lt(a,b))),le(a,b))", true},
        {"imp(lt(a,b),dis(C,dis(le(a,b),D)))", true},
        {"imp(con(C,D),dis(E,le(a,b)))", false},
        // 4. relational atoms with a rule that gives true
        {"lt(1,2)", true},
        {"lt(2,1)", false},
        {"le(x,x)", true},
        {"le(1,1)", true},
        {"eq(x,x)", true},
        {"ne(sum(x,1),x)", true},
        {"ne(diff(x,1),x)", true},
        {"ne(sum(x,0),x)", false},
        {"ne(3,4)", true},
        {"gt(2,1)", false}, // it needs a step to lt first
        {"lt(sum(1,1),3)", false},
        // 5. Prefix(Null, t)
        {"Prefix(Null,sum(i,1))", true},
        {"Prefix(Null)", false},
        {"Prefix(enQ(q,x),t)", false},
        {"true", false},
    };
    Prover p;
    for (const Row& r : rows)
        EXPECT_EQ(p.stepsToTrue(term(r.f)), r.yes) << r.f;
}

// Rules 26 to 29 ask stepsToTrue whether one rule turns a part into true: a
// rule whose result is true must be one of its cases, or those rules miss it.
TEST(StepsToTrue, KnowsEveryRuleThatGivesTrue) {
    Prover p;
    int seen = 0;
    for (const Case& c : eachRule()) {
        Term f = term(c.in);
        Step s = p.simplifyFormulaStep(f);
        if (!s || !s.term->is(FormulaTag::True)) continue;
        ++seen;
        EXPECT_TRUE(p.stepsToTrue(f)) << "rule " << c.rule << " on " << c.in;
    }
    EXPECT_GE(seen, 15);
}

// stepsToTrue of an atom asks the relation table for its one step. On random
// atoms, that must be true exactly when one of the relation rules that give
// true matches, whatever rule the table would try first.
TEST(FormulaRules, StepsToTrueOfAnAtomIsAnyRuleThatGivesTrue) {
    std::mt19937 rng(15);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    Term x = term("x"), y = term("y");
    auto leaf = [&]() -> Term {
        switch (pick(3)) {
        case 0: return mkInt(static_cast<int16_t>(pick(5) - 2));
        case 1: return x;
        default: return y;
        }
    };
    auto expr = [&]() -> Term {
        Term a = leaf();
        switch (pick(4)) {
        case 0: return mkSum(a, leaf());
        case 1: return mkDiff(a, leaf());
        default: return a;
        }
    };
    auto isInt = [](Term e) { return e->is(ExprTag::Int); };
    auto ints = [&](Term a, Term b) { return isInt(a) && isInt(b); };
    // relation rules 3, 6, 7, 9, 42, 43, 46
    auto someRuleGivesTrue = [&](FormulaTag tag, Term a, Term b) {
        bool shifted = (a->is(ExprTag::Sum) || a->is(ExprTag::Diff)) && b == a->arg(0) &&
                       isInt(a->arg(1)) && a->arg(1)->num != 0;
        switch (tag) {
        case FormulaTag::Lt: return ints(a, b) && a->num < b->num;
        case FormulaTag::Le: return b == a || (ints(a, b) && a->num <= b->num);
        case FormulaTag::Eq: return b == a;
        case FormulaTag::Ne: return shifted || (ints(a, b) && a->num != b->num);
        default: return false;
        }
    };
    const FormulaTag tags[] = {FormulaTag::Eq, FormulaTag::Ne, FormulaTag::Lt,
                               FormulaTag::Gt, FormulaTag::Le, FormulaTag::Ge};
    Prover p;
    int yes = 0;
    for (int i = 0; i < 3000; ++i) {
        FormulaTag tag = tags[pick(6)];
        Term a = expr();
        // A right side that often repeats the left side or its first operand.
        Term b = pick(3) == 0 ? a : pick(2) == 0 && a->arity == 2 ? a->arg(0) : expr();
        Term f = mkRel(tag, a, b);
        bool expected = someRuleGivesTrue(tag, a, b);
        yes += expected;
        EXPECT_EQ(p.stepsToTrue(f), expected) << termToString(f);
    }
    EXPECT_GT(yes, 300); // the cases that give true are well represented
}

TEST(FormulaRules, FixpointOfAnAtom) {
    Prover p;
    // rule 13, then rule 29, then rule 10
    EXPECT_EQ(p.simplifyFixpoint(term("eq(sum(x,1),x)")), mkFalse());
    EXPECT_EQ(p.simplifyFixpoint(term("ne(sum(x,0),x)")), mkFalse());
    EXPECT_EQ(p.simplifyFixpoint(term("ge(x,x)")), mkTrue());
}

} // namespace
} // namespace kora

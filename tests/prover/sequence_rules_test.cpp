/*
 * Checks the rewriting of length and Prefix over sequences built from Null by enQ. The first two
 * tests call the rule functions directly, one step at a time, including near misses in spelling
 * and argument count that must give no step. The last goes through a Prover, where these rules
 * combine with the expression and formula rules until nothing changes.
 */
#include <gtest/gtest.h>

#include "notation.h"
#include "prover/prove.h"

namespace kora {
namespace {

using testing::term;

// One call removes only the outermost enQ: a two-element sequence gives
// sum(length(enQ(Null,a)),1), with the inner length left for a later step.
TEST(LengthRule, Cases) {
    struct Row {
        const char* in;
        const char* out; // nullptr: no result
        int rule;
    };
    const Row rows[] = {
        {"length(Null)", "0", 2},
        {"length(enQ(q,x))", "sum(length(q),1)", 1},
        {"length(enQ(enQ(Null,a),b))", "sum(length(enQ(Null,a)),1)", 1},
        {"length(q)", nullptr, 0},
        {"length(Null,Null)", nullptr, 0},
        {"length(enQ(q))", nullptr, 0},
        {"length(enQ(q,x,y))", nullptr, 0},
        {"Length(Null)", nullptr, 0}, // names are compared exactly
        {"length(null)", nullptr, 0},
        {"length(ENQ(q,x))", nullptr, 0},
        {"f(Null)", nullptr, 0},
    };
    for (const Row& r : rows) {
        Step s = lengthRule(term(r.in));
        // Rows without a result must leave the loop here, since there is no expected text to parse
        // and no step to compare.
        if (!r.out) {
            EXPECT_FALSE(s) << r.in;
            continue;
        }
        ASSERT_TRUE(s) << r.in;
        EXPECT_EQ(s.term, term(r.out)) << r.in;
        EXPECT_EQ(s.table, Table::Sequence);
        EXPECT_EQ(s.rule, r.rule);
    }
}

// Rule 2 ties the last element to position length(q) + 1 of the array, so positions count from 1:
// with q = Null the index is 0 + 1 = 1.
TEST(PrefixRule, Cases) {
    struct Row {
        const char* in;
        const char* out; // nullptr: no result
        int rule;
    };
    const Row rows[] = {
        {"Prefix(Null,t)", "true", 1},
        {"Prefix(Null,sum(i,1))", "true", 1},
        {"Prefix(enQ(q,x),t)", "con(Prefix(q,t),eq(x,aref(t,sum(length(q),1))))", 2},
        {"Prefix(enQ(q,x),T)", nullptr, 0}, // the second argument must be an id
        {"Prefix(Null)", nullptr, 0},
        {"Prefix(Null,t,u)", nullptr, 0},
        {"Prefix(q,t)", nullptr, 0},
        {"PREFIX(Null,t)", nullptr, 0},
        {"Prefix(NULL,t)", nullptr, 0},
    };
    for (const Row& r : rows) {
        Step s = prefixRule(term(r.in));
        if (!r.out) {
            EXPECT_FALSE(s) << r.in;
            continue;
        }
        ASSERT_TRUE(s) << r.in;
        EXPECT_EQ(s.term, term(r.out)) << r.in;
        EXPECT_EQ(s.rule, r.rule);
    }
    EXPECT_FALSE(prefixRule(term("eq(x,y)")));
}

TEST(SequenceRules, ReachedThroughTheTablesLast) {
    Prover p;
    // the argument first (expression rule 1), then length (rule 59), then arithmetic
    EXPECT_EQ(p.simplifyExprStep(term("length(enQ(sum(0,q),x))")).rule, 1);
    // Two enQ layers unfold to (0 + 1) + 1, which arithmetic folds to 2.
    EXPECT_EQ(p.simplifyExprFixpoint(term("length(enQ(enQ(Null,a),b))")), term("2"));
    EXPECT_EQ(p.simplifyFixpoint(term("Prefix(enQ(enQ(Null,a),b),t)")),
              term("con(eq(b,aref(t,2)),eq(a,aref(t,1)))")); // rule 36 put b first
}

} // namespace
} // namespace kora

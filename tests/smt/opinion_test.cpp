#include "smt/opinion.h"

#include <gtest/gtest.h>

#include "make.h"

namespace kora::smt {
namespace {

using namespace test;

struct Case {
    const char* what;
    Term f;
    bool provedByRules;
    Verdict verdict;
    const char* counterexample;
};

TEST(Opinion, VerdictsFromTheSolver) {
    Term x = id("x");
    const Case cases[] = {
        {"proved", mkImp(mkGt(x, num(0)), mkGe(x, num(1))), true, Verdict::Proved, ""},
        {"valid beyond the rules",
         mkImp(mkCon(mkGe(x, num(0)), mkLe(x, num(100))), mkGe(mkProd(x, x), num(0))), false,
         Verdict::Valid, ""},
        {"overflow", mkImp(mkNe(x, num(0)), mkLt(mkDiff(x, num(1)), x)), true, Verdict::Overflow,
         "x = -32768"},
        {"false", mkImp(mkCon(mkGe(x, num(0)), mkLe(x, num(0))), mkEq(mkSum(x, num(1)), num(2))),
         false, Verdict::False, "x = 0"},
        {"array",
         mkImp(mkCon(mkEq(id("i"), num(1)), mkEq(at("a", num(2)), num(3))),
               mkEq(mkAref(mkUpdate(id("a"), id("i"), num(0)), num(2)), num(0))),
         false, Verdict::False, "a[2] = 3, i = 1"},
        {"kinds disagree", mkEq(at("a", num(1)), id("a")), false, Verdict::Unknown, ""},
    };
    Z3Oracle z3(1000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Opinion o = secondOpinion(c.f, c.provedByRules, z3);
        EXPECT_EQ(o.verdict, c.verdict) << o.reason;
        EXPECT_EQ(o.counterexample, c.counterexample);
    }
}

TEST(Opinion, DivisionByZeroRefutesWhatTheRulesCancelled) {
    // Rule 27 turns x div x into 1; at x = 0 the quotient is whatever it is.
    Z3Oracle z3(1000);
    Opinion o = secondOpinion(mkEq(mkQuot(id("x"), id("x")), num(1)), true, z3);
    EXPECT_EQ(o.verdict, Verdict::False);
    ASSERT_EQ(o.counterexample.rfind("x = 0, 0 div 0 = ", 0), 0u) << o.counterexample;
    EXPECT_NE(o.counterexample, "x = 0, 0 div 0 = 1");
}

// A solver that answers "invalid" with a model of the test's choosing.
class FixedOracle : public Oracle {
  public:
    SolverResult unbounded, bits16;
    SolverResult check(Term, Arith arith) override {
        return arith == Arith::Unbounded ? unbounded : bits16;
    }
};

Interpretation withX(int64_t v) {
    Interpretation in;
    in.ids[intern("x")] = Value::integer(v);
    return in;
}

TEST(Opinion, AnUnconfirmedModelIsNeverShown) {
    Term f = mkImp(mkGt(id("x"), num(3)), mkGt(id("x"), num(5))); // false only at x = 4 and 5
    const Answer valid = Answer::Valid, invalid = Answer::Invalid;
    struct Wrong {
        const char* what;
        SolverResult unbounded, bits16;
    } cases[] = {
        {"a model that satisfies the condition", {invalid, withX(10), {}}, {}},
        {"no model read back", {invalid, std::nullopt, {}}, {}},
        {"a model without the name", {invalid, Interpretation{}, {}}, {}},
        {"a 16-bit model that satisfies it", {valid, {}, {}}, {invalid, withX(2), {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FixedOracle oracle;
        oracle.unbounded = c.unbounded;
        oracle.bits16 = c.bits16;
        Opinion o = secondOpinion(f, false, oracle);
        EXPECT_EQ(o.verdict, Verdict::Unknown);
        EXPECT_EQ(o.counterexample, "");
        EXPECT_NE(o.reason.find("not confirmed"), std::string::npos) << o.reason;
    }
    // The same solver with a model that does make it false is believed.
    FixedOracle right;
    right.unbounded = {invalid, withX(4), {}};
    Opinion o = secondOpinion(f, false, right);
    EXPECT_EQ(o.verdict, Verdict::False);
    EXPECT_EQ(o.counterexample, "x = 4");
}

} // namespace
} // namespace kora::smt

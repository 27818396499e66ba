/*
 * Checks how secondOpinion turns a solver's answers into a verdict, a counterexample and a note.
 * It takes the condition, whether the rules proved it, and the oracle to ask; a model from the
 * oracle counts only once evaluating the condition under it gives false. The first tests ask Z3
 * itself, while the later ones use FixedOracle, whose prepared answers can be wrong on purpose.
 * The array test goes below secondOpinion and calls checkValidity directly, to force a particular
 * kind of model.
 */
#include "smt/opinion.h"

#include <gtest/gtest.h>

#include <chrono>

#include "make.h"

namespace kora::smt {
namespace {

using namespace test;

// provedByRules is an input: a condition the solver finds valid is reported as Proved when it is
// set and as Valid when it is not. An empty counterexample means that none may be given.
struct Case {
    const char* what;
    Term f;
    bool provedByRules;
    Verdict verdict;
    const char* counterexample;
};

TEST(Opinion, VerdictsFromTheSolver) {
    Term x = id("x");
    // In the overflow case x = -32768 makes x - 1 wrap to 32767, which is not below x, although
    // the claim holds for unbounded integers. In the array case the update touches element 1 only,
    // so a[2] stays 3 and cannot equal 0.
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
        {"a sequence under a function is compared by its elements",
         mkImp(mkEq(id("q"), call("enQ", {con("Null"), num(1)})),
               mkEq(call("g", {id("q")}), call("g", {call("enQ", {con("Null"), num(1)})}))),
         false, Verdict::Valid, ""},
    };
    // One oracle answers the cases in turn, so nothing left over from an earlier question may
    // change a later verdict.
    Z3Oracle z3(10000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Opinion o = secondOpinion(c.f, c.provedByRules, z3);
        EXPECT_EQ(o.verdict, c.verdict) << o.reason;
        EXPECT_EQ(o.counterexample, c.counterexample);
    }
}

TEST(Opinion, DivisionByZeroRefutesWhatTheRulesCancelled) {
    // Rule 27 turns x div x into 1; at x = 0 the quotient is whatever it is.
    Z3Oracle z3(10000);
    // The flag says that the rules proved this, yet the verdict is False: a confirmed
    // counterexample outweighs their proof. With 0 div 0 taken as 0, the claim reads 0 = 1.
    Opinion o = secondOpinion(mkEq(mkQuot(id("x"), id("x")), num(1)), true, z3);
    EXPECT_EQ(o.verdict, Verdict::False);
    EXPECT_EQ(o.counterexample, "x = 0, if 0 div 0 = 0") << "the smallest value it can take";
    // The value assumed for the division by zero is part of the model too, under the text of the
    // division as its key.
    EXPECT_EQ(o.model, "{\"x\": 0, \"0 div 0\": 0}");
}

TEST(Opinion, TriviallyValidByEquationSolving) {
    // Beyond the rules' reach, and beyond the bit-blaster's alone for seconds.
    Term x = id("x"), y = id("y"), z = id("z"), a = id("a");
    // a <= y together with not a <> y gives a = y, and putting y for a in z = x * a yields the
    // conclusion without working out any product.
    Term f = mkImp(mkCon(mkCon(mkEq(z, mkProd(x, a)), mkLe(a, y)), mkNon(mkNe(a, y))),
                   mkEq(z, mkProd(x, y)));
    Z3Oracle z3(2000);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(secondOpinion(f, false, z3).verdict, Verdict::Valid);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
}

TEST(Opinion, AnArrayGivenAsARuleIsReadAtTheElementsUsed) {
    // The solver's model of a is (lambda ((k (_ BitVec 16))) (ite (bvsle #x0001 k) 7719 7718)).
    Term i = id("i");
    // With i = 0 this compares a[0] with a[1], the two sides of the step in the array's rule, so
    // it is false there: 7718 against 7719.
    Term f = mkImp(mkEq(i, num(0)), mkEq(at("a", i), at("a", mkSum(i, num(1)))));
    Query q;
    // The extra text goes into the query as it stands, so its names and sorts must fit the
    // translation: a is indexed by 16-bit vectors, which rests on the default arithmetic of Query.
    q.extra = "(assert (= a (lambda ((k (_ BitVec 16))) (ite (bvsle #x0001 k) #x1e27 #x1e26))))";
    SolverResult r = checkValidity(f, q);
    ASSERT_EQ(r.answer, Answer::Invalid);
    ASSERT_TRUE(r.model);
    Reads reads;
    EXPECT_EQ(evalFormula(f, *r.model, Arith::Bits16, &reads), false);
    EXPECT_EQ(formatCounterexample(*r.model, reads), "a[0] = 7718, a[1] = 7719, i = 0");
    EXPECT_EQ(modelJson(*r.model, reads), "{\"a\": {\"0\": 7718, \"1\": 7719}, \"i\": 0}");
    // Used whole, such an array cannot be told apart from others.
    Term whole = mkImp(mkEq(i, num(0)), mkEq(id("a"), id("b")));
    // Here the array is compared as a whole and not at known elements, so no model comes back,
    // rather than one with guessed contents.
    EXPECT_FALSE(checkValidity(whole, q).model);
}

// A solver that answers with models of the test's choosing.
class FixedOracle : public Oracle {
  public:
    // One prepared answer for each kind of question: 16-bit, 16-bit without wrapping, and
    // unbounded. The term is ignored, so a test must set answers that suit its formula; a member
    // left alone gives a default SolverResult.
    SolverResult bits16, exact, unbounded;
    SolverResult check(Term, const Query& q) override {
        if (q.arith == Arith::Unbounded) return unbounded;
        return q.noWrap ? exact : bits16;
    }
};

// Takes 64 bits so that a test can also supply a value that no 16-bit variable holds.
Interpretation withX(int64_t v) {
    Interpretation in;
    in.ids[intern("x")] = Value::integer(v);
    return in;
}

TEST(Opinion, AnUnconfirmedModelIsNeverShown) {
    Term f = mkImp(mkGt(id("x"), num(3)), mkGt(id("x"), num(5))); // false only at x = 4 and 5
    const Answer invalid = Answer::Invalid;
    // The model x = 10 satisfies the condition, since 10 > 5. The last value is 65536 + 4: wrapped
    // to 16 bits it would be the true counterexample 4, but it has to be refused and not wrapped.
    struct Wrong {
        const char* what;
        SolverResult bits16;
    } cases[] = {
        {"a model that satisfies the condition", {invalid, withX(10), {}}},
        {"no model read back", {invalid, std::nullopt, {}}},
        {"a model without the name", {invalid, Interpretation{}, {}}},
        {"a value out of range", {invalid, withX(65540), {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FixedOracle oracle;
        oracle.bits16 = c.bits16;
        Opinion o = secondOpinion(f, false, oracle);
        EXPECT_EQ(o.verdict, Verdict::Unknown);
        EXPECT_EQ(o.counterexample, "");
        EXPECT_EQ(o.model, "");
        EXPECT_NE(o.reason.find("not confirmed"), std::string::npos) << o.reason;
    }
    // The same solver with a model that does make it false is believed.
    FixedOracle right;
    // x = 4 passes x > 3 and fails x > 5, so evaluation confirms the model.
    right.bits16 = {invalid, withX(4), {}};
    Opinion o = secondOpinion(f, false, right);
    EXPECT_EQ(o.verdict, Verdict::False);
    EXPECT_EQ(o.counterexample, "x = 4");
}

TEST(Opinion, OverflowOnlyWhenTheValuesHoldForUnboundedIntegers) {
    // x+1 > x: false only at 32767, where x+1 wraps.
    Term wraps = mkGt(mkSum(id("x"), num(1)), id("x"));
    // bits16 offers 32767, where x + 1 wraps to -32768, and exact says that nothing fails without
    // wrapping. For unbounded integers 32768 > 32767 holds, so the wrap alone is to blame and the
    // verdict is Overflow.
    FixedOracle oracle;
    oracle.bits16 = {Answer::Invalid, withX(32767), {}};
    oracle.exact = {Answer::Valid, {}, {}};
    Opinion o = secondOpinion(wraps, true, oracle);
    EXPECT_EQ(o.verdict, Verdict::Overflow);
    EXPECT_EQ(o.counterexample, "x = 32767");
    EXPECT_EQ(o.note, "x+1 = 32768 wraps to -32768");
    // x+1 > x AND x < 32767 fails at 32767 for unbounded integers too.
    Term both = mkCon(wraps, mkLt(id("x"), num(32767)));
    // At 32767 the second conjunct, 32767 < 32767, is false in either arithmetic, so this is a
    // plain False even though exact still answers Valid.
    EXPECT_EQ(secondOpinion(both, false, oracle).verdict, Verdict::False);
    // A counterexample without any wrap is preferred.
    oracle.exact = {Answer::Invalid, withX(-5), {}};
    Term narrow = mkCon(wraps, mkGt(id("x"), num(0)));
    // bits16 still offers 32767, which fails only by wrapping. At -5 the sum is -4 and nothing
    // wraps, but x > 0 is false, so this model is the one reported and there is no wrap to note.
    o = secondOpinion(narrow, false, oracle);
    EXPECT_EQ(o.verdict, Verdict::False);
    EXPECT_EQ(o.counterexample, "x = -5");
    EXPECT_EQ(o.note, "");
}

} // namespace
} // namespace kora::smt

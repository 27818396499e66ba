/*
 * Evaluates terms and formulas under hand-filled interpretations, in unbounded and in 16-bit
 * arithmetic, and checks the counterexample text made from them. Where a test passes a Reads, the
 * evaluation records in it what it looked up, and formatCounterexample then prints those values
 * and leaves out the rest. The same Reads must therefore go through the evaluation before the
 * formatting. Where a value is missing or of the wrong kind, the result is nullopt, which the
 * tests keep apart from false.
 */
#include "smt/evaluate.h"

#include <gtest/gtest.h>

#include "make.h"

namespace kora::smt {
namespace {

using namespace test;

// One closed term with its value in each arithmetic. Both results are 64 bits wide because an
// unbounded one, such as 90000, does not fit in 16.
struct ArithCase {
    Term e;
    int64_t unbounded;
    int64_t bits16;
};

TEST(Evaluate, ArithmeticInBothModes) {
    // Quotients round toward zero and the remainder takes the dividend's sign: -7 = 2 * -3 + -1.
    // In 16 bits a result is brought back into range by multiples of 65536, so 90000 becomes 90000
    // - 65536 = 24464 and 32768 becomes -32768.
    const ArithCase cases[] = {
        {mkQuot(num(-7), num(2)), -3, -3},
        {mkMod(num(-7), num(2)), -1, -1},
        {mkMod(num(7), num(-2)), 1, 1},
        {mkQuot(num(7), num(-2)), -3, -3},
        {mkSum(num(32767), num(1)), 32768, -32768},
        {mkProd(num(300), num(300)), 90000, 24464},
        {mkNeg(num(-32768)), 32768, -32768},
        {mkQuot(num(-32768), num(-1)), 32768, -32768},
        {mkMod(num(-32768), num(-1)), 0, 0},
    };
    Interpretation in;
    for (const auto& c : cases) {
        SCOPED_TRACE(termToString(c.e));
        EXPECT_EQ(evalExpr(c.e, in, Arith::Unbounded), Value::integer(c.unbounded));
        EXPECT_EQ(evalExpr(c.e, in, Arith::Bits16), Value::integer(c.bits16));
    }
}

TEST(Evaluate, DivisionByZeroTakesTheTableAndIsReported) {
    Interpretation in;
    in.ids[intern("x")] = Value::integer(7);
    // The tables for division by zero are keyed by the dividend. 7 div 0 finds its entry, 3, while
    // 7 mod 0 has none and takes the fallback -1, so the sum is 2 and the formula holds.
    in.quotByZero.entries[{Value::integer(7)}] = Value::integer(3);
    in.modByZero.otherwise = Value::integer(-1);
    Term f = mkEq(mkSum(mkQuot(id("x"), num(0)), mkMod(id("x"), num(0))), num(2));
    Reads reads;
    EXPECT_EQ(evalFormula(f, in, Arith::Bits16, &reads), true);
    EXPECT_EQ(formatCounterexample(in, reads), "x = 7, if 7 div 0 = 3, 7 mod 0 = -1");
}

TEST(Evaluate, ArraysAreReadThroughUpdatesElementByElement) {
    Interpretation in;
    // The first argument is the value of all elements not listed: here a[2] is 9 and the others
    // are 0.
    in.ids[intern("a")] = Value::array(0, {{2, 9}});
    in.ids[intern("i")] = Value::integer(1);
    in.ids[intern("j")] = Value::integer(2);
    // update(a, i, 5)[j] reads a[2]; update(a, i, 5)[i] reads nothing of a.
    Term f = mkCon(mkEq(mkAref(mkUpdate(id("a"), id("i"), num(5)), id("j")), num(9)),
                   mkEq(mkAref(mkUpdate(id("a"), id("i"), num(5)), id("i")), num(5)));
    Reads reads;
    EXPECT_EQ(evalFormula(f, in, Arith::Unbounded, &reads), true);
    EXPECT_EQ(formatCounterexample(in, reads), "a[2] = 9, i = 1, j = 2");
    // A whole array compared is shown whole; updates to the default vanish.
    Term g = mkEq(mkUpdate(id("a"), num(2), num(0)), id("b"));
    // Writing 0 to a[2] leaves 0 everywhere, so the updated array must equal b, which has no
    // entries of its own.
    in.ids[intern("b")] = Value::array(0);
    Reads whole;
    EXPECT_EQ(evalFormula(g, in, Arith::Unbounded, &whole), true);
    EXPECT_EQ(formatCounterexample(in, whole), "a = {2 --> 9, others --> 0}, b = {others --> 0}");
}

TEST(Evaluate, SequencesByTheirMeaning) {
    Interpretation in;
    in.ids[intern("q")] = Value::sequence({4, 5});
    in.ids[intern("x")] = Value::integer(6);
    // Prefix matches a sequence with an array from element 1 on: [4, 5, 6] fits a[1] to a[3]. A
    // further 1 would have to equal a[4], which is the default 0, so the longer sequence below is
    // no prefix.
    in.ids[intern("a")] = Value::array(0, {{1, 4}, {2, 5}, {3, 6}});
    Term q2 = call("enQ", {id("q"), id("x")});
    EXPECT_EQ(evalExpr(call("length", {q2}), in, Arith::Unbounded), Value::integer(3));
    EXPECT_EQ(evalExpr(call("length", {con("Null")}), in, Arith::Unbounded), Value::integer(0));
    EXPECT_EQ(evalFormula(pred("Prefix", {q2, id("a")}), in, Arith::Unbounded), true);
    EXPECT_EQ(
        evalFormula(pred("Prefix", {call("enQ", {q2, num(1)}), id("a")}), in, Arith::Unbounded),
        false);
    EXPECT_EQ(evalFormula(pred("Prefix", {con("Null"), id("q")}), in, Arith::Unbounded), true);
    Reads reads;
    // The call is made only to fill reads; a takes no part in this formula and so is not printed.
    evalFormula(mkEq(q2, id("q")), in, Arith::Unbounded, &reads);
    EXPECT_EQ(formatCounterexample(in, reads), "q = [4, 5], x = 6");
}

TEST(Evaluate, CounterexampleInNameOrderWithApplications) {
    Interpretation in;
    in.ids[intern("y")] = Value::integer(-1);
    in.ids[intern("x")] = Value::integer(3);
    in.consts[intern("N")] = Value::integer(2);
    // Functions and predicates are found by name and number of arguments, so f with two arguments
    // would be another entry. A predicate's table holds integers, 1 for true; P has no entries and
    // is true through its fallback.
    in.funcs[{intern("f"), 1}] =
        Table{{{{Value::integer(2)}, Value::integer(7)}}, Value::integer(0)};
    in.preds[{intern("P"), 2}] = Table{{}, Value::integer(1)};
    Term f =
        mkImp(pred("P", {id("x"), id("y")}), mkEq(call("f", {con("N")}), mkSum(id("x"), id("y"))));
    Reads reads;
    // P(3, -1) holds, but f(2) = 7 differs from 3 + -1 = 2, so the implication is false. In the
    // text below, upper-case names sort before lower-case ones.
    EXPECT_EQ(evalFormula(f, in, Arith::Unbounded, &reads), false);
    EXPECT_EQ(formatCounterexample(in, reads), "N = 2, P(3, -1) = true, f(2) = 7, x = 3, y = -1");
}

TEST(Evaluate, NoValueWhereTheInterpretationHasNone) {
    Interpretation in;
    in.ids[intern("x")] = Value::integer(1);
    in.ids[intern("a")] = Value::array(0);
    // The four cases here lack a value for different reasons: z is unset, g has no table, an array
    // is compared with an integer, and an integer is indexed.
    EXPECT_EQ(evalFormula(mkGt(id("x"), id("z")), in, Arith::Unbounded), std::nullopt);
    EXPECT_EQ(evalFormula(mkEq(call("g", {id("x")}), num(0)), in, Arith::Unbounded), std::nullopt);
    EXPECT_EQ(evalFormula(mkEq(id("a"), id("x")), in, Arith::Unbounded),
              std::nullopt); // kinds differ
    EXPECT_EQ(evalFormula(mkEq(mkAref(id("x"), num(1)), num(0)), in, Arith::Unbounded),
              std::nullopt);
    // An unbounded product beyond 64 bits is not evaluated rather than wrapped.
    in.ids[intern("b")] = Value::integer(INT64_MAX / 2);
    // The large factor comes from the interpretation because num narrows its literals to 16 bits.
    EXPECT_EQ(evalExpr(mkProd(id("b"), num(4)), in, Arith::Unbounded), std::nullopt);
}

} // namespace
} // namespace kora::smt

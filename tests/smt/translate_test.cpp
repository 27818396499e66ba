/*
 * Puts hand-built terms to the solver and compares the answers with known ones, often twice: over
 * mathematical integers and in 16-bit arithmetic that wraps. An Invalid answer must bring a model,
 * which is either evaluated against the same formula or compared with the exact smallest
 * counterexample. Further tests look at the query's text, at the check that a formula means the
 * same in 16 bits as over the integers, and at how a hard query ends at its time limit or when
 * cancelled. The solver really runs, so the results also depend on the time limits given here.
 */
#include "smt/translate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "make.h"

namespace kora::smt {
namespace {

using namespace test;

// In milliseconds, as it goes into Query::timeoutMs. A query that runs out of time answers
// Unknown, which would fail the rows that expect Valid or Invalid, so the limit must leave room
// for a slow machine.
constexpr unsigned kTimeout = 10000;

// Both answers are written out because one formula can be valid over the integers and still fail
// in 16 bits.
struct Case {
    const char* what;
    Term f;
    Answer unbounded;
    Answer bits16;
};

// Valid means that no values make the formula false, so a row meant to be refuted needs just one
// failing assignment. Unknown is expected where the formula cannot be given a consistent meaning.
TEST(Translate, ValidityUnderBothArithmetics) {
    Term x = id("x"), y = id("y"), i = id("i"), j = id("j");
    // id() takes only a name, so what q stands for comes from its use: length and enQ make it a
    // sequence, while s appears in sums and is a number.
    Term q = id("q"), s = id("s");
    // In the first row x = -32768 is not 0, but x-1 wraps to 32767, which is not below x. Division
    // truncates: -7 div 2 = -3 and -7 mod 2 = -1, since -3*2 - 1 = -7. Only x = 0 can refute x div
    // x = 1. The sum of squares stays valid in 16 bits because it is a polynomial identity, which
    // wrapping preserves. The off-by-one sum adds i where i+1 is needed: i = 1, s = 1 meets the
    // hypothesis, but then 4 is compared with 6.
    const Case cases[] = {
        {"wrap-around", mkImp(mkNe(x, num(0)), mkLt(mkDiff(x, num(1)), x)), Answer::Valid,
         Answer::Invalid},
        {"truncating division",
         mkImp(mkEq(x, num(-7)),
               mkCon(mkEq(mkQuot(x, num(2)), num(-3)), mkEq(mkMod(x, num(2)), num(-1)))),
         Answer::Valid, Answer::Valid},
        {"mod has the sign of the dividend",
         mkImp(mkEq(x, num(7)), mkEq(mkMod(x, num(-2)), num(1))), Answer::Valid, Answer::Valid},
        {"the remainder is below the divisor",
         mkImp(mkCon(mkGt(y, num(0)), mkGe(x, num(0))), mkLt(mkMod(x, y), y)), Answer::Valid,
         Answer::Valid},
        {"mod of a negative dividend", mkImp(mkGt(y, num(0)), mkGe(mkMod(x, y), num(0))),
         Answer::Invalid, Answer::Invalid},
        {"division by zero is one value per dividend", mkEq(mkQuot(x, num(0)), mkQuot(x, num(0))),
         Answer::Valid, Answer::Valid},
        {"division by zero is not claimed", mkEq(mkQuot(x, x), num(1)), Answer::Invalid,
         Answer::Invalid},
        {"read over write",
         mkImp(mkNe(i, j), mkEq(mkAref(mkUpdate(id("a"), i, num(5)), j), at("a", j))),
         Answer::Valid, Answer::Valid},
        {"write then read elsewhere", mkEq(mkAref(mkUpdate(id("a"), i, num(5)), j), num(5)),
         Answer::Invalid, Answer::Invalid},
        {"functions are congruent", mkImp(mkEq(x, y), mkEq(call("f", {x}), call("f", {y}))),
         Answer::Valid, Answer::Valid},
        {"functions are free", mkEq(call("f", {x}), call("f", {y})), Answer::Invalid,
         Answer::Invalid},
        {"predicates over arrays",
         mkImp(mkCon(pred("Sorted", {id("a")}), mkEq(id("a"), id("b"))), pred("Sorted", {id("b")})),
         Answer::Valid, Answer::Valid},
        {"length of enQ",
         mkEq(call("length", {call("enQ", {q, x})}), mkSum(call("length", {q}), num(1))),
         Answer::Valid, Answer::Valid},
        {"Prefix gives the appended element",
         mkImp(pred("Prefix", {call("enQ", {q, x}), id("a")}),
               mkEq(at("a", mkSum(call("length", {q}), num(1))), x)),
         Answer::Valid, Answer::Valid},
        {"Null is empty", mkEq(call("length", {con("Null")}), num(0)), Answer::Valid,
         Answer::Valid},
        {"an array is not a number", mkEq(at("a", num(1)), id("a")), Answer::Unknown,
         Answer::Unknown},
        // Quotients and remainders by constants, which the solver is given as
        // names with their defining facts.
        {"halving and the remainder give the dividend back",
         mkEq(mkSum(mkProd(num(2), mkQuot(x, num(2))), mkMod(x, num(2))), x), Answer::Valid,
         Answer::Valid},
        {"the remainder by 2 of a negative number",
         mkDis(mkEq(mkMod(x, num(2)), num(0)), mkEq(mkMod(x, num(2)), num(1))), Answer::Invalid,
         Answer::Invalid},
        {"a remainder by -3 lies on the dividend's side",
         mkCon(mkGt(mkMod(x, num(-3)), num(-3)), mkLt(mkMod(x, num(-3)), num(3))), Answer::Valid,
         Answer::Valid},
        {"a negative quotient truncates toward zero",
         mkImp(mkEq(x, num(-32767)), mkEq(mkQuot(x, num(-2)), num(16383))), Answer::Valid,
         Answer::Valid},
        {"the quotient of the least value",
         mkImp(mkEq(x, mkDiff(num(-32767), num(1))), mkEq(mkQuot(x, num(3)), num(-10922))),
         Answer::Valid, Answer::Valid},
        {"a product by a halved factor",
         mkImp(mkEq(mkMod(x, num(2)), num(1)),
               mkEq(mkSum(y, mkProd(mkQuot(x, num(2)), mkProd(y, num(2)))), mkProd(x, y))),
         Answer::Valid, Answer::Valid},
        {"the quotient is not the dividend", mkEq(mkQuot(x, num(3)), x), Answer::Invalid,
         Answer::Invalid},
        // A goal's equation that a hypothesis states as another polynomial.
        {"a sum of squares one step on",
         mkImp(mkEq(mkProd(num(6), s),
                    mkProd(mkProd(i, mkSum(i, num(1))), mkSum(mkProd(num(2), i), num(1)))),
               mkEq(mkProd(num(6), mkSum(s, mkProd(mkSum(i, num(1)), mkSum(i, num(1))))),
                    mkProd(mkProd(mkSum(i, num(1)), mkSum(i, num(2))),
                           mkSum(mkProd(num(2), mkSum(i, num(1))), num(1))))),
         Answer::Valid, Answer::Valid},
        {"a sum one step on, off by one",
         mkImp(mkEq(mkProd(num(2), s), mkProd(i, mkSum(i, num(1)))),
               mkEq(mkProd(num(2), mkSum(s, i)), mkProd(mkSum(i, num(1)), mkSum(i, num(2))))),
         Answer::Invalid, Answer::Invalid},
        {"an equation that is hypothesis and goal at once",
         mkImp(mkCon(mkEq(x, y), mkGt(y, num(0))), mkCon(mkEq(x, y), mkGt(x, num(0)))),
         Answer::Valid, Answer::Valid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(checkValidity(c.f, Arith::Unbounded, kTimeout).answer, c.unbounded);
        EXPECT_EQ(checkValidity(c.f, Arith::Bits16, kTimeout).answer, c.bits16);
    }
}

// An Invalid answer alone could rest on a misread model, so the formula is evaluated again under
// the model and the same arithmetic, and must come out false.
TEST(Translate, ModelsAreReadBackAsInterpretations) {
    // Refuted only when y differs from x and a[y] is not 1, as with x = 4, y = 0, a[0] = 0, so the
    // model has to carry an array as well as numbers.
    Term f = mkImp(mkGt(id("x"), num(3)),
                   mkEq(mkAref(mkUpdate(id("a"), id("x"), num(1)), id("y")), num(1)));
    for (Arith arith : {Arith::Unbounded, Arith::Bits16}) {
        SolverResult r = checkValidity(f, arith, kTimeout);
        ASSERT_EQ(r.answer, Answer::Invalid);
        ASSERT_TRUE(r.model);
        EXPECT_EQ(evalFormula(f, *r.model, arith), false);
    }
    // Here the model must hold a sequence of at most two elements that is a prefix of a, which
    // tests reading back sequences together with arrays.
    Term g = mkImp(pred("Prefix", {id("q"), id("a")}), mkGt(call("length", {id("q")}), num(2)));
    for (Arith arith : {Arith::Unbounded, Arith::Bits16}) {
        SolverResult r = checkValidity(g, arith, kTimeout);
        ASSERT_EQ(r.answer, Answer::Invalid);
        ASSERT_TRUE(r.model);
        EXPECT_EQ(evalFormula(g, *r.model, arith), false);
    }
}

// The smallest counterexample: the least sum of the names' sizes, then each
// name in name order as near 0 as the ones before allow (0, 1, -1, 2, ...).
// Small conditions are minimised by bounds, larger ones by the optimizer; the
// model is the same either way.
TEST(Translate, TheSmallestCounterexample) {
    Term x = id("x"), y = id("y"), z = id("z");
    struct Small {
        const char* what;
        Term f;
        Arith arith;
        // The expected smallest values; y is a mere 0 in the rows whose formula has no y. For x*y
        // = 6 the least sum of sizes is 5, reached by 2, 3 and by 3, 2, among others; x is settled
        // first and 2 is nearer 0, so 2, 3 wins. For x*x = 49 both 7 and -7 have size 7, and the
        // positive one comes first.
        int64_t x, y;
    } cases[] = {
        {"one name, the first below 0", mkGt(mkSum(x, num(1)), num(0)), Arith::Bits16, -1, 0},
        {"the positive of a size first", mkNe(mkProd(x, x), num(49)), Arith::Bits16, 7, 0},
        {"the sum, then the first name", mkNe(mkSum(x, y), num(3)), Arith::Bits16, 0, 3},
        {"a product of two names", mkNe(mkProd(x, y), num(6)), Arith::Bits16, 2, 3},
        {"a negative sum", mkNe(mkSum(x, y), num(-5)), Arith::Unbounded, 0, -5},
        {"only past the range", mkGt(mkSum(x, num(1)), x), Arith::Bits16, 32767, 0},
        {"three names: the optimizer", mkNe(mkSum(mkSum(x, y), z), num(2)), Arith::Bits16, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Query q;
        q.arith = c.arith;
        q.timeoutMs = kTimeout;
        // Without this any refuting model would do, and the exact values below could not be
        // expected.
        q.minimise = true;
        SolverResult r = checkValidity(c.f, q);
        ASSERT_EQ(r.answer, Answer::Invalid);
        ASSERT_TRUE(r.model);
        EXPECT_EQ(r.model->ids.at(intern("x")).num, c.x);
        // A row without y may give a model without it, and at() throws on a missing name.
        if (r.model->ids.count(intern("y"))) {
            EXPECT_EQ(r.model->ids.at(intern("y")).num, c.y);
        }
    }
    // x + y + z = 2 is least at x = y = 0, z = 2.
    Query q;
    // The arithmetic stays at Query's default; the smallest counterexample is the same in both.
    q.timeoutMs = kTimeout;
    q.minimise = true;
    SolverResult r = checkValidity(mkNe(mkSum(mkSum(x, y), z), num(2)), q);
    ASSERT_TRUE(r.model);
    EXPECT_EQ(r.model->ids.at(intern("z")).num, 2);
}

TEST(Translate, QueryText) {
    auto text = smtText(mkLt(mkQuot(id("x"), id("y")), num(1)), Arith::Bits16);
    ASSERT_TRUE(text);
    // These are the signed SMT-LIB operators. The unsigned ones would read the bits of -1 as 65535
    // and so change both the quotient and the comparison.
    EXPECT_NE(text->find("bvsdiv"), std::string::npos);
    EXPECT_NE(text->find("bvslt"), std::string::npos);
    // The array a is equated with its own element, so there is no text to give; the same formula
    // answers Unknown in the validity table.
    EXPECT_FALSE(smtText(mkEq(at("a", num(1)), id("a")), Arith::Unbounded));
}

} // namespace
} // namespace kora::smt

namespace kora::smt {
namespace {

using namespace test;

// The question is whether any operation that counts can leave -32768..32767, not whether the
// formula is valid. With x at most 100, x*x is at most 10000 and stays inside. Where x > 30000
// fails, x+2000 is at most 32000, but x+5000 can reach 35000.
TEST(Translate, SameMeaningIn16BitsWhenNothingCanOverflow) {
    Term x = id("x"), y = id("y"), ai = at("a", id("i"));
    Term fx = call("f", {x});
    struct {
        const char* what;
        Term f;
        // False also covers formulas that are not judged at all, such as the one on sequences, so
        // it does not prove that the two meanings differ.
        bool agrees;
    } cases[] = {
        {"quotient and remainder of naturals",
         mkImp(mkCon(mkGt(y, num(0)), mkGe(x, num(0))),
               mkEq(mkSum(mkProd(mkQuot(x, y), y), mkMod(x, y)), x)),
         true},
        {"the quotient -32768 div -1 leaves the range",
         mkImp(mkNe(y, num(0)), mkEq(mkSum(mkProd(mkQuot(x, y), y), mkMod(x, y)), x)), false},
        {"a bounded product",
         mkImp(mkCon(mkGe(x, num(0)), mkLe(x, num(100))), mkGe(mkProd(x, x), num(0))), true},
        {"an unbounded product", mkGe(mkProd(x, x), num(0)), false},
        {"x - 1 at -32768", mkImp(mkNe(x, num(0)), mkLt(mkDiff(x, num(1)), x)), false},
        {"the right of OR counts where the left fails",
         mkDis(mkGt(x, num(30000)), mkLt(mkSum(x, num(2000)), num(32767))), true},
        {"... and may overflow there",
         mkDis(mkGt(x, num(30000)), mkLt(mkSum(x, num(5000)), num(32767))), false},
        {"array elements are 16-bit values", mkGt(mkSum(ai, num(1)), ai), false},
        {"a bounded element", mkImp(mkLt(ai, num(100)), mkLe(mkSum(ai, num(1)), num(100))), true},
        {"a bounded function value", mkImp(mkLt(fx, num(0)), mkLe(mkSum(fx, num(1)), num(0))),
         true},
        {"sequences are left to the bit-vectors", mkGe(call("length", {id("q")}), num(0)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(agreesIn16Bits(c.f, 10000), c.agrees);
    }
}

} // namespace
} // namespace kora::smt

namespace kora::smt {
namespace {

using namespace test;

TEST(Translate, TheTimeLimitIsKept) {
    // Hard for any solver: no cube is the sum of two positive cubes.
    Term x = id("x"), y = id("y"), z = id("z");
    auto cube = [](Term a) { return mkProd(a, mkProd(a, a)); };
    // True over the integers, so there is no counterexample to stumble on, and the expected
    // Unknown can come only from giving up.
    Term f = mkImp(mkCon(mkGt(x, num(0)), mkGt(y, num(0))), mkNe(mkSum(cube(x), cube(y)), cube(z)));
    // Each round must keep the limit by itself, which gives an occasional overrun more chances to
    // show.
    for (int i = 0; i < 10; ++i) {
        auto start = std::chrono::steady_clock::now();
        SolverResult r = checkValidity(f, Arith::Unbounded, 50);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r.answer, Answer::Unknown);
        EXPECT_EQ(r.reason, "no answer within the time limit");
        // Twenty times the 50 ms limit, which leaves room for starting and stopping the solver on
        // a busy machine.
        EXPECT_LT(seconds, 1.0);
    }
}

// A query whose asker is told to stop answers unknown at once, long before its
// time limit.
TEST(Translate, ACancelStopsTheQuery) {
    Term x = id("x"), y = id("y"), z = id("z");
    auto cube = [](Term a) { return mkProd(a, mkProd(a, a)); };
    Term f = mkImp(mkCon(mkGt(x, num(0)), mkGt(y, num(0))), mkNe(mkSum(cube(x), cube(y)), cube(z)));
    // Atomic because the stopper thread sets it while the query is running. The query holds only a
    // pointer, so the flag must live until checkValidity returns.
    std::atomic<bool> cancel{false};
    Query q;
    // In 16 bits the formula has easy counterexamples: with x = y = 64 and z = 0 each cube wraps
    // to 0, and the query could end before the cancel.
    q.arith = Arith::Unbounded;
    q.timeoutMs = 600000;
    q.cancel = &cancel;
    auto start = std::chrono::steady_clock::now();
    // The pause lets the query normally get under way first, so that the cancel meets a working
    // solver.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cancel = true;
    });
    SolverResult r = checkValidity(f, q);
    // Joined before the checks, since destroying a thread that is still joinable ends the whole
    // program.
    stopper.join();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.answer, Answer::Unknown);
    // Far below the ten-minute limit, so only the cancel can explain an Unknown this early, yet
    // loose enough for a slow machine.
    EXPECT_LT(seconds, 60.0);
}

} // namespace
} // namespace kora::smt

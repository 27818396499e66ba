#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <unordered_set>

#include "notation.h"
#include "prover/prove.h"
#include "prover/rules.h"
#include "run/prove.h"
#include "terms/bigstack.h"
#include "terms/keep.h"
#include "vcgen/hoare.h"

namespace kora {
namespace {

using testing::term;

// Repeats proveCondition until no step applies, as the reduction loop does, and
// stops where a step comes back to a formula already reached.
Term reduce(Prover& p, Term f) {
    p.startCondition();
    std::unordered_set<Term> reached{f};
    while (Step s = p.proveCondition(f)) {
        if (!reached.insert(s.term).second) break;
        f = s.term;
    }
    return f;
}

TEST(ProveCondition, Rules) {
    struct Case {
        const char* in;
        const char* out; // nullptr: no step
        int rule;
    };
    const Case cases[] = {
        {"imp(eq(x,5),gt(x,3))", "imp(true,gt(5,3))", 1},
        // the right side is simplified before it is substituted; its definedness
        // is the new hypothesis
        {"imp(eq(x,sum(1,1)),P(x,y))", "imp(con(true,true),P(2,y))", 1},
        {"imp(eq(x,quot(a,b)),lt(x,c))", "imp(con(true,con(true,ne(b,0))),lt(quot(a,b),c))", 1},
        // x occurs on the right: rule 5 when the conclusion is an implication, else rule 6
        {"imp(eq(x,sum(x,1)),imp(P(x),Q(x)))", "imp(con(eq(x,sum(x,1)),P(x)),Q(x))", 5},
        {"imp(eq(x,sum(x,1)),gt(x,0))", "imp(eq(0,1),gt(x,0))", 6},
        // an element equation: the index and right side simplified, only the right
        // side's definedness kept
        {"imp(eq(aref(a,i),0),eq(aref(a,i),0))", "imp(true,eq(aref(update(a,i,0),i),0))", 2},
        {"imp(eq(aref(a,quot(i,j)),sum(1,1)),P(a))", "imp(con(true,true),P(update(a,quot(i,j),2)))",
         2},
        {"imp(eq(aref(a,a),0),imp(P(x),Q(x)))", "imp(con(eq(aref(a,a),0),P(x)),Q(x))", 5},
        // the array part of an element read on the right is not an occurrence
        {"imp(eq(aref(a,i),aref(a,j)),P(a))", "imp(true,P(update(a,i,aref(a,j))))", 2},
        // one conjunct at a time, the left one first
        {"con(gt(x,0),gt(y,0))", "con(lt(0,x),gt(y,0))", 3},
        {"con(P(x),gt(y,0))", "con(P(x),lt(0,y))", 4},
        {"con(P(x),imp(eq(x,1),Q(x)))", "con(P(x),imp(true,Q(1)))", 4},
        {"imp(P(x),imp(Q(x),R(x)))", "imp(con(P(x),Q(x)),R(x))", 5},
        {"imp(P(x),gt(x,0))", "imp(P(x),lt(0,x))", 6},
        {"lt(x,y)", nullptr, 0},
        {"true", nullptr, 0},
        {"false", nullptr, 0},
    };
    Prover p;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        p.startCondition();
        Step s = p.proveCondition(term(c.in));
        if (!c.out) {
            EXPECT_FALSE(s) << termToString(s.term);
            continue;
        }
        ASSERT_TRUE(s);
        EXPECT_EQ(termToString(s.term), termToString(term(c.out)));
        EXPECT_EQ(s.table, Table::Proof);
        EXPECT_EQ(s.rule, c.rule);
    }
}

TEST(ProveCondition, ReductionsEndInTrueOrARemainder) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"imp(eq(x,5),gt(x,3))", "true"},
        {"imp(eq(aref(a,i),0),eq(aref(a,i),0))", "true"},
        {"imp(con(le(0,x),eq(y,sum(x,1))),lt(0,y))", "imp(le(0,x),lt(0,sum(x,1)))"},
        {"imp(con(eq(x,prod(x,y)),le(y,0)),lt(y,x))", "imp(con(eq(x,prod(x,y)),le(y,0)),lt(y,x))"},
        {"imp(lt(x,y),imp(lt(y,z),le(x,z)))", "imp(con(lt(x,y),lt(y,z)),le(x,z))"},
        {"imp(gt(x,y),ge(x,y))", "true"},
        {"imp(con(le(a,b),le(b,c)),le(a,c))", "true"},
        {"imp(Prefix(q,t),Prefix(enQ(q,x),t))", "imp(Prefix(q,t),eq(x,aref(t,sum(length(q),1))))"},
        // false for x = -1: the quotient is not taken into the sum
        {"imp(true,eq(sum(quot(x,2),1),quot(sum(x,2),2)))",
         "eq(sum(quot(x,2),1),quot(sum(x,2),2))"},
    };
    Prover p;
    for (const Case& c : cases)
        EXPECT_EQ(termToString(reduce(p, term(c.in))), termToString(term(c.out))) << c.in;
}

TEST(ProveCondition, CurryingAndMergingCycleInTheReduction) {
    // Rule 40 of the formula table curries out the element equation, which rule 2
    // cannot use (its index names the array), and rule 5 merges it back.
    Prover p;
    Term f = term("imp(con(eq(aref(a,a),0),P(x)),Q(1))");
    Step s1 = p.proveCondition(f);
    ASSERT_TRUE(s1);
    EXPECT_EQ(s1.rule, 6);
    EXPECT_EQ(s1.redexRule, 40);
    Step s2 = p.proveCondition(s1.term);
    ASSERT_TRUE(s2);
    EXPECT_EQ(s2.rule, 5);
    EXPECT_EQ(s2.term, f);
}

TEST(Budget, StopsNestedFixpointsAndCountsTheirSteps) {
    ProverOptions opts;
    opts.maxSteps = 3;
    Prover p(opts);
    p.startCondition();
    // 1 + 1 + ... + 1: the expression fixpoint needs one step per literal.
    Term sum = term("sum(1,sum(1,sum(1,sum(1,sum(1,1)))))");
    Term reached = p.simplifyExprFixpoint(sum);
    EXPECT_EQ(p.stopReason(), Stop::Budget);
    EXPECT_EQ(p.steps(), 3);
    EXPECT_EQ(reached, term("sum(1,sum(1,4))"));
    // proveCondition takes no step once stopped, until the next condition.
    EXPECT_FALSE(p.proveCondition(term("gt(x,0)")));
    p.startCondition();
    EXPECT_EQ(p.stopReason(), Stop::None);
    EXPECT_TRUE(p.proveCondition(term("gt(x,0)")));
    EXPECT_EQ(p.steps(), 1);
    // An unlimited budget reaches the end.
    opts.maxSteps = 0;
    Prover q(opts);
    EXPECT_EQ(q.simplifyExprFixpoint(sum), term("6"));
    EXPECT_FALSE(q.stopped());
}

TEST(Budget, ResultsCutShortAreNotRemembered) {
    // Rule 1 simplifies the right side to a fixpoint before substituting it.
    Term f = term("imp(eq(x,sum(1,sum(1,1))),P(x))");
    for (bool memo : {true, false}) {
        SCOPED_TRACE(memo);
        ProverOptions opts;
        opts.memo = memo;
        Prover p(opts);
        int polls = 0;
        // The End key after the first nested step (the proof step polls once too).
        p.setInterrupt([&] { return ++polls > 2; });
        p.startCondition();
        EXPECT_EQ(p.proveCondition(f).term, term("imp(con(true,con(true,true)),P(sum(1,2)))"));
        EXPECT_EQ(p.stopReason(), Stop::Interrupt);
        p.setInterrupt([] { return false; });
        p.startCondition();
        EXPECT_EQ(p.proveCondition(f).term, term("imp(con(true,con(true,true)),P(3))"));
        EXPECT_EQ(p.simplifyExprFixpoint(f->arg(0)->arg(1)), term("3"));
        EXPECT_FALSE(p.stopped());
    }
}

// Random formulas over a few variables, for comparing memo tables on and off.
class RandomFormulas {
  public:
    explicit RandomFormulas(unsigned seed) : rng_(seed) {}

    Term expr(int depth) {
        int k = pick(depth <= 0 ? 3 : 10);
        switch (k) {
        case 0: return mkInt(static_cast<int16_t>(pick(5) - 2));
        case 1: return mkId(var());
        case 2: return pick(2) ? mkId(intern("a")) : mkConst(intern("C"));
        case 3: return mkSum(expr(depth - 1), expr(depth - 1));
        case 4: return mkDiff(expr(depth - 1), expr(depth - 1));
        case 5: return mkProd(expr(depth - 1), expr(depth - 1));
        case 6:
            return pick(2) ? mkQuot(expr(depth - 1), expr(depth - 1))
                           : mkMod(expr(depth - 1), expr(depth - 1));
        case 7: return mkNeg(expr(depth - 1));
        case 8:
            return mkAref(mkUpdate(mkId(intern("a")), expr(depth - 2), expr(depth - 2)),
                          expr(depth - 1));
        default: return mkAref(mkId(intern("a")), expr(depth - 1));
        }
    }

    Term formula(int depth) {
        int k = pick(depth <= 0 ? 3 : 8);
        switch (k) {
        case 0:
        case 1: {
            static const FormulaTag rels[] = {FormulaTag::Eq, FormulaTag::Ne, FormulaTag::Lt,
                                              FormulaTag::Gt, FormulaTag::Le, FormulaTag::Ge};
            return mkRel(rels[pick(6)], expr(2), expr(2));
        }
        case 2: return pick(2) ? mkTrue() : mkPredcall(intern("P"), listOf({mkId(var())}));
        case 3: return mkNon(formula(depth - 1));
        case 4: return mkCon(formula(depth - 1), formula(depth - 1));
        case 5: return mkDis(formula(depth - 1), formula(depth - 1));
        default: return mkImp(formula(depth - 1), formula(depth - 1));
        }
    }

  private:
    int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    Symbol var() {
        static const char* names[] = {"x", "y", "z"};
        return intern(names[pick(3)]);
    }
    std::mt19937 rng_;
};

TEST(Memo, SameResultsOnAndOff) {
    ProverOptions on, off;
    on.maxSteps = off.maxSteps = 5000;
    off.memo = false;
    Prover withMemo(on), without(off);
    std::vector<Term> conditions;
    RandomFormulas gen(20261223);
    for (int i = 0; i < 300; ++i)
        conditions.push_back(gen.formula(4));
    for (const char* c : {"imp(eq(x,5),gt(x,3))", "imp(con(le(0,x),eq(y,sum(x,1))),lt(0,y))",
                          "imp(con(dis(eq(x,0),lt(0,x)),dis(eq(y,0),lt(0,y))),le(0,sum(x,y)))",
                          "imp(le(0,y),con(imp(lt(0,x),lt(0,z)),con(imp(lt(y,x),le(y,x)),"
                          "imp(lt(0,y),le(0,y)))))",
                          "con(imp(le(0,x),P(x)),lt(0,x))"})
        conditions.push_back(term(c));
    int compared = 0;
    for (Term f : conditions) {
        SCOPED_TRACE(termToString(f));
        Term a = reduce(withMemo, f);
        bool cut = withMemo.stopped();
        Term b = reduce(without, f);
        cut = cut || without.stopped();
        if (cut) continue; // a budget cut may fall at different places
        ++compared;
        EXPECT_EQ(a, b);
        withMemo.startCondition();
        without.startCondition();
        EXPECT_EQ(withMemo.simplifyFixpoint(f), without.simplifyFixpoint(f));
    }
    EXPECT_GT(compared, 250);
}

// prefix + i, appended rather than written `"x" + std::to_string(i)`: GCC 12
// warns falsely of an overlapping copy in the latter when it optimises.
std::string numbered(const char* prefix, int i) {
    return std::string(prefix).append(std::to_string(i));
}

// imp(le(0, y), con(imp(lt(0, x1), lt(0, y1)), ... con(..., imp(lt(0, xn), lt(0, yn)))))
Term implications(int n) {
    Term c = nullptr;
    for (int i = n; i >= 1; --i) {
        Term x = mkId(intern(numbered("x", i))), y = mkId(intern(numbered("y", i)));
        Term im = mkImp(mkLt(mkInt(0), x), mkLt(mkInt(0), y));
        c = c ? mkCon(im, c) : im;
    }
    return mkImp(mkLe(mkInt(0), mkId(intern("y"))), c);
}

TEST(Memo, ConjunctionOfImplicationsIsNotExponential) {
    Term f = implications(16);
    ProverOptions off;
    off.memo = false;
    Prover withMemo, without(off);
    withMemo.startCondition();
    without.startCondition();
    EXPECT_FALSE(withMemo.proveCondition(f));
    EXPECT_FALSE(without.proveCondition(f));
    EXPECT_LT(withMemo.stepCalls(), 1000);
    EXPECT_GT(without.stepCalls(), 100 * withMemo.stepCalls());
}

// stepsToTrue descends a long hypothesis through rules 26 and 27 without
// building the implications it examines, and its answers are remembered right.
TEST(Memo, StepsToTrueBuildsNoImplications) {
    Term c = mkLe(mkId(intern("a")), mkId(intern("b")));
    Term hyp = mkLt(mkId(intern("a")), mkId(intern("b"))); // imp(hyp, c) steps to true by rule 31
    Term h = nullptr;
    for (int i = 0; i < 200; ++i) {
        Term atom = mkPredcall(intern(numbered("H", i)), nil());
        h = h ? mkCon(atom, h) : atom;
    }
    Term yes = mkImp(mkCon(h, hyp), c), first = mkImp(mkCon(hyp, h), c), no = mkImp(h, c);
    for (bool memo : {true, false}) {
        SCOPED_TRACE(memo);
        ProverOptions opts;
        opts.memo = memo;
        Prover p(opts);
        size_t nodes = termCount();
        for (int round = 0; round < 2; ++round) {
            EXPECT_TRUE(p.stepsToTrue(yes));
            EXPECT_FALSE(p.stepsToTrue(no));
            EXPECT_TRUE(p.stepsToTrue(first));
        }
        EXPECT_EQ(termCount(), nodes);
    }
}

// A hypothesis whose two halves are one node, 40 times over: 2^40 paths, walked
// once each only without the memo tables.
TEST(Memo, StepsToTrueWalksASharedHypothesisOnce) {
    Term h = mkPredcall(intern("H"), nil());
    for (int i = 0; i < 40; ++i)
        h = mkCon(h, h);
    Prover p;
    EXPECT_FALSE(p.stepsToTrue(mkImp(h, mkPredcall(intern("C"), nil()))));
    EXPECT_LT(p.stepCalls(), 200);
}

// A long hypothesis is indexed along its spine of conjunctions: every suffix
// of random spines asked about, from the top down and from the bottom up (so
// that the index grows at its top), with and without a tail that is no spine,
// gives the answers of the walk through it without memo tables.
TEST(Memo, StepsToTrueOfLongHypothesesAsWithoutTheIndex) {
    std::mt19937 rng(20261226);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto expr = [&] {
        return pick(2) ? mkInt(static_cast<int16_t>(pick(3)))
                       : mkId(intern(numbered("v", pick(3))));
    };
    auto atom = [&]() -> Term {
        static const FormulaTag rels[] = {FormulaTag::Lt, FormulaTag::Gt, FormulaTag::Le,
                                          FormulaTag::Ge, FormulaTag::Eq};
        if (pick(40) == 0) return mkFalse();
        return mkRel(rels[pick(5)], expr(), expr());
    };
    ProverOptions off;
    off.memo = false;
    int proved = 0;
    for (int round = 0; round < 60; ++round) {
        const TermMark mark = markTerms();
        {
            Prover with, without(off);
            Term tail = pick(3) == 0 ? mkCon(mkCon(atom(), atom()), atom()) : atom();
            std::vector<Term> suffixes{tail};
            for (int n = 10 + pick(30); n > 0; --n)
                suffixes.push_back(mkCon(atom(), suffixes.back()));
            if (pick(2)) std::reverse(suffixes.begin(), suffixes.end());
            for (Term h : suffixes)
                for (int q = 0; q < 4; ++q) {
                    Term y = pick(4) ? atom() : mkDis(atom(), mkDis(atom(), atom()));
                    Term f = mkImp(h, y);
                    const bool yes = with.stepsToTrue(f);
                    ASSERT_EQ(yes, without.stepsToTrue(f)) << termToString(f);
                    proved += yes;
                }
        }
        releaseTerms(mark);
    }
    EXPECT_GT(proved, 1000);
    EXPECT_LT(proved, 6000);
}

TEST(Memo, NodesReleasedBetweenCommandsAreForgotten) {
    Prover p;
    TermMark mark = markTerms();
    Term f = term("gt(sum(u1,1),v1)");
    EXPECT_TRUE(p.simplifyFormulaStep(f));
    releaseTerms(mark);
    p.startCondition();
    // New nodes may now sit at the old addresses; the memo table must not answer.
    Term g = term("lt(u2,u2)");
    Step s = p.simplifyFormulaStep(g);
    ASSERT_TRUE(s);
    EXPECT_EQ(s.term, mkFalse());
}

// A right-nested sum of n literals 1.
Term longSum(int n) {
    Term e = mkInt(1);
    for (int i = 1; i < n; ++i)
        e = mkSum(mkInt(1), e);
    return e;
}

TEST(DeepTerms, OnALargeStack) {
    bool ran = runWithStack([] {
        Prover p;
        // a sum of 50,000 literals: its one step lies at the bottom
        Term sum = longSum(50000);
        Step s = p.simplifyExprStep(sum);
        ASSERT_TRUE(s);
        EXPECT_EQ(s.rule, 40);
        EXPECT_EQ(s.redexRule, 6);
        EXPECT_EQ(s.term->depth, sum->depth - 1);
        // a conjunction of 10,000 atoms, the last with a step
        Term con = mkLt(mkInt(0), mkId(intern("x")));
        con = mkCon(mkGt(mkId(intern("x")), mkInt(0)), con);
        for (int i = 0; i < 10000; ++i)
            con = mkCon(mkPredcall(intern(numbered("P", i)), nil()), con);
        p.startCondition();
        Step c = p.proveCondition(con);
        ASSERT_TRUE(c);
        EXPECT_EQ(c.rule, 4);
        EXPECT_EQ(c.redexRule, 1);
        // 10,000 nested implications: merged one by one from the top
        Term imp = mkLe(mkInt(0), mkId(intern("x")));
        for (int i = 0; i < 10000; ++i)
            imp = mkImp(mkPredcall(intern(numbered("H", i)), nil()), imp);
        Step m = p.proveCondition(imp);
        ASSERT_TRUE(m);
        EXPECT_EQ(m.rule, 5);
        EXPECT_EQ(p.simplifyFixpoint(mkImp(mkTrue(), imp)), imp);
        EXPECT_FALSE(p.stopped());
    });
    EXPECT_TRUE(ran);
}

TEST(DeepTerms, ASmallStackStopsInsteadOfOverflowing) {
    Term sum = longSum(200000);
    bool ran = runWithStack(
        [&] {
            Prover p;
            p.startCondition();
            p.simplifyExprStep(sum);
            EXPECT_EQ(p.stopReason(), Stop::Stack);
        },
        size_t(4) << 20);
    EXPECT_TRUE(ran);
}

// Random programs over the random formulas: assignments to variables and to
// array elements, blocks with assertions between statements, IF with and
// without ELSE, WHILE with and without a variant.
class RandomPrograms {
  public:
    explicit RandomPrograms(unsigned seed) : rng_(seed), formulas_(seed + 1) {}

    Term program() { return mkProg(formulas_.formula(2), stmt(3), formulas_.formula(3)); }

  private:
    Term stmt(int depth) {
        switch (pick(depth <= 0 ? 2 : 7)) {
        case 0: return mkAssign(var(), formulas_.expr(2));
        case 1: {
            Symbol a = intern("a");
            return mkAssign(a, mkUpdate(mkId(a), formulas_.expr(1), formulas_.expr(1)));
        }
        case 2:
        case 3: {
            Term list = mkMklist(stmt(depth - 1));
            for (int n = pick(5); n > 0; --n) {
                Term s = stmt(depth - 1);
                list = s->is(StmtTag::Assign) ? mkAppass(list, s)
                                              : mkApp(list, formulas_.formula(1), s);
            }
            return mkBlock(nil(), list);
        }
        case 4: return mkIt(formulas_.formula(1), stmt(depth - 1));
        case 5: return mkIte(formulas_.formula(1), stmt(depth - 1), stmt(depth - 1));
        default:
            return mkWhile(formulas_.formula(1), pick(2) ? mkInt(0) : formulas_.expr(1),
                           formulas_.formula(2), stmt(depth - 1));
        }
    }
    int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    Symbol var() {
        static const char* names[] = {"x", "y", "z"};
        return intern(names[pick(3)]);
    }
    std::mt19937 rng_;
    RandomFormulas formulas_;
};

// The report of a program (traced or not) and every reduction's counts, with a prover
// that resumes its steps or one that searches from the root. Terms are made
// and released inside, so that the marks one prover leaves on the nodes play
// no part in the other's run.
std::string tracedRun(unsigned seed, bool resume, bool trace, long maxSteps, size_t releaseBytes) {
    const TermMark mark = markTerms();
    std::string out;
    {
        Term prog = RandomPrograms(seed).program();
        StringSink log, console;
        BatchHost host(log, console, trace);
        ProverOptions popts;
        popts.resume = resume;
        popts.maxSteps = 0;
        Prover prover(popts);
        RunOptions ropts;
        ropts.maxSteps = maxSteps;
        ropts.releaseBytes = releaseBytes;
        ropts.ruleNames = true;
        RunResult r = proveProgram(prog, host, prover, ropts);
        out = log.text() + console.text();
        for (const ConditionResult& c : r.reports)
            out += "\n#" + std::to_string(c.number) + " steps " + std::to_string(c.reduced.steps) +
                   " proof steps " + std::to_string(c.reduced.proofSteps) + " stop " +
                   std::to_string(static_cast<int>(c.reduced.stop));
    }
    releaseTerms(mark);
    return out;
}

TEST(Reduction, ResumingGivesTheStepsOfTheSearchFromTheRoot) {
    // Budgets that cut reductions short in mid-step, and releases inside them.
    const long budgets[] = {0, 40, 300};
    int reports = 0;
    for (unsigned seed = 1; seed <= 1000; ++seed) {
        const long budget = budgets[seed % 3];
        const size_t releaseBytes = seed % 2 ? size_t(64) << 10 : 0;
        // Without the trace, the formulas are made only at the end.
        const bool trace = seed % 4 != 0;
        std::string resumed = tracedRun(seed, true, trace, budget, releaseBytes);
        std::string searched = tracedRun(seed, false, trace, budget, releaseBytes);
        ASSERT_EQ(resumed, searched) << "program " << seed;
        reports += resumed.find("Verification Condition") != std::string::npos;
    }
    EXPECT_GT(reports, 900);
}

// The count and the rules after each step of a Reduction of f (made inside,
// in a window of its own) and the formula reached, resuming or searching
// from the root.
std::string reduced(const char* f, bool resume) {
    const TermMark mark = markTerms();
    ProverOptions opts;
    opts.resume = resume;
    Prover p(opts);
    p.startCondition();
    Reduction r(p, term(f));
    std::string out;
    while (Step s = r.step())
        out += std::to_string(p.steps()) + ":" + std::to_string(s.rule) + "/" +
               std::to_string(s.redexRule) + " ";
    out += termToString(r.formula());
    releaseTerms(mark);
    return out;
}

// A first kid with no step whose search counts a step (the fixpoint of
// expression rule 4 on eq(z, y), which rewrites but never to true): the
// search from the root counts it again when it passes it on the way to the
// second kid.
TEST(Reduction, AFirstKidThatCountsStepsIsAskedAgain) {
    for (const char* f :
         {"con(le(aref(update(a,z,C),y),C),con(eq(1,1),con(eq(2,2),eq(3,3))))",
          "con(con(eq(0,0),le(aref(update(a,z,C),y),C)),con(eq(1,1),eq(sum(1,1),2)))"}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(reduced(f, true), reduced(f, false));
    }
}

// The rules before imp rules 8 and 9 (and proof rule 6 above them) read
// only the roots of the kids: the walk goes on below them while a kid keeps
// its root, and takes them again when it changes (con to eq for proof rule
// 1, con to imp for proof rule 5) or when the kid becomes equal to the other
// one (rule 7, after rule 35 or 20). Each new kid has a step of its own,
// which the rules above come before. So with the first side of an equation,
// unless it is a sum (whose kids rules 26 to 31 compare).
TEST(Reduction, AKidThatChangesItsRootOrMeetsTheOtherKid) {
    for (const char* f : {
             "imp(con(con(lt(x,sum(1,1)),lt(y,1)),lt(z,1)),con(lt(x,sum(1,1)),con(lt(y,1),lt(z,1)))"
             ")",
             "imp(con(true,non(non(lt(x,1)))),non(non(lt(x,1))))",
             "imp(con(true,eq(x,sum(1,1))),le(x,2))",
             "imp(lt(x,1),con(true,imp(lt(y,1),lt(z,sum(1,1)))))",
             "imp(lt(x,sum(1,1)),con(con(true,lt(x,sum(1,1))),true))",
             "imp(con(con(con(lt(x,1),lt(y,1)),lt(z,1)),lt(w,sum(1,1))),lt(w,sum(1,1)))",
             // equation rule 32 on an array read and on a sum
             "eq(aref(update(update(a,1,5),2,6),3),aref(a,3))",
             "eq(aref(update(update(a,1,sum(x,1)),2,6),1),x)",
             "eq(sum(x,aref(update(a,1,sum(1,1)),1)),x)",
             "eq(sum(sum(1,aref(update(a,1,5),2)),y),sum(1,aref(a,2)))",
         }) {
        SCOPED_TRACE(f);
        EXPECT_EQ(reduced(f, true), reduced(f, false));
    }
}

// Formulas with long spines, whose steps lie far below the root: sums,
// differences and products of many operands nested to the left or to the
// right, long conjunctions and disjunctions, over random small parts.
class RandomSpines {
  public:
    explicit RandomSpines(unsigned seed) : rng_(seed), parts_(seed + 7) {}

    Term formula() {
        switch (pick(4)) {
        case 0: return relation(spine(), parts_.expr(1));
        case 1: return chain(FormulaTag::Con);
        case 2: return mkImp(parts_.formula(2), chain(pick(2) ? FormulaTag::Con : FormulaTag::Dis));
        default:
            return mkCon(mkImp(parts_.formula(1), relation(spine(), spine())),
                         chain(FormulaTag::Con));
        }
    }

  private:
    Term spine() {
        const bool left = pick(2);
        Term e = parts_.expr(1);
        for (int n = 5 + pick(40); n > 0; --n) {
            Term x = pick(3) ? mkInt(static_cast<int16_t>(pick(3))) : parts_.expr(1);
            const ExprTag tag = pick(4) ? ExprTag::Sum : pick(2) ? ExprTag::Diff : ExprTag::Prod;
            e = left ? mkBinary(tag, e, x) : mkBinary(tag, x, e);
        }
        return e;
    }
    Term relation(Term a, Term b) {
        static const FormulaTag rels[] = {FormulaTag::Eq, FormulaTag::Ne, FormulaTag::Lt,
                                          FormulaTag::Gt, FormulaTag::Le, FormulaTag::Ge};
        return mkRel(rels[pick(6)], a, b);
    }
    Term chain(FormulaTag tag) {
        const bool left = pick(2);
        Term f = part();
        for (int n = 3 + pick(30); n > 0; --n) {
            Term g = part();
            Term a = left ? f : g, b = left ? g : f;
            f = tag == FormulaTag::Con ? mkCon(a, b) : mkDis(a, b);
        }
        return f;
    }
    Term part() { return pick(4) ? parts_.formula(1) : relation(spine(), parts_.expr(1)); }
    int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    std::mt19937 rng_;
    RandomFormulas parts_;
};

// Every step of a reduction of a random spine: the count, the rule of its
// redex, the key and (when asked) the formula; made and released inside.
std::string spineRun(unsigned seed, bool resume, bool formulas, long maxSteps) {
    const TermMark mark = markTerms();
    std::string out;
    {
        ProverOptions opts;
        opts.resume = resume;
        opts.maxSteps = maxSteps;
        opts.memo = seed % 5 != 0;
        Prover p(opts);
        p.startCondition();
        Reduction r(p, RandomSpines(seed).formula());
        const TermMark base = markTerms();
        std::unordered_set<uint64_t> keys{r.key()};
        long taken = 0;
        while (Step s = r.step()) {
            // Every 17 steps of one spine in three, the arena is released and
            // the formula made again, as a long reduction does.
            if (seed % 3 == 1 && ++taken % 17 == 0) r.restart(keepOnly(r.formula(), base));
            out += std::to_string(p.steps()) + " " +
                   std::to_string(static_cast<int>(s.redexTable)) + "/" +
                   std::to_string(s.redexRule) + " " + std::to_string(r.key()) + "\n";
            if (formulas) out += termToString(r.formula()) + "\n";
            if (!keys.insert(r.key()).second) break; // a cycle
        }
        out += termToString(r.formula()) + (p.stopped() ? " stopped" : "");
    }
    releaseTerms(mark);
    return out;
}

TEST(Reduction, ResumingDeepInLongSpinesGivesTheStepsOfTheSearchFromTheRoot) {
    const long budgets[] = {3000, 60, 700};
    const unsigned seeds = getenv("KORA_SPINES") ? unsigned(atoi(getenv("KORA_SPINES"))) : 400;
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        const long budget = budgets[seed % 3];
        const bool formulas = seed % 2 != 0;
        ASSERT_EQ(spineRun(seed, true, formulas, budget), spineRun(seed, false, formulas, budget))
            << "spine " << seed;
    }
}

// The walk's multiset of targets against std::multiset: keys that collide in
// the table, removed in any order, and the largest key.
TEST(Reduction, KeyCountsIsAMultiset) {
    std::mt19937_64 rng(7);
    KeyCounts keys;
    std::multiset<uint64_t> model;
    std::vector<uint64_t> pool;
    for (int i = 0; i < 300; ++i)
        pool.push_back(i % 3 == 0 ? rng() : (rng() % 40) << 20);
    pool.push_back(~uint64_t(0) - 1);
    for (int round = 0; round < 20000; ++round) {
        const uint64_t k = pool[rng() % pool.size()];
        if (model.count(k) && rng() % 2) {
            keys.remove(k);
            model.erase(model.find(k));
        } else {
            keys.add(k);
            model.insert(k);
        }
        const uint64_t probe = pool[rng() % pool.size()];
        ASSERT_EQ(keys.contains(probe), model.count(probe) > 0) << round;
    }
}

// The walk's key is the linear hash of the formula it describes, step by step.
TEST(Reduction, KeyFollowsTheFormula) {
    Term f = term("imp(true,con(con(eq(1,1),con(P(x),eq(sum(1,1),2))),con(eq(y,y),lt(0,1))))");
    Prover p;
    p.startCondition();
    Reduction r(p, f);
    EXPECT_EQ(r.key(), f->linear);
    int steps = 0;
    while (Step s = r.step()) {
        ++steps;
        EXPECT_EQ(r.key(), r.formula()->linear);
        EXPECT_NE(r.previous(), r.formula());
    }
    EXPECT_EQ(r.formula(), term("P(x)"));
    EXPECT_GT(steps, 6);
}

} // namespace
} // namespace kora

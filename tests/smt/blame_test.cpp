#include "smt/blame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "smt/explain.h"

namespace kora::smt {
namespace {

ExplainRun explain(const char* text) {
    NullSink console;
    ExplainOptions opts;
    opts.timeoutMs = 1500;
    return explainText(text, opts, console);
}

// The one false condition of a run.
const ConditionOpinion& falseOne(const ExplainRun& run) {
    // Static, so the reference handed back on failure outlives the call. Its blame is empty, so
    // the caller's ASSERT_TRUE(c.blame) ends the test before anything is dereferenced.
    static const ConditionOpinion none;
    for (const auto& c : run.conditions)
        if (c.blame) return c;
    ADD_FAILURE() << "no false condition";
    return none;
}

TEST(Blame, AWrongPostconditionIsShownByAFailingRun) {
    // At x = 0, y = 0 the test x > y fails and ELSE sets m to 0. Then m >= x holds but m > y does
    // not, so one conjunct of the two is blamed.
    ExplainRun run = explain("{true}\nif x > y then m := x else m := y\n{m >= x and m > y}\n");
    const ConditionOpinion& c = falseOne(run);
    ASSERT_TRUE(c.blame);
    ASSERT_EQ(c.blame->failing.size(), 1u);
    EXPECT_EQ(c.blame->failing[0].text, "m > y");
    EXPECT_EQ(c.blame->failing[0].line, 3);
    EXPECT_EQ(c.blame->failing[0].column, 13);
    EXPECT_EQ(c.origin.stateWords, "when the program starts");
    ASSERT_TRUE(c.blame->run);
    EXPECT_EQ(c.blame->run->annotation, "m > y");
    EXPECT_EQ(c.blame->run->line, 3);
    // rfind from position 0 can match only at the start, so this checks a prefix and leaves the
    // rest of the description free.
    EXPECT_EQ(describeRun(*c.blame->run)
                  .rfind("a run from x = 0, y = 0 fails at line 3: the "
                         "postcondition m > y does not hold at the end",
                         0),
              0u)
        << describeRun(*c.blame->run);
    EXPECT_EQ(explainDiagnostics("max.ver", run),
              "max.ver:3:13: error: condition 2 (IF at line 2: ELSE branch) is false: x = 0, y = "
              "0\n");
}

TEST(Blame, ATooWeakInvariantAllowsAStateNoRunReaches) {
    // The invariant forgets n <= 5: it allows i = 5, n = 6, which no run reaches.
    ExplainRun run =
        explain("{n <= 5}\nbegin\n  i := 0;\n  while i < n do {i <= 5}\n    i := i + 1\nend\n"
                "{i <= 5}\n");
    const ConditionOpinion& c = falseOne(run);
    ASSERT_TRUE(c.blame);
    // The body takes i = 5 to 6, which breaks i <= 5, so it is the step through the body that
    // fails and not the entry to the loop.
    EXPECT_EQ(c.origin.role, Role::Preserved);
    ASSERT_EQ(c.blame->failing.size(), 1u);
    EXPECT_EQ(c.blame->failing[0].text, "i <= 5");
    EXPECT_EQ(c.blame->failing[0].line, 4);
    EXPECT_EQ(c.blame->failing[0].column, 19);
    // From n <= 5 the loop stops before i can exceed 5, so there is no failing run to show and the
    // weak text has to explain instead.
    EXPECT_FALSE(c.blame->run);
    EXPECT_NE(c.blame->weak.find("at the start of an iteration of the WHILE at line 4: the "
                                 "invariant allows a state that no run reaches"),
              std::string::npos)
        << c.blame->weak;
}

TEST(Blame, TheBoundOfAVariantIsNamedByTheVariant) {
    // i <> n lets i pass n: the invariant does not keep the variant from going negative.
    ExplainRun run = explain("{n >= 0}\nbegin\n  i := 0;\n  while i <> n do [n - i] {i >= 0}\n"
                             "    i := i + 1\nend\n{i = n}\n");
    const ConditionOpinion& c = falseOne(run);
    ASSERT_TRUE(c.blame);
    EXPECT_EQ(c.origin.role, Role::VariantBound);
    ASSERT_EQ(c.blame->failing.size(), 1u);
    // This text stands nowhere in the program: the bound is made from the variant n - i, and the
    // column is that of the variant inside its brackets.
    EXPECT_EQ(c.blame->failing[0].text, "n - i >= 0");
    EXPECT_EQ(c.blame->failing[0].column, 20);
    // Real runs start with n >= 0 and stop at i = n, so n - i never drops below 0. Only the
    // invariant admits a state such as i = 1, n = 0.
    EXPECT_FALSE(c.blame->run);
    EXPECT_NE(c.blame->weak.find("the invariant may be too weak"), std::string::npos)
        << c.blame->weak;
}

// A condition's run fails at that condition's own goal, or there is none; the
// values it starts from are only those it reads before it assigns them.
TEST(Blame, EachConditionsRunFailsAtItsOwnGoalFromWhatItReads) {
    const struct {
        const char* text;
        int number;          // the condition
        const char* run;     // its run as described, "" for none
        const char* command; // the replay command's arguments after the file
    } cases[] = {
        // Every run fails at the assertion: the postcondition's condition has none.
        {"{true}\nbegin x := 0; {x = 1} y := x end\n{y = 2}", 1,
         "a run from all 0 fails at line 2: the assertion x = 1 does not hold here (x = 0, y = 0)",
         ""},
        {"{true}\nbegin x := 0; {x = 1} y := x end\n{y = 2}", 2, "", ""},
        // i is assigned before it is read: only n is a start value.
        {"{n > 3}\nbegin i := 1; s := i + n end\n{s = n}", 1,
         "a run from n = 4 fails at line 3: the postcondition s = n does not hold at the end (i = "
         "1, n = 4, s = 5)",
         " n=4"},
        // The run starts from the counterexample's sequence.
        {"{length(q) > 0}\nx := 1\n{q = enQ(Null, 0)}", 1,
         "a run from q = [1] fails at line 3: the postcondition q = enQ(Null, 0) does not hold "
         "at the end (q = [1], x = 1)",
         " 'q=[1]'"},
    };
    for (const auto& c : cases) {
        ExplainRun run = explain(c.text);
        ASSERT_GE(run.conditions.size(), size_t(c.number)) << c.text;
        const ConditionOpinion& cond = run.conditions[size_t(c.number - 1)];
        ASSERT_TRUE(cond.blame) << c.text << " " << c.number;
        std::string got = cond.blame->run ? describeRun(*cond.blame->run) : "";
        EXPECT_EQ(got, c.run) << c.text << " " << c.number;
        if (cond.blame->run) {
            EXPECT_EQ(runCommand(*cond.blame->run, "p.ver"),
                      std::string("kora run p.ver") + c.command);
        }
    }
}

TEST(Blame, TheSearchSaysWhenItsBudgetStoppedIt) {
    // Every run holds and takes about 9,000 steps: the budget ends the search.
    ExplainRun run = explain("{true}\nbegin x := 0; y := 0;\n"
                             "  for i := 1 to 4500 do {true} x := x + 1 end\n{x = 4500}\n");
    const ConditionOpinion& c = falseOne(run);
    ASSERT_TRUE(c.blame);
    EXPECT_FALSE(c.blame->run);
    EXPECT_EQ(c.blame->weak.rfind("the search for a failing run stopped after ", 0), 0u)
        << c.blame->weak;
}

// The full-screen program and the browser show each opinion as it comes and
// search for its failing run then, while the solver still asks about the
// conditions after it: the search's seconds count from its first run.
TEST(Blame, TheSearchsTimeStartsWithItsFirstRun) {
    const char kText[] = "{true}\nif x > y then m := x else m := y\n{m >= x and m > y}\n";
    ExplainRun run = explain(kText);
    const ConditionOpinion& c = falseOne(run);
    ProgramRuns runs(run.program, kText, run.where, run.arithmetic);
    std::this_thread::sleep_for(std::chrono::milliseconds(2100)); // the solver's time
    Blame b = blameCondition(runs, c.condition, c.origin, c.opinion);
    EXPECT_TRUE(b.run) << b.weak;
    EXPECT_GT(runs.tried(), 0);
}

TEST(Blame, TheRunIsInTheArithmeticOfTheConditions) {
    const char kText[] = "{x >= 0}\ny := x + 1\n{y > x}\n";
    NullSink console;
    ExplainOptions opts;
    opts.timeoutMs = 1500;
    ExplainRun run = explainText(kText, opts, console);
    ASSERT_EQ(run.conditions.size(), 1u);
    // 16 bits: x = 32767 wraps; the run from the counterexample fails.
    ASSERT_TRUE(run.conditions[0].blame);
    ASSERT_TRUE(run.conditions[0].blame->run);
    EXPECT_EQ(runCommand(*run.conditions[0].blame->run, "w.ver"), "kora run w.ver x=32767");
    // Unbounded, the runs of the same counterexample hold.
    ExplainRun wide = run;
    wide.arithmetic = Arithmetic::Unbounded;
    for (auto& c : wide.conditions)
        c.blame.reset();
    addBlame(wide, kText);
    ASSERT_TRUE(wide.conditions[0].blame);
    EXPECT_FALSE(wide.conditions[0].blame->run);
}

} // namespace
} // namespace kora::smt

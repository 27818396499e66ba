/*
 * Puts small annotated programs through explainText and checks where the blame for a false
 * condition lands: which conjunct fails, at which line and column, and whether a concrete run or
 * only a remark about a weak invariant backs it. Each test keeps the run from explain in a local,
 * because the condition falseOne picks is a reference into it. Lines and columns count from 1 in
 * the program text, so an edit to a program string moves the expected positions.
 */
#include "smt/blame.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace kora::smt

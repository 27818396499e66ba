// Grading in this process: what keeps the specification and what changes it,
// and the result and score the conditions give.

#include <gtest/gtest.h>

#include <string>

#include "grade/grade.h"

namespace {

using namespace kora::grade;

// An exercise whose intermediate assertion is fixed (the invariant is not).
const char kExercise[] = "{ n >= 1 }\n"
                         "begin\n"
                         "  c := 0;\n"
                         "  { c = 0 and n >= 1 } % fixed: the start of the count\n"
                         "  for k := 1 to n do { c = k - 1 }\n"
                         "    c := c + 1\n"
                         "end\n"
                         "{ c = n }\n";

// Fills the holes of a one-line submission whose precondition and loop match kExercise, so a case
// differs from the exercise only in what it passes. A "%" comment runs to the end of its line, so
// an argument that contains one must bring its own newline, as the first case below does; without
// it the closing brace and the rest of the program would be commented out.
std::string program(const std::string& assertion, const std::string& invariant,
                    const std::string& post = "c = n") {
    return "{ n >= 1 } begin c := 0; {" + assertion + "} for k := 1 to n do {" + invariant +
           "} c := c + 1 end {" + post + "}\n";
}

// Spacing and comments in the fixed assertion do not matter, but an added conjunct such as c >= 0
// counts as its absence, even though the result is stronger. The invariant is free: the first case
// writes c + 1 = k where the exercise has c = k - 1, and is still verified.
TEST(GradeSpecification, KeptAsParsedFormulasAndChangedOtherwise) {
    GradeOptions opts;
    opts.opinion = false; // the rules alone decide these
    std::string why;
    auto ex = loadExercise("exercise.ver", kExercise, opts, why);
    ASSERT_TRUE(ex) << why;
    // Only the assertion marked "% fixed" is collected, not the unmarked invariant. The size is
    // asserted, not merely expected, because element 0 is read next.
    ASSERT_EQ(ex->fixed.size(), 1u);
    EXPECT_FALSE(ex->fixed[0].invariant);
    EXPECT_EQ(ex->fixed[0].line, 4);
    struct Case {
        std::string text;
        const char* reason; // "" when kept
    } cases[] = {
        {program("c=0 and n>=1 % spaces and a comment\n", "c + 1 = k"), ""},
        {program("c = 0 and n >= 1 and c >= 0", "c = k - 1"),
         "specification changed: the fixed assertion c=0 AND n>=1 (line 4) is missing"},
        // The fixed assertion as an invariant is not where the exercise has it.
        {"{ n >= 1 } begin c := 0; {true} for k := 1 to n do {c = 0 and n >= 1} c := c + 1 end "
         "{ c = n }",
         "specification changed: the fixed assertion c=0 AND n>=1 (line 4) is missing"},
        {program("c = 0 and n >= 1", "c = k - 1", "c = n + 0"),
         "specification changed: postcondition c=n became c=n+0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Submission s = gradeText(*ex, "s.ver", c.text, opts);
        EXPECT_EQ(s.reason, c.reason);
        // The first character of the reason picks the branch: "" starts with the terminating zero,
        // so the case must be kept and verified; any other text means changed and rejected.
        EXPECT_EQ(s.specification, *c.reason ? "changed" : "kept");
        EXPECT_EQ(s.result, *c.reason ? Result::Rejected : Result::Verified);
    }
}

// A variant needs no "% fixed" mark to be binding. The loop test may be rewritten (0 < i for i >
// 0), but [i + 1] is refused although it decreases just as i does: the expression itself is
// compared, not whether it would serve.
TEST(GradeSpecification, TheExercisesVariantsAreFixed) {
    GradeOptions opts;
    opts.opinion = false;
    std::string why;
    // A loop that ends: a submission may not drop its variant to loop forever.
    auto ex = loadExercise("exercise.ver",
                           "{ n >= 0 }\nbegin\n  i := n;\n  while i > 0 do [i] { i >= 0 }\n"
                           "    i := i - 1\nend\n{ i = 0 }\n",
                           opts, why);
    ASSERT_TRUE(ex) << why;
    ASSERT_EQ(ex->variants.size(), 1u);
    EXPECT_EQ(ex->variants[0].line, 4);
    struct Case {
        const char* text;
        const char* reason; // "" when kept
    } cases[] = {
        {"{ n >= 0 } begin i := n; while 0 < i do [ i ] {i >= 0} i := i - 1 end { i = 0 }", ""},
        {"{ n >= 0 } begin i := n; while i <> 0 do {i >= 0} i := i + 0 end { i = 0 }",
         "specification changed: the variant i (line 4) is missing"},
        {"{ n >= 0 } begin i := n; while i > 0 do [i + 1] {i >= 0} i := i - 1 end { i = 0 }",
         "specification changed: the variant i (line 4) is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Submission s = gradeText(*ex, "s.ver", c.text, opts);
        EXPECT_EQ(s.reason, c.reason);
    }
    // A loop of the exercise without a variant fixes none.
    auto partial = loadExercise("exercise.ver",
                                "{ true } while i > 0 do {true} i := i - 1 { i <= 0 }", opts, why);
    ASSERT_TRUE(partial) << why;
    EXPECT_TRUE(partial->variants.empty());
}

// One annotation plays two roles here, yet must give a single entry, recorded as an invariant;
// that role also shows in the wording of the reason.
TEST(GradeSpecification, AFixedInvariantAfterASemicolonIsOneFixedPart) {
    GradeOptions opts;
    opts.opinion = false;
    std::string why;
    // After ";" the WHILE's invariant is also the assertion in front of it.
    auto ex =
        loadExercise("exercise.ver",
                     "{ n >= 0 }\nbegin\n  i := 0;\n  while i < n do [n - i] {i <= n} % fixed\n"
                     "    i := i + 1\nend\n{ i = n }\n",
                     opts, why);
    ASSERT_TRUE(ex) << why;
    ASSERT_EQ(ex->fixed.size(), 1u);
    EXPECT_TRUE(ex->fixed[0].invariant);
    // The variant n - i is repeated unchanged, so the weakened invariant is the only difference
    // left to report.
    Submission s = gradeText(
        *ex, "s.ver",
        "{ n >= 0 } begin i := 0; while i < n do [n - i] {true} i := i + 1 end { i = n }", opts);
    EXPECT_EQ(s.reason, "specification changed: the fixed invariant i<=n (line 4) is missing");
}

TEST(GradeScore, FromTheConditions) {
    auto cond = [](bool proved, const char* verdict) {
        GradedCondition c;
        c.proved = proved;
        c.verdict = verdict;
        return c;
    };
    Credit credit;
    // The two factors differ so that a score shows which one was applied. When all conditions hold
    // but some only by the verdict "valid", the score is 0.75 whole, not a share of it. Otherwise
    // 0.6 is scaled by the share that holds: 1 of 2 gives 0.3, 1 of 3 gives 0.2.
    credit.beyondRules = 0.75;
    credit.partial = 0.6;
    struct Case {
        std::vector<GradedCondition> conditions;
        Result result;
        const char* score;
    } cases[] = {
        {{cond(true, "proved"), cond(true, "proved")}, Result::Verified, "1.0"},
        {{cond(true, "proved"), cond(true, "unknown")}, Result::Verified, "1.0"},
        {{cond(true, "proved"), cond(false, "valid")}, Result::VerifiedBeyondRules, "0.75"},
        // Proved by the rules but false in 16-bit arithmetic: it does not hold.
        {{cond(true, "proved"), cond(true, "overflow")}, Result::NotVerified, "0.3"},
        {{cond(true, "proved"), cond(false, "false"), cond(false, "unknown")},
         Result::NotVerified,
         "0.2"},
    };
    for (auto& c : cases) {
        Submission s;
        // Starting from the lowest ungraded result means the verified cases pass only if settle
        // raises it.
        s.result = Result::NotVerified;
        s.conditions = c.conditions;
        settle(s, credit);
        EXPECT_EQ(s.result, c.result);
        EXPECT_EQ(scoreText(s.score), c.score);
    }
    // Its one condition is proved, which would otherwise earn 1.0; a rejection outweighs the
    // conditions and scores 0.
    Submission rejected;
    rejected.result = Result::Rejected;
    rejected.conditions = {cond(true, "proved")};
    settle(rejected, credit);
    EXPECT_EQ(rejected.score, 0);
    // Three decimals, rounded, while the shorter scores above carry no trailing zeros beyond the
    // one in "1.0".
    EXPECT_EQ(scoreText(2.0 / 3), "0.667");
}

} // namespace

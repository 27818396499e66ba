#include "smt/hints.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "smt/explain.h"

namespace kora::smt {
namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(KORA_FIXTURES) + "/hints/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

ExplainRun explain(const std::string& text, bool hints = true) {
    NullSink console;
    ExplainOptions opts;
    opts.timeoutMs = 5000;
    opts.hints = hints;
    return explainText(text, opts, console);
}

// The first hint of the first condition that has one.
std::string firstHint(const ExplainRun& run) {
    for (const auto& c : run.conditions)
        if (!c.hints.empty()) return c.hints.front().text;
    return "";
}

// One program for each mistake students make, and the hint it gets.
TEST(Hints, EachMistakeGetsItsHint) {
    struct Case {
        const char* fixture;
        const char* hint;
    };
    const Case cases[] = {
        {"too_weak.ver", "adding r = 2 * i to the invariant at line 6 makes condition 4 hold"},
        {"not_established.ver",
         "adding 0 <= n to the precondition at line 2 makes condition 1 hold"},
        {"guard_off_by_one.ver", "writing the guard at line 5 as i < n makes condition 5 hold"},
        {"missing_bound.ver",
         "adding 0 <= i to the invariant at line 5 makes conditions 3 and 6 hold"},
        {"variant_increases.ver", "writing the variant at line 5 as n - i makes condition 6 hold"},
        {"for_after_body.ver",
         "writing the invariant at line 6 for the state before each pass, as s * 2 = (k - 1) * k, "
         "makes conditions 2, 3 and 5 hold"},
        {"array_off_by_one.ver", "writing the guard at line 5 as i < n makes condition 5 hold"},
        {"mod_negative.ver", "adding 0 <= x to the precondition at line 2 makes condition 1 hold"},
        {"carried.ver",
         "adding 0 <= k and k <= 100 to the invariant at line 5 makes condition 4 hold"},
        {"wrapping_comparison.ver",
         "writing x - y >= 0 at line 2 as x >= y (which cannot wrap around) makes condition 1 "
         "hold"},
        // The program itself is wrong, and a failing run says so: no annotation to mend.
        {"wrong_order.ver", ""},
        {"false_post.ver", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        EXPECT_EQ(firstHint(explain(fixture(c.fixture))), c.hint);
    }
}

// A hint's edit, made in the text, gives a program whose conditions all hold.
TEST(Hints, TheEditInsertsTheCheckedConjunct) {
    std::string text = fixture("missing_bound.ver");
    ExplainRun run = explain(text);
    const Hint* hint = nullptr;
    for (const auto& c : run.conditions)
        if (!c.hints.empty()) hint = &c.hints.front();
    ASSERT_TRUE(hint && hint->edit);
    EXPECT_EQ(hint->edit->insert, " and 0 <= i");
    size_t at = 0;
    for (int line = 1; line < hint->edit->line; ++line)
        at = text.find('\n', at) + 1;
    at += size_t(hint->edit->column - 1);
    EXPECT_EQ(text[at], '}');
    text.insert(at, hint->edit->insert);
    ExplainRun mended = explain(text);
    EXPECT_EQ(explainStatus(mended), 0) << explainReport(mended);

    std::string json = conditionJson(run, run.conditions[2]);
    EXPECT_NE(json.find("\"hints\": [{\"text\": \"adding 0 <= i to the invariant at line 5 makes "
                        "conditions 3 and 6 hold\", \"edit\": {\"line\": 5, \"column\": 33, "
                        "\"insert\": \" and 0 <= i\"}}]"),
              std::string::npos)
        << json;
    EXPECT_NE(explainReport(run).find("  hint:    adding 0 <= i to the invariant at line 5"),
              std::string::npos);
}

TEST(Hints, NoneWhenAllHoldOrWhenNotAsked) {
    ExplainRun fine = explain("{n >= 0}\nbegin\n  i := 0;\n  while i < n do [n - i] {0 <= i and "
                              "i <= n}\n    i := i + 1\nend\n{i = n}\n");
    EXPECT_EQ(explainStatus(fine), 0);
    for (const auto& c : fine.conditions)
        EXPECT_EQ(conditionJson(fine, c).find("\"hints\""), std::string::npos);
    EXPECT_EQ(firstHint(explain(fixture("missing_bound.ver"), false)), "");
}

// Inputs kept away from where a result wraps; a precondition that leaves a
// branch with no run to make is no mend of that branch.
TEST(Hints, SmallerInputsAndNoBranchMadeEmpty) {
    EXPECT_EQ(firstHint(explain("{true}\ny := x + 1\n{y > x}\n")),
              "adding x <= 32766 to the precondition at line 1 makes condition 1 hold");
    ExplainRun sign = explain("{true}\nif x >= 0 then s := 1 else s := -1\n{s * x > 0}\n");
    ASSERT_EQ(sign.conditions.size(), 2u);
    ASSERT_EQ(sign.conditions[1].hints.size(), 1u);
    EXPECT_EQ(sign.conditions[1].hints[0].text,
              "adding -32767 <= x to the precondition at line 1 makes condition 2 hold");
}

// An assertion inside the loop's body must carry the bound as well.
TEST(Hints, ABoundGoesIntoTheAssertionsOfTheBodyToo) {
    ExplainRun run = explain("{n >= 0}\nbegin\n  i := 0;\n  while i < n do [n - i] {i <= n}\n"
                             "    begin\n      i := i + 1;\n      {i <= n}\n      k := i\n"
                             "    end\nend\n{i = n}\n");
    EXPECT_EQ(firstHint(run), "adding 0 <= i to the invariant at line 4 and to the assertion at "
                              "line 7 makes conditions 3 and 6 hold");
}

// Where no change checks, the words name the annotation and a variable it leaves free.
TEST(Hints, InWordsWhenNoChangeChecks) {
    ExplainRun run = explain("{n >= 0}\nbegin\n  s := 0;\n  i := 0;\n  while i < n do [n - i] {0 "
                             "<= i and i <= n}\n    begin\n      s := s + i;\n      i := i + "
                             "1\n    end\nend\n{s >= 0}\n");
    EXPECT_EQ(firstHint(run), "no single change was found that checks: strengthen the invariant "
                              "at line 5, which leaves s free (here s = -1)");
}

// The statements before a loop establish its invariant, and the entry
// condition that is I ==> I says so; the rules' own words stay as they are.
TEST(ExplainWords, TheEntryConditionsSayWhatTheyAre) {
    ExplainRun run = explain(fixture("missing_bound.ver"));
    ASSERT_GE(run.conditions.size(), 2u);
    EXPECT_EQ(conditionName(run, run.conditions[0]),
              "condition 1 (the statements from line 4, which establish the invariant of the "
              "loop at line 5)");
    EXPECT_EQ(conditionName(run, run.conditions[1]),
              "condition 2 (WHILE at line 5: the invariant holds on entry: I ==> I, true by "
              "itself, since the assertion before the loop is its invariant)");
    EXPECT_EQ(originWords(run.conditions[1].origin, run.where),
              "WHILE at line 5: the invariant holds on entry");
}

} // namespace
} // namespace kora::smt

// The second opinion in the output window, asked through the solver's door
// that the program opens (the plugin built next to the binary).

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "driver.h"
#include "shell/initial.h"
#include "shell/opinion_view.h"

namespace kora::test {
namespace {

// Whether this process has opened the solver's plugin.
bool pluginOpened = false;

} // namespace
} // namespace kora::test

// The leak check at the exit of a process that has opened the solver's plugin
// (its library's thread-local storage) can crash the sanitizer's own tracer
// ("Tracer caught signal 11"), a fault of the sanitizer runtime that comes and
// goes with the machine's load. The tests that open it go without the check;
// every other test of this program keeps it.
extern "C" int __lsan_is_turned_off() {
    return kora::test::pluginOpened ? 1 : 0;
}

namespace kora::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

KoraOpinionDoorFn openBuiltDoor(std::string& why) {
    pluginOpened = true;
    std::string path = KORA_BINARY;
    path = path.substr(0, path.find_last_of('/') + 1) + "kora-solver.so";
    void* plugin = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* entry = plugin ? dlsym(plugin, "kora_door_opinions") : nullptr;
    if (!entry) why = dlerror();
    return reinterpret_cast<KoraOpinionDoorFn>(entry);
}

KoraOpinionDoorFn noDoor(std::string& why) {
    why = "no solver here";
    return nullptr;
}

// The conditions of verdicts.ver, one of each verdict among them.
constexpr int kVerdictConditions = 13;

class OpinionTest : public ProgramTest {
  protected:
    void TearDown() override {
        setOpinionDoor(nullptr);
        ProgramTest::TearDown();
    }
    // Proves the verdicts fixture, a snapshot at each of its key waits.
    void proveVerdicts(KeyPlan& plan, const std::string& before = {}) {
        spit("work.ver", fixture("verdicts.ver"));
        plan.keys(" " + before + prove());
        for (int n = 1; n <= kVerdictConditions; ++n)
            plan.snap(std::to_string(n)).keys(" ");
        plan.snap("finished").keys(" " + quit());
    }
};

// The row of the screen text holding `part`, -1 when none does.
int rowWith(const std::string& text, const std::string& part) {
    for (int r = 0; r < 25; ++r)
        if (rowOf(text, r).find(part) != std::string::npos) return r;
    return -1;
}

TEST_F(OpinionTest, EachVerdictHasItsLineBelowTheResultInItsOwnColour) {
    setOpinionDoor(openBuiltDoor);
    KeyPlan plan;
    proveVerdicts(plan);
    ASSERT_TRUE(run(plan));
    const struct {
        int condition;
        const char* line;
        const char* next; // the start of the row below it
    } cases[] = {
        {1, "Second opinion: valid, beyond the rules", ""},
        {2, "Second opinion: false: when x = 0, y = 1; failing: x", "  <> 0 (line 7)"},
        {4, "Second opinion: valid, as the rules say", ""},
        {5, "Second opinion: overflow: x-1 = -32769 wraps to 32", "  when x = -32768, z = 0"},
        {9, "Second opinion: false: when u = 1, v = 1; failing: v", "  = 2 (line 18)"},
        {13, "Second opinion: unknown: the variant's value before", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.condition);
        const std::string& shot = plan.shot(std::to_string(c.condition));
        // The counterexample is the same on every run; a long line breaks at a blank.
        int row = rowWith(shot, c.line);
        ASSERT_GE(row, 0) << shot;
        EXPECT_EQ(rowOf(shot, row + 1).substr(26, std::strlen(c.next)), c.next) << shot;
        // Below the result, never above it.
        int result = std::max(rowWith(shot, "Proof succeeded"), rowWith(shot, "Remains to prove"));
        EXPECT_GT(rowWith(shot, "Second opinion:"), result);
    }
    // Below each header: "n of m" and where the condition comes from.
    const struct {
        int condition;
        const char* origin;
    } origins[] = {{1, "1 of 13: the statements from line 4"},
                   {2, "2 of 13: IF at line 6: THEN branch"},
                   {9, "9 of 13: WHILE at line 11: the invariant and the exit"}};
    for (const auto& o : origins) {
        const std::string& shot = plan.shot(std::to_string(o.condition));
        EXPECT_EQ(rowWith(shot, o.origin), rowWith(shot, "=== Verification Condition No.") + 1)
            << shot;
    }
    // The summary, each count whole on its row.
    const std::string& finished = plan.shot("finished");
    int summary = rowWith(finished, "F I N I S H E D") + 1;
    EXPECT_EQ(rowOf(finished, summary).substr(26),
              "13 conditions: 6 proved, 1 valid, 2 overflow,        |");
    EXPECT_EQ(rowOf(finished, summary + 1).substr(26, 22), "  3 false, 1 unknown  ");
    // The failing run follows a false condition's line.
    EXPECT_THAT(plan.shot("2"), HasSubstr("a run from "));
}

TEST_F(OpinionTest, TheLinesUseTheOpinionColourAndTheWindowKeepsItsOwn) {
    setOpinionDoor(openBuiltDoor);
    spit("work.ver", fixture("verdicts.ver"));
    KeyPlan plan;
    // The attributes of a row's first two cells in the output window.
    auto cellsOf = [](const std::string& part) {
        Screen& s = screen();
        std::string text = s.text();
        int row = rowWith(text, part);
        return row < 0 ? std::string() : s.attrText(row, int(rowOf(text, row).find(part)), 2);
    };
    std::string opinion, header, nextHeader;
    plan.keys(" " + prove()).then([&] {
        opinion = cellsOf("Second opinion:");
        header = cellsOf("=== Verification");
    });
    plan.keys(" ").then([&] { nextHeader = cellsOf("=== Verification"); });
    plan.keys(kEnd + " " + quit());
    ASSERT_TRUE(run(plan));
    EXPECT_EQ(opinion, "31 31");
    EXPECT_EQ(header, "30 30");
    EXPECT_EQ(nextHeader, "30 30");
}

TEST_F(OpinionTest, OptionOffGivesTheScreenWithoutTheDoor) {
    KeyPlan without;
    proveVerdicts(without, toggle("opinion"));
    ASSERT_TRUE(run(without));

    setOpinionDoor(openBuiltDoor);
    KeyPlan off;
    proveVerdicts(off, toggle("opinion"));
    ASSERT_TRUE(run(off));
    for (int n = 1; n <= kVerdictConditions; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(off.shot(std::to_string(n)), without.shot(std::to_string(n)));
        EXPECT_THAT(off.shot(std::to_string(n)), Not(HasSubstr("Second opinion")));
        EXPECT_THAT(off.shot(std::to_string(n)), Not(HasSubstr(" of 13")));
        EXPECT_THAT(off.shot(std::to_string(n)), Not(HasSubstr("End: stop")));
    }
    EXPECT_EQ(off.shot("finished"), without.shot("finished"));
    EXPECT_THAT(off.shot("finished"), Not(HasSubstr("13 conditions")));
}

TEST_F(OpinionTest, EachWaitSaysWhatTheKeysDoOnTheBottomRowAndGivesItBack) {
    const std::string hint = "any key: next  End: stop  Esc: program  \u2191\u2193 PgUp PgDn";
    setOpinionDoor(openBuiltDoor);
    KeyPlan plan;
    proveVerdicts(plan);
    ASSERT_TRUE(run(plan));
    for (int n = 1; n <= kVerdictConditions; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(rowOf(plan.shot(std::to_string(n)), 23).substr(26, hint.size()), hint);
    }
    // After the last condition the key is any key: no hint.
    EXPECT_THAT(plan.shot("finished"), Not(HasSubstr("End: stop")));
}

TEST_F(OpinionTest, EscShowsTheProgramWhereTheConditionComesFrom) {
    const std::string text = fixture("verdicts.ver");
    spit("work.ver", text);
    // Esc at the first two waits (the first statements, the IF's THEN branch),
    // Esc again in the view: where its cursor was.
    auto viewedAt = [&](const std::string& before) {
        std::vector<long> at;
        KeyPlan plan;
        plan.keys(" " + before + prove() + kEsc + kEsc).then([&] { at.push_back(editPosition()); });
        plan.keys(" " + kEsc + kEsc).then([&] { at.push_back(editPosition()); });
        plan.keys(kEnd + " " + quit());
        EXPECT_TRUE(run(plan));
        return at;
    };
    EXPECT_EQ(viewedAt(""),
              (std::vector<long>{long(text.find("y := x * x")), long(text.find("z := 1"))}));
    // Off: the view starts where the last Edit or view left, as before.
    EXPECT_EQ(viewedAt(toggle("opinion")), (std::vector<long>{0, 0}));
    // With the second opinion: at the conjunct of the goal that fails, when
    // the condition is false (the second), else at the origin.
    setOpinionDoor(openBuiltDoor);
    EXPECT_EQ(viewedAt(""),
              (std::vector<long>{long(text.find("y := x * x")), long(text.find("x <> 0"))}));
}

TEST_F(OpinionTest, ADoorThatCannotOpenIsSaidOnce) {
    setOpinionDoor(noDoor);
    KeyPlan plan;
    proveVerdicts(plan);
    ASSERT_TRUE(run(plan));
    EXPECT_THAT(plan.shot("1"), HasSubstr("Second opinion: not available (no solver here)"));
    // Without opinions the summary counts as the rules say.
    EXPECT_THAT(plan.shot("finished"), HasSubstr("13 conditions: 8 proved, 5 not proved"));
    for (int n = 2; n <= kVerdictConditions; ++n)
        EXPECT_THAT(plan.shot(std::to_string(n)), Not(HasSubstr("Second opinion")));
}

// With trace On, each step's rule on the screen below its formula; the
// session log is as it was.
TEST_F(OpinionTest, TracedStepsNameTheirRuleOnTheScreenOnly) {
    std::string logs[2];
    for (bool opinion : {true, false}) {
        SCOPED_TRACE(opinion);
        TearDown();
        SetUp();
        spit("work.ver", fixture("mixed.ver"));
        KeyPlan plan;
        // trace and log-file On; opinion Off in the second round.
        plan.keys(" ").keys(toggle("trace") + toggle("log-file") +
                            (opinion ? "" : toggle("opinion")) + prove());
        plan.snap("step1").keys(times(" ", 60) + quit());
        ASSERT_TRUE(run(plan));
        const std::string& step = plan.shot("step1");
        int rule = rowWith(step, "  [");
        if (opinion) {
            EXPECT_GT(rule, rowWith(step, "---- reduces to ----- ")) << step;
            EXPECT_THAT(step, testing::ContainsRegex("\\[[a-z]+ rule [0-9]+: "));
        } else {
            EXPECT_EQ(rule, -1) << step;
        }
        closeStream(Stream::logfile);
        logs[opinion ? 0 : 1] = slurp("session.log");
    }
    EXPECT_EQ(logs[0], logs[1]);
    EXPECT_THAT(logs[0], HasSubstr("---- reduces to ----- "));
    EXPECT_THAT(logs[0], Not(HasSubstr(" rule ")));
}

// The lines of a log that are not comment lines ("% ..."), and those that are.
std::string withoutComments(const std::string& log, bool comments = false) {
    std::string kept;
    for (size_t at = 0; at < log.size();) {
        size_t end = std::min(log.find('\n', at), log.size() - 1) + 1;
        if ((log.compare(at, 2, "% ") == 0) == comments) kept += log.substr(at, end - at);
        at = end;
    }
    return kept;
}

// "explain in logs" adds comment lines to both logs: the origin after each
// header, the rule before each traced step's formula, the second opinion
// after each result, the summary; the remainder's file and number in the
// axioms log. Without them the logs read as they do with the option Off.
TEST_F(OpinionTest, ExplainInLogsAddsCommentLinesAndNothingElse) {
    std::string session[2], axioms[2];
    for (bool explain : {false, true}) {
        SCOPED_TRACE(explain);
        TearDown();
        SetUp();
        setOpinionDoor(openBuiltDoor);
        spit("work.ver", fixture("verdicts.ver"));
        KeyPlan plan;
        plan.keys(" " + toggle("log-file") + toggle("axioms") + toggle("trace"));
        if (explain) plan.keys(toggle("explain in logs"));
        // Enough keys for every step and wait; spare ones do nothing on the menu bar.
        plan.keys(prove() + times(" ", 300) + quit());
        ASSERT_TRUE(run(plan));
        session[explain] = slurp("session.log");
        axioms[explain] = slurp("axioms.log");
    }
    EXPECT_EQ(withoutComments(session[0], true), "");
    EXPECT_EQ(withoutComments(axioms[0], true), "");
    EXPECT_EQ(withoutComments(session[1]), session[0]);
    EXPECT_EQ(withoutComments(axioms[1]), axioms[0]);

    const std::string& log = session[1];
    EXPECT_THAT(log, HasSubstr("=== Verification Condition No.: 2 ===\n"
                               "% 2 of 13: IF at line 6: THEN branch\n\n"));
    EXPECT_THAT(log, testing::ContainsRegex("---- reduces to ----- \n% \\[[a-z]+ rule [0-9]+: "));
    EXPECT_THAT(log, HasSubstr("=====================================\n"
                               "% Second opinion: valid, beyond the rules\n"));
    EXPECT_THAT(log, HasSubstr("\n% Second opinion: false: when "));
    EXPECT_THAT(log, HasSubstr("\n% a run from "));
    EXPECT_THAT(log, HasSubstr("\n% Second opinion: unknown: "));
    EXPECT_THAT(log, HasSubstr("\n\n% 13 conditions: 6 proved, 1 valid, 2 overflow, 3 false, "
                               "1 unknown\n"));
    // Each remainder after its file and condition, those the rules leave.
    EXPECT_EQ(withoutComments(axioms[1], true),
              "% work.ver: condition 1\n% work.ver: condition 2\n% work.ver: condition 3\n"
              "% work.ver: condition 9\n% work.ver: condition 13\n");
    EXPECT_THAT(axioms[1], HasSubstr("\n\n% work.ver: condition 13\n1<_+1\n"));
}

// A reduction that End stops is marked, before what remains; one that
// another key does not stop is not.
TEST_F(OpinionTest, EndMarksTheReductionItStops) {
    for (const std::string& typed : {kEnd, std::string("x")}) {
        SCOPED_TRACE(testing::PrintToString(typed));
        TearDown();
        SetUp();
        spit("work.ver", fixture("long.ver"));
        KeyPlan plan;
        plan.keys(" ").keys(prove()).typeAhead(typed, 20).snap("reported");
        plan.keys(" ").keys(" ").keys(quit());
        ASSERT_TRUE(run(plan));
        const std::string& reported = plan.shot("reported");
        int mark = rowWith(reported, "stopped by End after ");
        if (typed == kEnd) {
            EXPECT_GE(mark, 0) << reported;
            EXPECT_EQ(mark + 2, rowWith(reported, "Remains to prove")) << reported;
        } else {
            EXPECT_EQ(mark, -1) << reported;
        }
    }
}

// Under an overflow: why the invariant may be too weak and the checked hint;
// with "16-bit arithmetic" Off the same condition holds.
TEST_F(OpinionTest, TheHintAndTheWeakInvariantUnderTheOpinionAndTheArithmeticAsChosen) {
    setOpinionDoor(openBuiltDoor);
    spit("work.ver", slurp(std::string(KORA_FIXTURES) + "/hints/missing_bound.ver"));
    KeyPlan plan;
    plan.keys(" ").keys(prove()).keys("  ").snap("bits").keys("     ");
    plan.keys(toggle("16-bit arithmetic")).keys(prove()).keys("  ").snap("unbounded");
    plan.keys("     ").keys(quit());
    ASSERT_TRUE(run(plan));
    const std::string& bits = plan.shot("bits");
    EXPECT_THAT(bits, HasSubstr("Second opinion: overflow: n-i = 32768 wraps to"));
    EXPECT_THAT(bits, HasSubstr("none of the"));
    EXPECT_THAT(bits, HasSubstr("hint: adding 0 <= i to"));
    EXPECT_THAT(plan.shot("unbounded"), HasSubstr("Second opinion: valid, as the rules say"));
    EXPECT_TRUE(settingIs("16-bit arithmetic", "Off"));
}

} // namespace
} // namespace kora::test

// The second opinion in the output window, asked through the solver's door
// that the program opens (the plugin built next to the binary).

#include <dlfcn.h>

#include <string>

#include "driver.h"
#include "shell/initial.h"
#include "shell/opinion_view.h"

namespace kora::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

KoraOpinionDoorFn openBuiltDoor(std::string& why) {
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

class OpinionTest : public ProgramTest {
  protected:
    void TearDown() override {
        setOpinionDoor(nullptr);
        ProgramTest::TearDown();
    }
    // Proves the verdicts fixture, a snapshot at each of its seven key waits.
    void proveVerdicts(KeyPlan& plan, const std::string& before = {}) {
        writeFile("work.ver", fixture("verdicts.ver"));
        plan.keys(" " + before + prove());
        for (int n = 1; n <= 7; ++n)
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
    } cases[] = {
        {1, "Second opinion: valid, beyond the rules"},
        {2, "Second opinion: false: when x = 0, y = "},
        {4, "Second opinion: valid, as the rules say"},
        {5, "Second opinion: overflow: x-1 = -32769 wraps to"},
        {7, "Second opinion: false: when w = "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.condition);
        const std::string& shot = plan.shot(std::to_string(c.condition));
        EXPECT_THAT(shot, HasSubstr(c.line));
        // Below the result, never above it.
        int result = std::max(rowWith(shot, "Proof succeeded"), rowWith(shot, "Remains to prove"));
        EXPECT_GT(rowWith(shot, "Second opinion:"), result);
    }
    // Below each header: "n of m" and where the condition comes from.
    const struct {
        int condition;
        const char* origin;
    } origins[] = {{1, "1 of 7: the statements from line 4"},
                   {2, "2 of 7: IF at line 6: THEN branch"},
                   {6, "6 of 7: IF at line 10: the condition is false"}};
    for (const auto& o : origins) {
        const std::string& shot = plan.shot(std::to_string(o.condition));
        EXPECT_EQ(rowWith(shot, o.origin), rowWith(shot, "=== Verification Condition No.") + 1)
            << shot;
    }
    EXPECT_THAT(plan.shot("finished"),
                HasSubstr("F I N I S H E D                   |\n|  if true then v := 1   |7 "
                          "conditions: 2 proved, 1 valid, 1 overflow, 3 false"));
    // The failing run follows a false condition's line.
    EXPECT_THAT(plan.shot("2"), HasSubstr("a run from x = 0, y = 1 fails at"));
}

TEST_F(OpinionTest, TheLinesUseTheOpinionColourAndTheWindowKeepsItsOwn) {
    setOpinionDoor(openBuiltDoor);
    writeFile("work.ver", fixture("verdicts.ver"));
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
    proveVerdicts(without, toggle(2));
    ASSERT_TRUE(run(without));

    setOpinionDoor(openBuiltDoor);
    KeyPlan off;
    proveVerdicts(off, toggle(2));
    ASSERT_TRUE(run(off));
    for (int n = 1; n <= 7; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(off.shot(std::to_string(n)), without.shot(std::to_string(n)));
        EXPECT_THAT(off.shot(std::to_string(n)), Not(HasSubstr("Second opinion")));
        EXPECT_THAT(off.shot(std::to_string(n)), Not(HasSubstr(" of 7")));
        EXPECT_THAT(off.shot(std::to_string(n)), Not(HasSubstr("End: stop")));
    }
    EXPECT_EQ(off.shot("finished"), without.shot("finished"));
    EXPECT_THAT(off.shot("finished"), Not(HasSubstr("7 conditions")));
}

TEST_F(OpinionTest, EachWaitSaysWhatTheKeysDoOnTheBottomRowAndGivesItBack) {
    const std::string hint = "any key: next  End: stop  Esc: program  \u2191\u2193 PgUp PgDn";
    setOpinionDoor(openBuiltDoor);
    KeyPlan plan;
    proveVerdicts(plan);
    ASSERT_TRUE(run(plan));
    for (int n = 1; n <= 7; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(rowOf(plan.shot(std::to_string(n)), 23).substr(26, hint.size()), hint);
    }
    // After the last condition the key is any key: no hint.
    EXPECT_THAT(plan.shot("finished"), Not(HasSubstr("End: stop")));
}

TEST_F(OpinionTest, EscShowsTheProgramWhereTheConditionComesFrom) {
    const std::string text = fixture("verdicts.ver");
    writeFile("work.ver", text);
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
    EXPECT_EQ(viewedAt(toggle(2)), (std::vector<long>{0, 0}));
}

TEST_F(OpinionTest, ADoorThatCannotOpenIsSaidOnce) {
    setOpinionDoor(noDoor);
    KeyPlan plan;
    proveVerdicts(plan);
    ASSERT_TRUE(run(plan));
    EXPECT_THAT(plan.shot("1"), HasSubstr("Second opinion: not available (no solver here)"));
    // Without opinions the summary counts as the rules say.
    EXPECT_THAT(plan.shot("finished"), HasSubstr("7 conditions: 3 proved, 4 not proved"));
    for (int n = 2; n <= 7; ++n)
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
        writeFile("work.ver", fixture("mixed.ver"));
        KeyPlan plan;
        // trace and log-file On; opinion Off in the second round.
        plan.keys(" ").keys(toggle(3) + toggle(1) + (opinion ? "" : toggle(2)) + prove());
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
        logs[opinion ? 0 : 1] = readFile("session.log");
    }
    EXPECT_EQ(logs[0], logs[1]);
    EXPECT_THAT(logs[0], HasSubstr("---- reduces to ----- "));
    EXPECT_THAT(logs[0], Not(HasSubstr(" rule ")));
}

// A reduction that End stops is marked, before what remains; one that
// another key does not stop is not.
TEST_F(OpinionTest, EndMarksTheReductionItStops) {
    for (const std::string& typed : {kEnd, std::string("x")}) {
        SCOPED_TRACE(testing::PrintToString(typed));
        TearDown();
        SetUp();
        writeFile("work.ver", fixture("long.ver"));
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

} // namespace
} // namespace kora::test

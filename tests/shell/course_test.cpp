// The course in the full-screen program, driven through the screen buffer:
// the list, an exercise opened on the student's copy, a Prove that fails and
// unlocks a hint, Help with the statement and the hint, a Prove that solves
// it, and the next exercise offered and opened.

#include <dlfcn.h>

#include "course/course.h"
#include "course/progress.h"
#include "driver.h"
#include "shell/course_view.h"

namespace kora::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

CourseJudgeFn openBuiltJudge(std::string& why) {
    std::string path = KORA_BINARY;
    path = path.substr(0, path.find_last_of('/') + 1) + "kora-solver.so";
    void* plugin = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* entry = plugin ? dlsym(plugin, "kora_door_course_judge") : nullptr;
    if (!entry) why = dlerror();
    return reinterpret_cast<CourseJudgeFn>(entry);
}

class CourseTest : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        std::string why;
        auto c = course::loadCourse(std::string(KORA_FIXTURES) + "/course/small", why);
        ASSERT_TRUE(c) << why;
        course_ = *c;
        data_ = (dir_ / "data").string();
    }
    // The course until the plan runs out; true when it was left with Esc.
    bool runTheCourse(KeyPlan& plan) {
        try {
            runCourse(course_, data_, openBuiltJudge);
        } catch (const KeyScriptExhausted&) {
            return false;
        }
        return plan.remaining() == 0;
    }
    std::string progress() { return slurp(data_ + "/progress"); }

    course::Course course_;
    std::string data_;
};

TEST_F(CourseTest, OpenFailUnlockAHintSolveAndGoOnToTheNext) {
    const std::string solution =
        slurp(std::string(KORA_FIXTURES) + "/course/small/solutions/a-swap.ver");
    KeyPlan plan;
    plan.snap("list").keys(kEnter);    // the first exercise, marked as the next
    plan.keys(" ");                    // the title window
    plan.snap("opened").keys(prove()); // the skeleton: its one condition fails
    plan.keys(" ").keys(" ");          // the condition, then the last key of Prove
    plan.snap("hint").keys(" ");       // the note with the first hint
    plan.then([&] { EXPECT_EQ(progress(), "a-swap started 1\n"); });
    plan.keys(help()).snap("help").keys(kEsc);
    plan.then([&] { spit(data_ + "/a-swap.ver", solution); }); // the student's edit
    plan.keys(prove()).keys(" ").keys(" ");
    plan.snap("solved").keys(kEnter); // "Next: The larger of two"
    plan.snap("next").keys(quit());
    plan.snap("list again").keys(kEsc);
    EXPECT_TRUE(runTheCourse(plan));

    EXPECT_THAT(plan.shot("list"), HasSubstr(" -> A swap"));
    EXPECT_THAT(rowOf(plan.shot("list"), 4), HasSubstr("new"));
    EXPECT_THAT(plan.shot("list"), HasSubstr("2 exercises, 0 solved"));
    // The copy has the program, not the hints still locked.
    EXPECT_THAT(plan.shot("opened"), HasSubstr("Current Workfile : a-swap.ver"));
    EXPECT_THAT(plan.shot("opened"), Not(HasSubstr("t := x")));
    EXPECT_THAT(plan.shot("hint"), HasSubstr("Not solved yet. Hint 1 of 2: Keep x in t"));
    EXPECT_THAT(plan.shot("help"), HasSubstr("Exchange x and y through a third variable."));
    EXPECT_THAT(plan.shot("help"), HasSubstr("Hint 1: Keep x in t first."));
    EXPECT_THAT(plan.shot("help"), Not(HasSubstr("Hint 2:")));
    EXPECT_THAT(plan.shot("solved"), HasSubstr("Solved: A swap"));
    EXPECT_THAT(plan.shot("solved"), HasSubstr("Next: The larger of two"));
    EXPECT_THAT(plan.shot("next"), HasSubstr("Current Workfile : b-max.ver"));
    EXPECT_THAT(plan.shot("list again"), HasSubstr(" -> The larger of two"));
    EXPECT_THAT(plan.shot("list again"), HasSubstr("2 exercises, 1 solved"));
    EXPECT_EQ(progress(), "a-swap solved 1\nb-max started 0\n");
    // The course directory holds no copy and no progress.
    EXPECT_FALSE(std::filesystem::exists(std::string(KORA_FIXTURES) + "/course/small/progress"));
    EXPECT_EQ(slurp(data_ + "/a-swap.ver"), solution);
}

TEST_F(CourseTest, ProgressAndCopiesSurviveALeavingAndTheListMarksTheNext) {
    std::filesystem::create_directories(data_);
    spit(data_ + "/progress", "a-swap solved 2\nb-max started 1\n");
    spit(data_ + "/b-max.ver", "{true}\nbegin\n  m := y\nend\n{m >= x and m >= y}\n");
    KeyPlan plan;
    plan.snap("list").keys(kEnter).keys(" ");
    plan.snap("opened").keys(help()).snap("help").keys(kEsc).keys(quit());
    plan.keys(kEsc);
    EXPECT_TRUE(runTheCourse(plan));
    EXPECT_THAT(plan.shot("list"), HasSubstr(" -> The larger of two"));
    EXPECT_THAT(rowOf(plan.shot("list"), 4), HasSubstr("solved"));
    EXPECT_THAT(rowOf(plan.shot("list"), 5), HasSubstr("started"));
    EXPECT_THAT(plan.shot("opened"), HasSubstr("m := y")); // the student's own copy
    EXPECT_THAT(plan.shot("help"), HasSubstr("The second exercise."));
    EXPECT_THAT(plan.shot("help"), HasSubstr("Hint 1: Choose with an IF."));
}

} // namespace
} // namespace kora::test

// kora course --check on the shipped course and on one built to fail each way,
// and a course exercise graded as any exercise.

#include <gtest/gtest.h>

#include <string>

#include "kora_run.h"
#include "tmux_session.h"

namespace {

using e2e::kora;

const std::string kFixtures = std::string(KORA_FIXTURES) + "/";
const std::string kShipped = kFixtures + "../../course/";

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(CourseCheck, EveryShippedModelSolutionVerifiesAndNoSkeletonDoes) {
    e2e::Outcome o = kora("course --check " + kShipped);
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(has(o.out, ": Proving small programs correct, 26 exercises\n")) << o.out;
    EXPECT_TRUE(has(o.out, "\n26 exercises: 26 hold, 0 do not\n")) << o.out;
}

TEST(CourseCheck, EachFaultOfACourseHasItsLine) {
    e2e::Outcome o = kora("course --check " + kFixtures + "course/broken");
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.err, "");
    for (const char* line : {
             "\n1-done: solution verified, skeleton verified: the skeleton verifies as it stands\n",
             "\n2-changed: solution rejected (specification changed: ",
             "skeleton not-verified: the model solution does not verify\n",
             "\n3-alone: no model solution, skeleton not-verified: its model solution "
             "solutions/3-alone.ver is missing\n",
             "\n4-syntax: the exercise is rejected: ",
             "\n5-fine: solution verified, skeleton not-verified: ok\n",
             "\n5 exercises: 1 hold, 4 do not\n",
         })
        EXPECT_TRUE(has(o.out, line)) << line << "\n" << o.out;
}

TEST(CourseCheck, ADirectoryWithoutExercisesOrNoDirectoryIsAFileError) {
    for (const std::string& dir : {kFixtures + "nowhere", kFixtures + "course/small/a-swap.ver"}) {
        e2e::Outcome o = kora("course --check " + dir);
        EXPECT_EQ(o.status, 3) << dir;
        EXPECT_EQ(o.err, "kora: " + dir + ": not a directory\n");
    }
    std::string empty = e2e::testFile("empty");
    std::filesystem::create_directories(empty);
    e2e::Outcome o = kora("course --check " + empty);
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.err, "kora: " + empty + ": no exercises (no .ver file)\n");
    EXPECT_EQ(kora("course " + kFixtures + "course/small").status, 3);
}

// The header's comment lines and the solutions beside the exercise are the
// grader's business no more than any comment: an exercise of the course grades
// its model solution and its skeleton as they are.
TEST(CourseCheck, GradeTakesACourseExerciseAsItsExercise) {
    e2e::Outcome o = kora("grade " + kShipped + "14-sum.ver " + kShipped + "solutions/14-sum.ver");
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_TRUE(has(o.out, "verified-beyond-rules")) << o.out;
    o = kora("grade " + kShipped + "22-copy.ver " + kShipped + "22-copy.ver");
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    // The fixed invariant is the exercise's: a submission that weakens it is rejected.
    std::string weakened = e2e::writeFile("weak.ver", slurp(kShipped + "solutions/22-copy.ver"));
    std::string text = slurp(weakened);
    text.replace(text.find(" and (K < i ==> b[K] = a[K])"), 28, "");
    spit(weakened, text);
    o = kora("grade " + kShipped + "22-copy.ver " + weakened);
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(has(o.out, "rejected")) << o.out;
}

// The course in a real terminal, as a student starts it: the list, a failed
// Prove and its hint, the solution, the next exercise, and the way out.
TEST(CourseScreen, FromTheListThroughAFailureAndASolutionToTheNextAndOut) {
    if (!kora::test::haveTmux()) GTEST_SKIP() << "tmux is missing";
    kora::test::TmuxSession t;
    const std::string data = (t.dir() / "data").string();
    t.start("XDG_DATA_HOME='" + data + "'", "course " + kFixtures + "course/small");
    t.waitFor("-> A swap");
    t.keys("Enter");
    t.waitFor("Tarnby");
    t.keys("Space");
    t.waitFor("Current Workfile : a-swap.ver");
    t.keys("F9");
    t.waitFor("any key: next");
    t.keys("Space");
    t.waitFor("F I N I S H E D");
    t.keys("Space");
    t.waitFor("Hint 1 of 2");
    t.keys("Space");
    t.waitFor("Hint 1 of 2", false);
    std::string course;
    for (const auto& e : std::filesystem::directory_iterator(data + "/kora/courses"))
        course = e.path().string();
    ASSERT_FALSE(course.empty());
    spit(course + "/a-swap.ver", slurp(kFixtures + "course/small/solutions/a-swap.ver"));
    t.keys("F9");
    t.waitFor("Proof succeeded");
    t.keys("Space");
    t.waitFor("F I N I S H E D");
    t.keys("Space");
    t.waitFor("Next: The larger of two");
    t.keys("Enter");
    t.waitFor("Current Workfile : b-max.ver");
    t.keys("Enter");    // Files
    t.keys("Up Enter"); // Quit, the last entry
    std::string p = t.waitFor("1 solved");
    EXPECT_NE(p.find("-> The larger of two"), std::string::npos) << p;
    t.keys("Escape");
    EXPECT_EQ(t.waitForExit(), "0\n") << t.pane();
    EXPECT_EQ(slurp(course + "/progress"), "a-swap solved 1\nb-max started 0\n");
}

} // namespace
